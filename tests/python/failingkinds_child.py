"""One framework run whose main task starts an application task that fails at once, in
the way the arguments name, joins it and prints "name: result" lines for
test_failingkinds_run.py to check: the same failure must end the framework alike
whether the task has an external queue or not. Run in a fresh interpreter: the
framework's start freezes the configuration.

    python failingkinds_child.py KIND PHASE exception|abort|fatal-error|fatal-error-and-stop

KIND is with-queue, without-queue (both cyclic) or one-cycle-without-queue."""

import sys

from velmorrte.api import EExecutionCmdID
from velmorrte._zolng._rfwg.gbindae import _XMainTask, _XTask, _XTaskConfig
from velmorfe import fwapi, fwcontrol

JOIN_LIMIT_MS = 10000     # far beyond the failure's handling, which waits up to 6 s
START_OPTIONS = "--log-level fatal --fw-log-level fatal"  # the failure's reports are expected
FATAL_CODE = 7            # the application's own code of its fatal error


class Failing(_XTask):
    """Fails in the given phase, at its first call: raises, answers ABORT, or sets a fatal
    current error and goes on as if nothing happened, or stops in the same answer."""

    def __init__(self, kind_, phase_, how_):
        cfg = _XTaskConfig()
        cfg.isExternalQueueEnabled = kind_ == "with-queue"
        if kind_.startswith("one-cycle"):
            cfg.runPhaseFrequencyMS = 0
        super().__init__(cfg)
        self.phase, self.how = phase_, how_

    def Phase(self, name_):
        if name_ == self.phase:
            if self.how == "exception":
                raise RuntimeError(f"{name_} fails on purpose")
            if self.how == "abort":
                return EExecutionCmdID.ABORT
            self.SetFatalErrorEC(f"{name_} fails on purpose", FATAL_CODE)
            if self.how == "fatal-error-and-stop":
                return EExecutionCmdID.STOP
        return EExecutionCmdID.CONTINUE

    def RunXTask(self, *args_):
        return self.Phase("RunXTask")

    def ProcessExternalMessage(self, xmsg_):
        return self.Phase("ProcessExternalMessage")


class Main(_XMainTask):
    """Starts the failing task, sends it a message when it has a queue, joins it."""

    def __init__(self, task_):
        super().__init__()
        self.task, self.result = task_, None

    def RunXTask(self):
        started = bool(self.task.Start())
        if self.task.phase == "ProcessExternalMessage":
            self.SendMessage(self.task.taskUID, 2)
        self.result = (started, bool(self.task.Join(JOIN_LIMIT_MS)), bool(self.task.isFailed))
        return EExecutionCmdID.STOP


def FailedComponents(failure_):
    """The components the failure's lifecycle phases call failed, from its text form:
    "LcPhase: LcStopped, ..., XTaskFailed, ... (first failure: CODE)"."""
    if failure_ is None:
        return []
    phases = str(failure_).partition(": ")[2].partition(" (")[0]
    return [name for name in phases.split(", ") if name.endswith("Failed")]


def main(kind_, phase_, how_):
    if not fwcontrol.StartVmoFW(START_OPTIONS):
        print("started: False", flush=True)
        return 1
    main_task = Main(Failing(kind_, phase_, how_))
    main_task.Start()  # synchronous: runs here, to its end
    print(f"task: {main_task.result!r}", flush=True)
    fwcontrol.StopVmoFW()
    print(f"lifecycle-free-of-failures: {bool(fwcontrol.JoinVmoFW())}", flush=True)
    failure = fwapi.GetLcFailure()
    print(f"first-failure: {None if failure is None else failure.errorCode!r}", flush=True)
    print(f"failed-components: {FailedComponents(failure)!r}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
