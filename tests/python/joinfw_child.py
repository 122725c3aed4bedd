"""One framework run in which application tasks of each kind ask to join the framework
from their own thread, and print one line per kind, "name: result", for
test_joinfw_on_task.py to check. A watchdog ends the run when a join hangs. Run in a
fresh interpreter: the framework's start freezes the configuration."""

import sys
import time

from kindruns import ConfigOf, RunEachKind, RunOnFramework
from velmorrte.api import EExecutionCmdID
from velmorrte._zolng._rfwg.gbindae import _XTask
from velmorfe import fwcontrol

REFUSAL_S = 1.0           # a refusal answers at once; a join that waits takes far longer
START_OPTIONS = "--log-level warning --fw-log-level warning"

# name -> the task's configuration settings
KINDS = {
    "without-queue": {},
    "with-external-queue": {"isExternalQueueEnabled": True},
    "synchronous": {"isSyncTask": True},
}


class Joiner(_XTask):
    """Asks to join the framework in its one run cycle; keeps the answer and whether it
    came at once."""

    def __init__(self, settings_):
        super().__init__(ConfigOf(settings_))
        self.answer = "none"

    def RunXTask(self):
        t0 = time.monotonic()
        joined = fwcontrol.JoinVmoFW()
        self.answer = (joined, time.monotonic() - t0 < REFUSAL_S)
        return EExecutionCmdID.STOP


def main():
    return RunOnFramework(START_OPTIONS, lambda: RunEachKind(KINDS, Joiner))


if __name__ == "__main__":
    sys.exit(main())
