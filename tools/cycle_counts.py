#!/usr/bin/env python3
"""Instructions a wake of the framework's periodic threads at rest, which load on the machine
does not move: callgrind (--separate-threads=yes) of a started framework with TASKS idle
message-driven tasks, settled 1 s, then left SHORT and LONG seconds; each figure is the
difference of the two runs over the difference of the wakes. The main service's thread: its
whole count and its run phase's inclusive count over its run hook's calls; the guard's: its
whole count over its alive supervisions; the functions entered on each at least once a
wake. --functions K also prints the K functions of the main service's thread of largest
inclusive cost a wake among those it calls, with their own cost and calls a wake. Runs on the host (python3).

    tools/cycle_counts.py [--build DIR] [--tasks 0] [--short 2] [--long 6] [--functions K] [--out DIR]

The callgrind files stay in --out (default a new directory under /tmp) for callgrind_annotate
and tools/hot_functions.py --cycles DIR."""

import argparse
import concurrent.futures
import pathlib
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from msgpath_counts import TOP, InRoot, ReadCallgrind  # noqa: E402

# Each thread of interest, by the function that runs once a wake on it alone.
WAKES = {"main service": "SvmRunExecutable", "guard": "_LcWarden::_RunAliveSupervision"}
RUN_PHASE = "velmor::_RblRunPhase("
SCRIPT = """import sys, time
sys.path.insert(0, {bench!r})
from velmorfe import fwcontrol
from benchout import START_OPTIONS
from idle_cost import Idle
assert fwcontrol.StartVmoFW(START_OPTIONS)
tasks = [Idle(i) for i in range({tasks})]
for t in tasks:
    assert t.Start()
time.sleep(1.0)
time.sleep(float(sys.argv[1]))
for t in tasks:
    t.Stop()
for t in tasks:
    t.Join(10000)
fwcontrol.StopVmoFW()
assert fwcontrol.JoinVmoFW()
"""


def Run(build, script, seconds, out):
    path = out / f"cg.{seconds:g}"
    done = subprocess.run(InRoot("env", f"PYTHONPATH={build}/py", "valgrind", "--tool=callgrind",
                                 "--separate-threads=yes", f"--callgrind-out-file={path}",
                                 "python3.14", str(script), str(seconds)),
                          cwd=TOP, capture_output=True, text=True)
    if done.returncode:
        sys.exit(f"cycle_counts: callgrind of {seconds:g} s failed:\n{done.stderr[-2000:]}")
    return {f.name.rsplit("-", 1)[1]: ReadCallgrind(f) for f in out.glob(f"{path.name}-*")}


def Calls(funcs, part):
    return sum(v[2] for name, v in funcs.items() if part in name)


def Inclusive(funcs, part):
    return sum(v[1] for name, v in funcs.items() if name.startswith(part))


def ThreadOf(threads, part):
    """The thread number whose calls of part are the most."""
    return max(threads, key=lambda t: Calls(threads[t][1], part))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", type=pathlib.Path, default=TOP / "build")
    parser.add_argument("--tasks", type=int, default=0)
    parser.add_argument("--short", type=float, default=2.0)
    parser.add_argument("--long", type=float, default=6.0)
    parser.add_argument("--functions", type=int, default=0, metavar="K")
    parser.add_argument("--out", type=pathlib.Path)
    args = parser.parse_args()
    out = args.out or pathlib.Path(tempfile.mkdtemp(prefix="cycle_counts."))
    out.mkdir(parents=True, exist_ok=True)
    script = out / "at_rest.py"
    script.write_text(SCRIPT.format(bench=str(TOP / "bench"), tasks=args.tasks))
    build = args.build.resolve()
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        short, long = pool.map(lambda s: Run(build, script, s, out), (args.short, args.long))
    print(f"cycle_counts: {args.tasks} idle tasks, callgrind files in {out}")
    for thread, part in WAKES.items():
        t = ThreadOf(long, part)
        (s, sf), (l, lf) = short[t], long[t]
        wakes = Calls(lf, part) - Calls(sf, part)
        if wakes <= 0:
            sys.exit(f"cycle_counts: no wakes of the {thread} between the runs")
        grown = {name: [(v - w) / wakes for v, w in zip(values, sf.get(name, (0, 0, 0)))] for name, values in lf.items()}
        entered = sum(1 for g in grown.values() if g[2] >= 1)
        line = (f"  {thread:<13} (thread {t}): {wakes} wakes, {(l['Ir'] - s['Ir']) / wakes:,.0f} instructions a wake, "
                f"{entered} functions entered")
        if thread == "main service":
            line += f", its run phase {(Inclusive(lf, RUN_PHASE) - Inclusive(sf, RUN_PHASE)) / wakes:,.0f} a cycle"
        print(line)
        if thread == "main service":
            called = [n for n in grown if grown[n][2] > 0]
            for name in sorted(called, key=lambda n: -grown[n][1])[:args.functions]:
                own, incl, calls = grown[name]
                print(f"    {incl:>8,.0f} incl {own:>7,.0f} self {calls:>5.1f} calls  {name[:160]}")


if __name__ == "__main__":
    main()
