"""Child processes through the front end: a child that returns a value, one whose
target raises, one that crashes, and one that hangs until it is terminated, then the
start-method queries. Run it with the start method as its argument (forkserver, spawn
or fork).

The front end creates each process through the API executor. Until a framework's own
process manager takes children, the stand-in set-up provides one."""

import multiprocessing
import os
import sys
import time

from velmorrte.api import IPTException, IPTWrappedException
from velmorfe import fwapi
from velmorfe.xprocess import JoinProcesses, SetUpStandInProcessSupport, XProcess

HANG_JOIN_MS = 250
JOIN_TIMEOUT_S = 30.0  # a float counts in seconds, an integer in milliseconds


def compute(n=10):
    return sum(i * i for i in range(n))


def fail():
    raise ValueError("the input was not usable")


def crash():
    os.abort()


def hang():
    time.sleep(3600)


def run(title, target, *args, join=None, terminate=False):
    proc = XProcess(target, alias=title + "_")
    proc.Start(*args)
    joined = proc.Join(join if join is not None else JOIN_TIMEOUT_S)
    if terminate:
        proc.Terminate()
    print(f"{proc.aliasName}: joined {joined}, end {proc.endState.name}, exit code {proc.exitCode}, "
          f"supplied data {proc.suppliedData!r}")
    if proc.exception is not None:
        kind = next(k for k in (IPTWrappedException, IPTException) if isinstance(proc.exception, k))
        print(f"{proc.aliasName}: exception {kind.__name__}: {proc.exception}")
    return proc


def start_method_queries():
    print(f"start methods: system default {fwapi.GetSystemDefaultStartMethodID()}, "
          f"'spawn' maps to {fwapi.MapStartMethodToID('spawn')}")


def main():
    multiprocessing.set_start_method(sys.argv[1] if len(sys.argv) > 1 else "forkserver")
    SetUpStandInProcessSupport()
    done = [run("value", compute, 1000), run("raise", fail), run("crash", crash)]
    run("hang", hang, join=HANG_JOIN_MS, terminate=True)
    # Joins through the framework's control calls: without a running framework they
    # answer that nothing was joined, and the list of the unjoined stays empty.
    res, unjoined = JoinProcesses(done, JOIN_TIMEOUT_S)
    print(f"join of the ended processes: {res}, not joined {[p.aliasName for p in unjoined]}")
    start_method_queries()


if __name__ == "__main__":
    main()
