"""One framework run that joins a running application task through the front end's
JoinTasks in several ways and prints one line per way, "name: result", for
test_jointasks_run.py to check. Run in a fresh interpreter: the framework's start
freezes the configuration."""

import enum
import sys
import time

from kindruns import RunOnFramework
from velmorrte.api import EExecutionCmdID
from velmorrte._zolng._rfwg.gbindae import _XTask
from velmorfe import fwapi

RUN_S = 1.5               # the task's one run cycle: far longer than the limited joins
LIMIT_MS = 300            # the limited joins' time limit
JOIN_LIMIT_MS = 10000     # only a hang reaches it
START_OPTIONS = "--log-level warning --fw-log-level warning"


class Sleeper(_XTask):
    """One run cycle of RUN_S, then done."""

    def RunXTask(self):
        time.sleep(RUN_S)
        return EExecutionCmdID.STOP


def IdMember(uid_):
    """The task's id as a member of an integer enumeration."""
    return enum.IntEnum("TaskIds", {"Sleeper": uid_}).Sleeper


# name -> the arguments of JoinTasks for a started task
WAYS = {
    "ids-limited": lambda t: ([t.taskUID], LIMIT_MS),
    "ids-unlimited": lambda t: ([t.taskUID],),
    "ids-zero-limit": lambda t: ([t.taskUID], 0),
    "ids-limit-in-seconds": lambda t: ([t.taskUID], LIMIT_MS / 1000),
    "enum-member-unlimited": lambda t: ([IdMember(t.taskUID)],),
    "all-limited": lambda t: (None, LIMIT_MS),
    "all-unlimited": lambda t: (),
    "task-object": lambda t: ([t], LIMIT_MS),
}


def Join(name_, args_):
    """Starts a task and joins it; prints (answer, unjoined as UID marks, waited the
    limit, still running afterwards)."""
    task = Sleeper()
    if not task.Start():
        print(f"{name_}: not started", flush=True)
        return
    unjoined = ["stale"]
    t0 = time.monotonic()
    answer = fwapi.JoinTasks(*args_(task), unjoined_=unjoined)
    waited = time.monotonic() - t0 >= LIMIT_MS / 1000
    running = task.isRunning
    marks = ["uid" if uid == task.taskUID else uid for uid in unjoined]
    print(f"{name_}: {(answer, marks, waited, running)!r}", flush=True)
    task.Join(JOIN_LIMIT_MS)


def JoinEachWay():
    for name, args in WAYS.items():
        Join(name, args)


def main():
    return RunOnFramework(START_OPTIONS, JoinEachWay)


if __name__ == "__main__":
    sys.exit(main())
