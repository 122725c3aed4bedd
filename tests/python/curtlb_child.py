"""One framework run in which application tasks ask the lifecycle monitor for the calling
thread's block from their own thread, one of each kind and then many in turn, and a plain
thread asks it too; prints one line per asker, "name: (is the task's own block, attached)"
(for the tasks in turn the number that missed either), for test_curtlb_on_task.py to
check. A watchdog ends a run that hangs. Run in a fresh interpreter: the framework's
start freezes the configuration."""

import sys
import threading

from kindruns import JOIN_LIMIT_MS, ConfigOf, RunEachKind, RunOnFramework
from velmorrte.api import EExecutionCmdID
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk import taskdirector
from velmorrte._zolng._rfwg.gbindae import _XTask

START_OPTIONS = "--log-level warning --fw-log-level warning"

# name -> the task's configuration settings; each kind has a queue, so the monitor
# supervises it through a block of its own
KINDS = {
    "with-external-queue": {"isExternalQueueEnabled": True},
    "privileged": {"isExternalQueueEnabled": True, "isPrivilegedTask": True},
    "synchronous": {"isExternalQueueEnabled": True, "isSyncTask": True},
}

monitors = []  # the monitor as a task found it, for the plain thread
IN_TURN = 50  # tasks started and joined one after another: a new host thread object often
              # takes the place of the one before it, and so its identity


class Asker(_XTask):
    """Asks the monitor for the calling thread's block in its one run cycle."""

    def __init__(self, settings_):
        super().__init__(ConfigOf(settings_))
        self.answer = "none"

    def RunXTask(self):
        own = taskdirector._TaskManager._theTMgrImpl._GetCurTask(False).lcDynamicTLB
        mon = own._lcMonitor
        monitors.append(mon)
        self.answer = (mon._GetCurrentTLB() == own, mon._isCurThreadAttachedToFW)
        return EExecutionCmdID.STOP


def AskFromPlainThread():
    answer = []

    def Ask():
        mon = monitors[0]
        answer.append((mon._GetCurrentTLB() is None, mon._isCurThreadAttachedToFW))

    thread = threading.Thread(target=Ask)
    thread.start()
    thread.join()
    return answer[0] if answer else "none"


def AskInTurn():
    """How many of IN_TURN tasks, each started after the one before was joined, did not
    find their own block or did not count as attached."""
    missed = 0
    for _ in range(IN_TURN):
        task = Asker(KINDS["with-external-queue"])
        task.Start()
        task.Join(JOIN_LIMIT_MS)
        missed += task.answer != (True, True)
    return missed


def AskEach():
    RunEachKind(KINDS, Asker)
    print(f"in-turn-misses: {AskInTurn()!r}", flush=True)
    if monitors:
        print(f"plain-thread: {AskFromPlainThread()!r}", flush=True)


def main():
    return RunOnFramework(START_OPTIONS, AskEach)


if __name__ == "__main__":
    sys.exit(main())
