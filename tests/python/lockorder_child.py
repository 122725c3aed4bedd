"""One framework run in which an application task keeps starting short tasks while a
plain thread keeps joining that starter with a short limit; prints "name: value" lines
for test_lockorder_run.py. Run in a fresh interpreter under a kill limit: a lock-order
cycle between the join, the start and the new task's step into running hangs it."""

import sys
import threading
import time

from kindruns import RunOnFramework
from velmorrte.api import EExecutionCmdID
from velmorrte._zolng._rfwg.gbindae import _XTask
from velmorfe import fwapi

RACE_S = 4.0              # the hang showed within about 4 s in most runs
JOIN_LIMIT_MS = 1         # the plain thread's join: as short as it gets, many per second
FINAL_JOIN_MS = 20000     # only a hang reaches it
START_OPTIONS = "--log-level warning --fw-log-level warning"


class Short(_XTask):
    """One run cycle that stops at once."""

    def RunXTask(self):
        return EExecutionCmdID.STOP


class Starter(_XTask):
    """Starts short tasks one after another until told to stop."""

    def __init__(self):
        super().__init__()
        self.stop = threading.Event()
        self.started = 0

    def RunXTask(self):
        while not self.stop.is_set():
            if Short().Start():
                self.started += 1
        return EExecutionCmdID.STOP


def Race():
    starter = Starter()
    if not starter.Start():
        print("starter-started: False", flush=True)
        return
    joins = 0
    done = threading.Event()

    def Joiner():
        nonlocal joins
        while not done.is_set():
            fwapi.JoinTasks([starter.taskUID], JOIN_LIMIT_MS)
            joins += 1

    joiner = threading.Thread(target=Joiner)
    joiner.start()
    time.sleep(RACE_S)
    done.set()
    starter.stop.set()
    joiner.join()
    starter.Join(FINAL_JOIN_MS)
    print(f"short-tasks-started: {starter.started > 0}", flush=True)
    print(f"joins-made: {joins > 0}", flush=True)
    print(f"starter-running: {starter.isRunning}", flush=True)


def main():
    return RunOnFramework(START_OPTIONS, Race)


if __name__ == "__main__":
    sys.exit(main())
