"""Child processes through the front end: a child that returns a value, one whose
target raises, one that crashes, and one that hangs until it is terminated. Run it
with the start method as its argument (forkserver, spawn or fork)."""

import multiprocessing
import os
import sys
import time

from velmorfe.xprocess import SetUpStandInProcessSupport, XProcess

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


def main():
    multiprocessing.set_start_method(sys.argv[1] if len(sys.argv) > 1 else "forkserver")
    SetUpStandInProcessSupport()
    run("value", compute, 1000)
    run("raise", fail)
    run("crash", crash)
    run("hang", hang, join=HANG_JOIN_MS, terminate=True)


if __name__ == "__main__":
    main()
