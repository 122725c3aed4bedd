"""One framework run that starts asynchronous application tasks whose phase fails at
once, many times each, and prints one line per kind of task, "name: result", for
test_failedstarts_run.py to check. Run in a fresh interpreter: the framework's start
freezes the configuration."""

import sys

from velmorrte.api import EExecutionCmdID
from velmorrte._zolng._rfwg.gbindae import _XTask, _XTaskConfig
from velmorfe import fwcontrol

STARTS = 200              # enough for a start that loses a race now and then to show it
JOIN_LIMIT_MS = 10000     # only a hang reaches it
START_OPTIONS = "--log-level fatal --fw-log-level fatal"  # the failures' reports are expected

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


def Starts(settings_, phase_):
    """(starts answered True, answered False, tasks that ended failed)."""
    answers, failed = [], 0
    for _ in range(STARTS):
        task = Failing(settings_, phase_)
        answers.append(bool(task.Start()))
        task.Join(JOIN_LIMIT_MS)
        failed += bool(task.isFailed)
    return answers.count(True), answers.count(False), failed


def main():
    if not fwcontrol.StartVmoFW(START_OPTIONS):
        print("started: False", flush=True)
        return 1
    for name, (settings, phase) in KINDS.items():
        print(f"{name}: {Starts(settings, phase)!r}", flush=True)
    fwcontrol.StopVmoFW()
    print(f"lifecycle-free-of-failures: {bool(fwcontrol.JoinVmoFW())}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
