"""Application tasks created, started and joined one after another on a started
framework, against threading.Threads doing the same with a target that returns at once.
Prints per task the wall time and the CPU of the creating thread for each, and their
ratios; the task's start is also split into creation, start and join. The count per
side is the first argument, so that a counting tool can run it at two sizes.

    python xtask_start.py [TASKS] [ROUNDS]"""

import sys
import threading
import time

from velmorrte.api import EExecutionCmdID
from velmorrte._zolng._rfwg.gbindae import _XTask
from velmorfe import fwcontrol
from benchout import RATIO, START_OPTIONS, TimeRatio

TASKS = int(sys.argv[1]) if len(sys.argv) > 1 else 500
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 3
JOIN_LIMIT_MS = 10000  # only a hang reaches it


class Once(_XTask):
    def RunXTask(self):
        return EExecutionCmdID.STOP


def once():
    return None


def xtasks(n):
    """Wall and creating-thread CPU per task in µs, and the CPU of creation, start and join."""
    parts = [0, 0, 0]
    w0, c0 = time.perf_counter_ns(), time.thread_time_ns()
    for _ in range(n):
        t0 = time.thread_time_ns()
        task = Once()
        t1 = time.thread_time_ns()
        assert task.Start()
        t2 = time.thread_time_ns()
        assert task.Join(JOIN_LIMIT_MS)
        t3 = time.thread_time_ns()
        parts[0] += t1 - t0
        parts[1] += t2 - t1
        parts[2] += t3 - t2
    return (time.perf_counter_ns() - w0) / n / 1e3, (time.thread_time_ns() - c0) / n / 1e3, [p / n / 1e3 for p in parts]


def threads(n):
    w0, c0 = time.perf_counter_ns(), time.thread_time_ns()
    for _ in range(n):
        thread = threading.Thread(target=once)
        thread.start()
        thread.join()
    return (time.perf_counter_ns() - w0) / n / 1e3, (time.thread_time_ns() - c0) / n / 1e3


def main():
    assert fwcontrol.StartVmoFW(START_OPTIONS)
    xtasks(min(TASKS, 50))  # warm-up: first uses bind classes and texts
    for _ in range(ROUNDS):
        ours, ourCpu, parts = xtasks(TASKS)
        peer, peerCpu = threads(TASKS)
        print(f"xtask {ours:.0f} us/task (cpu {ourCpu:.0f}: create {parts[0]:.0f}, start {parts[1]:.0f}, join {parts[2]:.0f})"
              f"  threading.Thread {peer:.0f} us (cpu {peerCpu:.0f})"
              f"  {RATIO} {TimeRatio(ours, peer):.2f} (cpu {TimeRatio(ourCpu, peerCpu):.2f})", flush=True)
    fwcontrol.StopVmoFW()
    assert fwcontrol.JoinVmoFW()


if __name__ == "__main__":
    main()
