#!/usr/bin/env python3
"""Writes the list of the core library's functions a message round trip runs, which its
link places side by side (cmake/HotText.cmake), from the callgrind files of
tools/msgpath_counts.py --out DIR.

    tools/hot_functions.py DIR [--library build/lib/libvelmor_core.so] [--list cmake/hot_functions.txt]

A function is listed when its own instructions grow from the short run to the long one on
the message threads (msgpath_counts' CARRIER_SHARE), hottest first, by its symbol name. Names
the library no longer defines are left out when the list is next written, and a stale name
costs nothing: the link passes over it."""

import argparse
import pathlib
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from msgpath_counts import CARRIER_SHARE, TOP, InRoot, ReadCallgrind  # noqa: E402

HEADER = "# The core's functions a round trip runs, hottest first: tools/hot_functions.py writes them.\n"
# Self instructions per round trip below which a function is no part of the path: a
# function run once a round trip costs more than this.
MIN_SELF = 0.5


def Growth(long, short, units):
    """{function: self instructions per round trip} of one thread."""
    grown = {}
    shortFuncs = ReadCallgrind(short)[1] if short.exists() else {}
    for name, values in ReadCallgrind(long)[1].items():
        grown[name] = (values[0] - shortFuncs.get(name, (0, 0, 0))[0]) / units
    return grown


def Symbols(library):
    """{demangled name: the symbols at its address} of the library's functions: a section is
    named after one of them (a destructor's complete form is an alias of its base form)."""
    def Nm(*flags):
        done = subprocess.run(InRoot("nm", "--defined-only", *flags, str(library)),
                              cwd=TOP, capture_output=True, text=True, check=True)
        return [line.split(None, 2) for line in done.stdout.splitlines()]
    atAddress, names = {}, {}
    for raw, shown in zip(Nm(), Nm("-C")):
        if len(raw) == 3 and raw[1] in "tTwW" and not raw[2].endswith(".localalias"):
            atAddress.setdefault(raw[0], []).append(raw[2])
            names.setdefault(shown[2], raw[0])
    return {name: atAddress[address] for name, address in names.items()}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("cgdir", type=pathlib.Path)
    parser.add_argument("--library", type=pathlib.Path, default=TOP / "build" / "lib" / "libvelmor_core.so")
    parser.add_argument("--list", type=pathlib.Path, default=TOP / "cmake" / "hot_functions.txt")
    parser.add_argument("--n1", type=int, default=300)
    parser.add_argument("--n2", type=int, default=1300)
    args = parser.parse_args()
    units = args.n2 - args.n1
    threads = [Growth(long, pathlib.Path(str(long).replace(f".{args.n2}-", f".{args.n1}-")), units)
               for long in sorted(args.cgdir.glob(f"cg.ours.r0.{args.n2}-*"))]
    if not threads:
        sys.exit(f"hot_functions: no callgrind files of ours in {args.cgdir}")
    whole = sum(sum(t.values()) for t in threads)
    hot = {}
    for grown in threads:
        if sum(grown.values()) >= CARRIER_SHARE * whole:
            for name, own in grown.items():
                hot[name] = hot.get(name, 0) + own
    symbols = Symbols(args.library)
    listed = list(dict.fromkeys(symbol for name in sorted(hot, key=lambda n: -hot[n])
                                if hot[name] >= MIN_SELF and name in symbols
                                for symbol in symbols[name]))
    args.list.write_text(HEADER + "".join(f"{name}\n" for name in listed))
    print(f"hot_functions: {len(listed)} symbols in {args.list}")


if __name__ == "__main__":
    main()
