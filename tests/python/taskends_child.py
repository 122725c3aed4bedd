"""One framework run around a task that ends as the arguments say, printing "name:
value" lines for test_guide_task_ends.py to check. Run in a fresh interpreter: a
failed task fails the lifecycle.

    python taskends_child.py setup|run|outside COMMAND
        setup, run: SetUpXTask or the second cycle of RunXTask answers COMMAND (a
        member name of EExecutionCmdID, None for a phase without return, raise for
        an exception); outside: task.Stop() or task.Cancel() (COMMAND Stop or Cancel)
        once the task runs its cycles."""

import sys
import threading

from velmorrte.api import EExecutionCmdID
from velmorrte._zolng._rfwg.gbindae import _XTask, _XTaskConfig
from velmorfe import fwcontrol

START_OPTIONS = "--log-level fatal --fw-log-level fatal"  # a failure's reports are expected
LIMIT_S = 20  # only a hang reaches it
CYCLE_MS = 10


class Ending(_XTask):
    def __init__(self, phase_, command_):
        cfg = _XTaskConfig()
        cfg.aliasName = "ending"
        cfg.runPhaseFrequencyMS = CYCLE_MS
        cfg.isSetupPhaseEnabled = cfg.isTeardownPhaseEnabled = True
        super().__init__(cfg)
        self.phase, self.command = phase_, command_
        self.runs, self.tornDown, self.cycling = 0, False, threading.Event()

    def Answer(self):
        if self.command == "raise":
            raise ValueError("the phase failed")
        return None if self.command == "None" else getattr(EExecutionCmdID, self.command)

    def SetUpXTask(self):
        return self.Answer() if self.phase == "setup" else EExecutionCmdID.CONTINUE

    def RunXTask(self):
        self.runs += 1
        self.cycling.set()
        return self.Answer() if self.phase == "run" and self.runs == 2 else EExecutionCmdID.CONTINUE

    def TearDownXTask(self):
        self.tornDown = True
        return EExecutionCmdID.STOP


def main():
    phase, command = sys.argv[1:3]
    fwcontrol.StartVmoFW(START_OPTIONS)
    task = Ending(phase, command)
    task.Start()
    if phase == "outside":
        task.cycling.wait(LIMIT_S)
        getattr(task, command)()
    joined = task.Join(LIMIT_S * 1000)
    print(f"joined: {joined}")
    print(f"ran: {task.runs > 0}")
    print(f"tornDown: {task.tornDown}")
    print(f"answers: {[q for q in ('isDone', 'isCanceled', 'isFailed') if getattr(task, q)]!r}")
    fwcontrol.StopVmoFW()
    print(f"lifecycle: {fwcontrol.JoinVmoFW()}", flush=True)


if __name__ == "__main__":
    main()
