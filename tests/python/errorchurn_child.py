"""Child of test_error_churn.py: on a started framework, records errors one way, first a
tenth of ERRORS to warm up, then ERRORS in two halves; prints the growth of the memory
held over each half.

    python errorchurn_child.py WAY ERRORS"""
import sys

from velmorrte.api import EExecutionCmdID as X
from velmorrte._zolng._rfwg.gbindae import _XTask, _XTaskConfig
from velmorfe import fwapi, fwcontrol

from heldmemory import AllocatedKB

JOIN_LIMIT_MS = 20000  # only a hang reaches it
MESSAGE = "a caught error"


class Recording(_XTask):
    """Runs record_ count_ times in one run phase, then stops."""

    def __init__(self, record_, count_=1):
        super().__init__(_XTaskConfig())
        self.record, self.count = record_, count_

    def RunXTask(self):
        for _ in range(self.count):
            self.record(self)
        return X.STOP


def SetAndClear(task_):
    task_.SetError(MESSAGE)
    task_.ClearCurrentError()


def SetOnly(task_):
    task_.SetError(MESSAGE)


def LogError(task_):
    # The first sets the task's current error; each later one is held back behind it.
    fwapi.LogError(MESSAGE)


def InOneTask(record_):
    def Run(count_):
        RunTask(Recording(record_, count_))
    return Run


def InShortTasks(record_):
    def Run(count_):
        for _ in range(count_):
            RunTask(Recording(record_))
    return Run


def RunTask(task_):
    assert task_.Start(), f"start refused: {task_}"
    assert task_.Join(JOIN_LIMIT_MS), f"join failed: {task_}"


WAYS = {
    "set-and-clear-in-one-task": InOneTask(SetAndClear),
    "log-error-in-one-task": InOneTask(LogError),
    "short-tasks-clearing": InShortTasks(SetAndClear),
    "short-tasks-ending-holding": InShortTasks(SetOnly),
}


def main():
    way, errors = sys.argv[1], int(sys.argv[2])
    run = WAYS[way]
    # Printed errors: a level that filters them out keeps nothing to begin with.
    if not fwcontrol.StartVmoFW("--log-level error --fw-log-level warning --suppress-start-preamble"):
        print("started: False", flush=True)
        return 1
    run(errors // 10)
    halves = [AllocatedKB()]
    for _ in range(2):
        run(errors // 2)
        halves.append(AllocatedKB())
    print(f"first-half-kb: {halves[1] - halves[0]}", flush=True)
    print(f"second-half-kb: {halves[2] - halves[1]}", flush=True)
    fwcontrol.StopVmoFW()
    print(f"lifecycle-free-of-failures: {bool(fwcontrol.JoinVmoFW())}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
