"""One framework run in which receiving tasks answer their first message's hook in each
way a hook answers, each twice: with their plain driving task, whose delivery the
executor runs in one step on the batch's record, and with the driving task object of a
subclass of its own class, which takes the executor's layered way. Prints "answer-kind:
(labels handled, phases seen in the hooks, ended by itself)" per case for
test_hook_answers.py. Run in a fresh interpreter: the framework's start freezes the
configuration."""

import sys
import threading

from velmorrte.api import EExecutionCmdID
from velmorrte._zolng._rfwg.gbindae import _XTask, _XTaskConfig

from casechild import DrivingTask, Report, RunCases

JOIN_LIMIT_MS = 5000   # only a hang reaches it
WAIT_LIMIT_S = 5.0     # the same for a delivery
LABELS = (2, 3, 4)
# The first hook's answer; the hooks after it continue.
ANSWERS = {"continue": EExecutionCmdID.CONTINUE, "stop": EExecutionCmdID.STOP, "true": True, "false": False}


class Receiver(_XTask):
    """Message-driven; notes each label and the execution phase its driving task shows
    while the hook runs."""

    def __init__(self, alias, answer_):
        cfg = _XTaskConfig._CreateAsyncTaskProfile(alias_=alias, runFreqMS_=10)
        cfg.isExternalQueueEnabled, cfg.isExternalQueueBlocking = True, True
        super().__init__(cfg)
        self.answer, self.labels, self.phases, self.got = answer_, [], [], threading.Event()
        self.driving = None  # set by the case before the first message

    def ProcessExternalMessage(self, xmsg_):
        self.labels.append(xmsg_.msgHeader.msgLabel)
        self.phases.append(self.driving.taskXPhase.name)
        first = len(self.labels) == 1
        if len(self.labels) == len(LABELS) or (first and self.answer in (EExecutionCmdID.STOP, False)):
            self.got.set()
        return self.answer if first else EExecutionCmdID.CONTINUE


def OwnClass(task):
    """task of a plain subclass of its own: it keeps the runtime's members, but is no
    longer of the framework's own class, so the executor takes its layered way."""
    cls = type(task)
    task.__class__ = type("Own", (cls,), {"__slots__": ()})

    def undo():
        task.__class__ = cls
    return undo


def HookAnswerCases(main):
    for answerName, answer in ANSWERS.items():
        for kind in ("plain", "layered"):
            rx = Receiver(f"{answerName}-{kind}", answer)
            rx.Start()
            rx.driving = DrivingTask(rx)
            undo = OwnClass(rx.driving) if kind == "layered" else None
            for label in LABELS:
                main.SendMessage(rx, label)
            rx.got.wait(WAIT_LIMIT_S)
            ended = rx.Join(JOIN_LIMIT_MS) if answer in (EExecutionCmdID.STOP, False) else False
            rx.Stop()
            rx.Join(JOIN_LIMIT_MS)
            if undo is not None:
                undo()
            Report(f"{answerName}-{kind}", (rx.labels, rx.phases, bool(ended)))


def main():
    return RunCases((HookAnswerCases,))


if __name__ == "__main__":
    sys.exit(main())
