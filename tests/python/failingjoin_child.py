"""One framework run whose main task joins an application task with an external queue
that fails at once, in the phase given as the argument (RunXTask or
ProcessExternalMessage), and prints "join: (answer, failed)" for
test_failingjoin_run.py to check. The failure is a lifecycle failure: the framework
shuts down while the join waits. Run in a fresh interpreter: the framework's start
freezes the configuration."""

import sys

from velmorrte.api import EExecutionCmdID
from velmorrte._zolng._rfwg.gbindae import _XMainTask, _XTask, _XTaskConfig
from velmorfe import fwcontrol

JOIN_LIMIT_MS = 10000     # far beyond the failure's handling, which waits up to 6 s
START_OPTIONS = "--log-level fatal --fw-log-level fatal"  # the failure's reports are expected


class Failing(_XTask):
    """Raises in the phase given, at its first call."""

    def __init__(self, phase_):
        cfg = _XTaskConfig()
        cfg.isExternalQueueEnabled = True
        super().__init__(cfg)
        self.phase = phase_

    def RunXTask(self):
        if self.phase == "RunXTask":
            raise RuntimeError("RunXTask fails on purpose")
        return EExecutionCmdID.CONTINUE

    def ProcessExternalMessage(self, xmsg_):
        raise RuntimeError("ProcessExternalMessage fails on purpose")


class Main(_XMainTask):
    """Starts the failing task, sends it a message, joins it."""

    def __init__(self, phase_):
        super().__init__()
        self.phase, self.result = phase_, None

    def RunXTask(self):
        task = Failing(self.phase)
        task.Start()
        self.SendMessage(task.taskUID, 2)
        self.result = (bool(task.Join(JOIN_LIMIT_MS)), bool(task.isFailed))
        return EExecutionCmdID.STOP


def main():
    if not fwcontrol.StartVmoFW(START_OPTIONS):
        print("started: False", flush=True)
        return 1
    main_task = Main(sys.argv[1])
    main_task.Start()  # synchronous: runs here, to its end
    print(f"join: {main_task.result!r}", flush=True)
    fwcontrol.StopVmoFW()
    fwcontrol.JoinVmoFW()
    return 0


if __name__ == "__main__":
    sys.exit(main())
