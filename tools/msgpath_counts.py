#!/usr/bin/env python3
"""Per-round-trip counts of the message path, which load on the machine does not move: each
figure is (count at N2 round trips - count at N1) / (N2 - N1), so start-up and shutdown
cancel out.
Runs on the host (python3), as root for the uprobe counts.

    tools/msgpath_counts.py [--build DIR] [--floor-build DIR] [--n1 300] [--n2 1300]
                            [--repeats 3] [--jobs 4] [--no-hotpath] [--functions K]
                            [--out DIR] SIDE...

SIDE is a side of ../shared/tools/floor/rt.py: ours (bench/msg_roundtrip.py's workload),
peer (two threads, pickle, two queue.Queues), floor, spec (the reference builds; their
modules from --floor-build, default /tmp/floor-build). Per side it prints:
  instructions   callgrind --cache-sim=yes, whole process: the Ir of the 'summary:' line
                 (the median of --repeats pairs of runs: the collector's passes and the
                 periodic threads, whose work follows valgrind's slowed wall time, move it
                 by a few per cent), and on the message threads only: the threads (callgrind
                 --separate-threads=yes) that run at least CARRIER_SHARE of it
  functions      functions entered at least once a round trip (below)
  I1, D1 misses  first-level instruction-cache misses; data-cache read and write misses
  allocations, mutex locks, futex calls   malloc, pthread_mutex_lock and futex syscalls on
                 the threads that carry the messages (../shared/tools/hotpath-counts over
                 the same two counts; its whole table stays in --out)
A function counts as run per round trip when the calls into it (summed over its callers in
the callgrind output) grow by at least FUNCTION_SHARE x (N2 - N1) from N1 to N2: periodic
threads and start-up add calls that do not follow the round trips, and a function called
once a round trip grows by exactly N2 - N1. A function reached only by inlining is no call
and does not count. --functions K also prints the K functions of largest inclusive cost per
round trip (self plus its calls' cost, a function's calls into itself left out), with their
calls per round trip, of the pair of median instructions: the figures a walk of the path
reads its steps from.
The callgrind files stay in --out (default a new directory under /tmp) for callgrind_annotate.
"""

import argparse
import collections
import concurrent.futures
import os
import pathlib
import re
import statistics
import subprocess
import sys
import tempfile

TOP = pathlib.Path(__file__).resolve().parents[1]
RT = TOP.parent / "shared" / "tools" / "floor" / "rt.py"
HOTPATH = TOP.parent / "shared" / "tools" / "hotpath-counts"
FUNCTION_SHARE = 0.95
# A thread carries messages when it runs at least this share of the whole process's
# instructions per round trip; the framework's periodic threads run far below it.
CARRIER_SHARE = 0.05
# The thread groups (hotpath-counts' columns) that carry the messages of each side: ours the
# two task threads; the peer's origin is the main thread.
MESSAGE_THREADS = {"ours": ("CXTask",), "peer": ("python3.14", "peer-echo"),
                   "floor": ("floor-recv",), "spec": ("spec-task",)}
HOTPATH_ROWS = {"malloc": "allocations", "pthread_mutex_lock": "mutex locks",
                "futex syscalls": "futex calls"}
# rt.py's side as a script of one argument, the count, for hotpath-counts.
SIDE_SCRIPT = """import runpy, sys
sys.path.insert(0, {floor!r})
sys.argv = [{rt!r}, {side!r}, sys.argv[1]]
runpy.run_path({rt!r}, run_name="__main__")
"""


def InRoot(*args):
    return [str(TOP / "tools" / "in-root.sh"), *args]


def Callgrind(tag, side, n, build, floorBuild, out):
    path = out / f"cg.{tag}.{n}"
    env = [f"PYTHONPATH={build}/py:{floorBuild}"]
    done = subprocess.run(InRoot("env", *env, "valgrind", "--tool=callgrind", "--cache-sim=yes",
                                 "--separate-threads=yes", f"--callgrind-out-file={path}",
                                 "python3.14", str(RT), side, str(n)),
                          cwd=TOP, capture_output=True, text=True)
    if done.returncode:
        sys.exit(f"msgpath_counts: callgrind of {side} {n} failed:\n{done.stderr[-2000:]}")
    return {int(f.name.rsplit("-", 1)[1]): ReadCallgrind(f) for f in out.glob(f"{path.name}-*")}


def ReadCallgrind(path):
    """(summary {event: count}, {function: [self Ir, inclusive Ir, calls into it]})."""
    names, events, summary = {}, [], {}
    funcs = collections.defaultdict(lambda: [0, 0, 0])
    current = callee = None
    pendingCall = False

    def Name(value):
        m = re.match(r"\((\d+)\)(?: (.*))?$", value)
        if not m:
            return value
        if m.group(2) is not None:
            names[m.group(1)] = m.group(2)
        return names[m.group(1)]

    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("events:"):
                events = line.split()[1:]
            elif line.startswith(("summary:", "totals:")):
                summary = dict(zip(events, map(int, line.split()[1:])))
            elif line.startswith("fn="):
                current = Name(line[3:])
            elif line.startswith("cfn="):
                callee = Name(line[4:])
            elif line.startswith("calls="):
                funcs[callee][2] += int(line[6:].split()[0])
                pendingCall = True
            elif line and (line[0].isdigit() or line[0] in "+-*") and current is not None:
                fields = line.split()
                ir = int(fields[1]) if len(fields) > 1 else 0
                if pendingCall:
                    if callee != current:
                        funcs[current][1] += ir
                    pendingCall = False
                else:
                    funcs[current][0] += ir
                    funcs[current][1] += ir
    return summary, funcs


