#!/usr/bin/env python3
"""Writes the list of the core library's functions that its link places side by side
(cmake/HotText.cmake): first those a message round trip runs, from the callgrind files of
tools/msgpath_counts.py --out DIR; then those a wake of the main service and of the guard
at rest runs, from the files of tools/cycle_counts.py --out DIR. Each part is written from
its files when given and kept as it stands otherwise.

    tools/hot_functions.py [DIR] [--cycles DIR] [--library build/lib/libvelmor_core.so]
                           [--list cmake/hot_functions.txt]

A function is listed when its own instructions grow from the short run to the long one on
the message threads (msgpath_counts' CARRIER_SHARE) or on the two periodic threads, hottest
first, by its symbol name; a cycle's function the round trip lists already stays where it
is. Names the library no longer defines are left out when the list is next written, and a
stale name costs nothing: the link passes over it. Placed apart from the rest of the text,
a wake that sleeps between its cycles finds its code on a few pages rather than on one page
a function."""

import argparse
import pathlib
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from cycle_counts import WAKES, Calls, ThreadOf  # noqa: E402
from msgpath_counts import CARRIER_SHARE, TOP, InRoot, ReadCallgrind  # noqa: E402

HEADERS = ("# The core's functions a round trip runs, hottest first: tools/hot_functions.py writes them.",
           "# The core's functions a wake of the main service and the guard at rest runs: tools/hot_functions.py --cycles.")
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


def RoundTrip(cgdir, n1, n2):
    """{function: own instructions per round trip} on the message threads."""
    threads = [Growth(long, pathlib.Path(str(long).replace(f".{n2}-", f".{n1}-")), n2 - n1)
               for long in sorted(cgdir.glob(f"cg.ours.r0.{n2}-*"))]
    if not threads:
        sys.exit(f"hot_functions: no callgrind files of ours in {cgdir}")
    whole = sum(sum(t.values()) for t in threads)
    hot = {}
    for grown in threads:
        if sum(grown.values()) >= CARRIER_SHARE * whole:
            for name, own in grown.items():
                hot[name] = hot.get(name, 0) + own
    return hot


def Cycles(cgdir):
    """{function: own instructions per wake} on the main service's and the guard's threads,
    each weighed by its wakes against the main service's."""
    runs = sorted({f.name.split("-")[0] for f in cgdir.glob("cg.*-*")},
                  key=lambda name: float(name[3:]))
    if len(runs) != 2:
        sys.exit(f"hot_functions: no two runs of tools/cycle_counts.py in {cgdir}")
    short, long = ({f.name.rsplit("-", 1)[1]: ReadCallgrind(f) for f in cgdir.glob(f"{run}-*")} for run in runs)
    hot, mainWakes = {}, None
    for part in WAKES.values():
        t = ThreadOf(long, part)
        (_, shortFuncs), (_, longFuncs) = short[t], long[t]
        mainWakes = mainWakes or Calls(longFuncs, part) - Calls(shortFuncs, part)
        for name, values in longFuncs.items():
            hot[name] = hot.get(name, 0) + (values[0] - shortFuncs.get(name, (0, 0, 0))[0]) / mainWakes
    return hot


def Listed(hot, symbols, taken=()):
    return [symbol for symbol in dict.fromkeys(symbol for name in sorted(hot, key=lambda n: -hot[n])
                                               if hot[name] >= MIN_SELF and name in symbols
                                               for symbol in symbols[name])
            if symbol not in taken]


def Parts(text):
    """The list's parts as they stand: their symbols under each header."""
    parts, current = [[] for _ in HEADERS], None
    for line in text.splitlines():
        if line in HEADERS:
            current = parts[HEADERS.index(line)]
        elif line and not line.startswith("#") and current is not None:
            current.append(line)
    return parts


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("cgdir", type=pathlib.Path, nargs="?")
    parser.add_argument("--cycles", type=pathlib.Path)
    parser.add_argument("--library", type=pathlib.Path, default=TOP / "build" / "lib" / "libvelmor_core.so")
    parser.add_argument("--list", type=pathlib.Path, default=TOP / "cmake" / "hot_functions.txt")
    parser.add_argument("--n1", type=int, default=300)
    parser.add_argument("--n2", type=int, default=1300)
    args = parser.parse_args()
    if not args.cgdir and not args.cycles:
        parser.error("nothing to write: give DIR, --cycles DIR or both")
    roundTrip, cycles = Parts(args.list.read_text()) if args.list.exists() else ([], [])
    symbols = Symbols(args.library)
    if args.cgdir:
        roundTrip = Listed(RoundTrip(args.cgdir, args.n1, args.n2), symbols)
    if args.cycles:
        cycles = Listed(Cycles(args.cycles), symbols, set(roundTrip))
    else:
        cycles = [symbol for symbol in cycles if symbol not in set(roundTrip)]
    args.list.write_text("".join(f"{header}\n" + "".join(f"{name}\n" for name in part)
                                 for header, part in zip(HEADERS, (roundTrip, cycles))))
    print(f"hot_functions: {len(roundTrip)} and {len(cycles)} symbols in {args.list}")


if __name__ == "__main__":
    main()
