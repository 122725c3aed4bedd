"""Child processes through the front end, in a started framework: a child that returns a
value, one whose target raises, one that crashes, and one that hangs until it is
terminated; a join of them all with the list of those not joined; the start-method
queries. Run it with the start method as its argument (forkserver, spawn or fork)."""

import multiprocessing
import os
import sys
import time

from velmorrte.api import IPTException, IPTWrappedException
from velmorfe import fwapi
from velmorfe.xprocess import JoinProcesses, TerminateProcesses, XProcess

JOIN_TIMEOUT_S = 30.0  # a float counts in seconds, an integer in milliseconds
HANG_JOIN_S = 0.25
# Colour codes only on a terminal: a file or a pipe would get them raw.
START_OPTIONS = None if sys.stdout.isatty() else "--disable-log-highlighting"


def compute(n=10):
    return sum(i * i for i in range(n))


def fail():
    raise ValueError("the input was not usable")


def crash():
    os.abort()


def hang():
    time.sleep(3600)


def report(proc):
    print(f"{proc.aliasName}: end {proc.endState.name}, exit code {proc.exitCode}, supplied data {proc.suppliedData!r}")
    if proc.exception is not None:
        kind = next(k for k in (IPTWrappedException, IPTException) if isinstance(proc.exception, k))
        print(f"{proc.aliasName}: exception {kind.__name__}: {proc.exception}")


def report_join(which, ended, unjoined):
    """A join of all answers how many of the children it waited for ended meanwhile, and
    those still running; children that had ended before are not waited for."""
    left = [p.aliasName for p in unjoined]
    print(f"{which} join: {ended} ended while it waited, " + (f"still running {left}" if left else "none left running"))


def start_method_queries():
    print(f"start methods: current {fwapi.GetCurrentStartMethodName()}, "
          f"system default {fwapi.GetSystemDefaultStartMethodID()}, "
          f"defined {sorted(fwapi.GetDefinedStartMethdsNameList())}, "
          f"'spawn' maps to {fwapi.MapStartMethodToID('spawn')}, "
          f"'thread' valid {fwapi.IsValidStartMethodName('thread')}")


def main():
    multiprocessing.set_start_method(sys.argv[1] if len(sys.argv) > 1 else "forkserver")
    if not fwapi.StartVmoFW(START_OPTIONS):
        print("child_processes: the framework did not start")
        return 1
    start_method_queries()
    procs = [XProcess(compute, alias="value_"), XProcess(fail, alias="raise_"), XProcess(crash, alias="crash_")]
    hanging = XProcess(hang, alias="hang_")
    procs[0].Start(1000)
    for proc in procs[1:] + [hanging]:
        proc.Start()
    for proc in procs:
        proc.Join(JOIN_TIMEOUT_S)
    # Only the hanging one is left for a join of all within a short time.
    report_join("first", *JoinProcesses(HANG_JOIN_S, procs + [hanging]))
    print(f"terminated: {TerminateProcesses()}")
    report_join("second", *JoinProcesses(JOIN_TIMEOUT_S, procs + [hanging]))
    for proc in procs + [hanging]:
        report(proc)
    fwapi.StopVmoFW()
    ok = bool(fwapi.JoinVmoFW())
    print(f"child_processes: lifecycle {'free of failures' if ok else 'failed'}", flush=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