def Hotpath(side, n1, n2, build, floorBuild, out):
    """{row: {thread group: per round trip}} of hotpath-counts' table."""
    script = out / f"rt_{side}.py"
    script.write_text(SIDE_SCRIPT.format(floor=str(floorBuild), rt=str(RT), side=side))
    env = dict(os.environ, VELMOR_BUILD_DIR=str(build))
    done = subprocess.run([str(HOTPATH), "--checkout", str(TOP), "--", str(script), str(n1), str(n2)],
                          cwd=TOP, env=env, capture_output=True, text=True)
    (out / f"hotpath.{side}.txt").write_text(done.stdout + done.stderr)
    if done.returncode:
        sys.exit(f"msgpath_counts: hotpath-counts of {side} failed:\n{done.stderr[-2000:]}")
    lines = done.stdout.splitlines()
    header = lines[1].split()
    table = {}
    for line in lines[2:]:
        m = re.match(r"(\S.*?)\s{2,}(\S.*)$", line)
        if not m:
            continue
        cells = [float(c.replace(",", "")) for c in m.group(2).split()]
        table[m.group(1).strip()] = dict(zip(header, cells))
    return table


def Counts(side, args, build, floorBuild, out, repeat):
    """The callgrind figures of one pair of runs, and the call graph's per-function growth."""
    units = args.n2 - args.n1
    tag = f"{side}.r{repeat}"
    t1, t2 = (Callgrind(tag, side, n, build, floorBuild, out) for n in (args.n1, args.n2))

    def Per(event, threads):
        return sum(t2[t][0].get(event, 0) - t1.get(t, ({}, {}))[0].get(event, 0) for t in threads) / units

    def Merged(threads):
        funcs = collections.defaultdict(lambda: [0, 0, 0])
        for t in threads:
            for name, values in threads[t][1].items():
                funcs[name] = [a + b for a, b in zip(funcs[name], values)]
        return funcs

    f1, f2 = Merged(t1), Merged(t2)
    grown = {name: [(f2[name][k] - f1.get(name, (0, 0, 0))[k]) / units for k in range(3)] for name in f2}
    whole = Per("Ir", t2)
    carriers = [t for t in t2 if Per("Ir", [t]) >= CARRIER_SHARE * whole]
    figures = {"instructions": whole, "on the message threads": Per("Ir", carriers),
               "functions": sum(1 for g in grown.values() if g[2] >= FUNCTION_SHARE),
               "I1 misses": Per("I1mr", t2), "D1 misses": Per("D1mr", t2) + Per("D1mw", t2)}
    return figures, grown


def Shown(values):
    """The median of a figure's repeats, with their range when they differ."""
    middle = statistics.median(values)
    low, high = min(values), max(values)
    text = f"{middle:,.0f}"
    return text + (f" ({low:,.0f} to {high:,.0f})" if high > low else "")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("sides", nargs="+", choices=sorted(MESSAGE_THREADS))
    parser.add_argument("--build", type=pathlib.Path, default=pathlib.Path(os.environ.get("VELMOR_BUILD_DIR", TOP / "build")))
    parser.add_argument("--floor-build", type=pathlib.Path, default=pathlib.Path("/tmp/floor-build"))
    parser.add_argument("--n1", type=int, default=300)
    parser.add_argument("--n2", type=int, default=1300)
    parser.add_argument("--repeats", type=int, default=3, help="pairs of callgrind runs a side (the median shown)")
    parser.add_argument("--jobs", type=int, default=4, help="callgrind runs at once")
    parser.add_argument("--no-hotpath", action="store_true", help="callgrind counts only")
    parser.add_argument("--functions", type=int, default=0, metavar="K")
    parser.add_argument("--out", type=pathlib.Path)
    args = parser.parse_args()
    if args.n2 <= args.n1 or args.repeats < 1:
        parser.error("--n2 must be larger than --n1, --repeats at least 1")
    out = args.out or pathlib.Path(tempfile.mkdtemp(prefix="msgpath-counts.", dir="/tmp"))
    out.mkdir(parents=True, exist_ok=True)
    build, floorBuild = args.build.resolve(), args.floor_build.resolve()
    print(f"per round trip = (count at {args.n2} - count at {args.n1}) / {args.n2 - args.n1}, the median of "
          f"{args.repeats} pairs of runs; build {build}; files in {out}", flush=True)
    with concurrent.futures.ThreadPoolExecutor(max(1, args.jobs)) as pool:
        pending = {side: [pool.submit(Counts, side, args, build, floorBuild, out, r) for r in range(args.repeats)]
                   for side in args.sides}
        for side in args.sides:
            results = [job.result() for job in pending[side]]
            figures = [f"{name} {Shown([r[0][name] for r in results])}" for name in results[0][0]]
            if not args.no_hotpath:
                table = Hotpath(side, args.n1, args.n2, build, floorBuild, out)
                for row, label in HOTPATH_ROWS.items():
                    value = sum(table.get(row, {}).get(group, 0.0) for group in MESSAGE_THREADS[side])
                    figures.append(f"{label} {value:,.1f}")
                figures.append(f"(threads: {'+'.join(MESSAGE_THREADS[side])})")
            print(f"{side:<6} " + ", ".join(figures), flush=True)
            if args.functions:
                results.sort(key=lambda r: r[0]["instructions"])
                grown = results[len(results) // 2][1]
                for name in sorted(grown, key=lambda n: -grown[n][1])[:args.functions]:
                    own, incl, calls = grown[name]
                    print(f"    {incl:>10,.0f} incl {own:>9,.0f} self {calls:>6.2f} calls  {name[:160]}")


if __name__ == "__main__":
    main()
