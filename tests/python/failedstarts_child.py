"""One framework run that starts one asynchronous application task whose phase fails at
once and prints "name: result" lines for test_failedstarts_run.py to check. The task's
failure fails the lifecycle and ends the framework, so each run starts one task; the
test runs several side by side. Run in a fresh interpreter: the framework's start
freezes the configuration.

    python failedstarts_child.py KIND"""

import sys

from kindruns import RunOnFramework
from velmorrte.api import EExecutionCmdID
from velmorrte._zolng._rfwg.gbindae import _XTask, _XTaskConfig

JOIN_LIMIT_MS = 10000     # only a hang reaches it
START_OPTIONS = "--log-level fatal --fw-log-level fatal"  # the failure's reports are expected

# name -> (the task's configuration settings, the phase that raises)
KINDS = {
    "run-fails-without-queue": ({}, "RunXTask"),
    "set-up-fails-without-queue": ({"isSetupPhaseEnabled": True}, "SetUpXTask"),
}


class Failing(_XTask):
    """Raises in the given phase; every other phase goes on."""

    def __init__(self, settings_, phase_):
        cfg = _XTaskConfig()
        for name, value in settings_.items():
            setattr(cfg, name, value)
        super().__init__(cfg)
        self.phase = phase_

    def Phase(self, name_):
        if name_ == self.phase:
            raise RuntimeError(f"{name_} fails on purpose")
        return EExecutionCmdID.CONTINUE

    def SetUpXTask(self, *args_):
        return self.Phase("SetUpXTask")

    def RunXTask(self, *args_):
        return self.Phase("RunXTask")


def StartFailing(kind_):
    task = Failing(*KINDS[kind_])
    print(f"started: {bool(task.Start())}", flush=True)
    print(f"joined: {bool(task.Join(JOIN_LIMIT_MS))}", flush=True)
    print(f"failed: {bool(task.isFailed)}", flush=True)


def main(kind_):
    return RunOnFramework(START_OPTIONS, lambda: StartFailing(kind_))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
