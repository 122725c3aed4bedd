"""One framework run in which application tasks ask the lifecycle monitor for the calling
thread's block from their own thread, and a plain thread asks it too; prints one line
per asker, "name: (is the task's own block, attached)", for test_curtlb_on_task.py to
check. A watchdog ends a run that hangs. Run in a fresh interpreter: the framework's
start freezes the configuration."""

import sys
import threading

from kindruns import ConfigOf, RunEachKind, RunOnFramework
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


def AskEach():
    RunEachKind(KINDS, Asker)
    if monitors:
        print(f"plain-thread: {AskFromPlainThread()!r}", flush=True)


def main():
    return RunOnFramework(START_OPTIONS, AskEach)


if __name__ == "__main__":
    sys.exit(main())
