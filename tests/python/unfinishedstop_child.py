"""One framework run whose application task is in a phase that outlasts the final
stop's bound: prints "name: result" lines for test_unfinished_stop.py. Run in a fresh
interpreter: the framework's start freezes the configuration."""

import sys
import threading

from velmorrte.api import EExecutionCmdID
from velmorrte._zolng._rfwg.gbindae import _XTask, _XTaskConfig
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcmn.lcwatchimpl import _LcMonitorImpl
from velmorfe import fwcontrol

START_OPTIONS = "--log-level warning --fw-log-level warning"
ALIAS = "Overstayer"
# Far beyond the final stop's bound (after the task manager's own wait of its stopped
# tasks), so only the join's end releases the phase; a limit all the same, so that a
# join that never returns cannot keep the interpreter alive for good.
PHASE_LIMIT_S = 3 * _LcMonitorImpl._GetPerShutdownPhaseTotalWaitTimespanMS() / 1000


class Overstayer(_XTask):
    """One run phase that waits for released, far past the final stop's bound."""

    def __init__(self):
        cfg = _XTaskConfig()
        cfg.aliasName = ALIAS
        super().__init__(cfg)
        self.entered, self.released = threading.Event(), threading.Event()

    def RunXTask(self):
        self.entered.set()
        self.released.wait(PHASE_LIMIT_S)
        return EExecutionCmdID.STOP


def main():
    if not fwcontrol.StartVmoFW(START_OPTIONS):
        print("start: False", flush=True)
        return 1
    task = Overstayer()
    print(f"started: {task.Start()}", flush=True)
    print(f"entered: {task.entered.wait(PHASE_LIMIT_S)}", flush=True)
    print(f"task-name: {task.taskName!r}", flush=True)
    fwcontrol.StopVmoFW()
    answer = fwcontrol.JoinVmoFW()
    task.released.set()
    print(f"join: {answer}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
