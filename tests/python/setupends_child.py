"""One framework run in which tasks of each kind end during their set-up, in each of the
four ways: the set-up answers STOP or CANCEL, or Stop() or Cancel() comes from outside
while it runs. Prints "kind-way: (tornDown, answer)" per case for
test_setup_end_teardown.py. Run in a fresh interpreter: the framework's start freezes
the configuration."""

import sys
import threading

from velmorrte.api import EExecutionCmdID
from velmorrte._zolng._rfwg.gbindae import _XTask, _XTaskConfig
from velmorfe import fwcontrol
from velmorfe.rctask import RCCommTask

START_OPTIONS = "--log-level warning --fw-log-level warning --suppress-start-preamble --disable-log-highlighting"
LIMIT_S = 10  # only a hang reaches it
CYCLE_MS = 10
# The printed name of a way -> the set-up's answer, or the call from outside.
WAYS = {"answers-stop": "STOP", "answers-cancel": "CANCEL", "stopped-outside": "Stop()", "canceled-outside": "Cancel()"}


class SetUpEnd:
    """The set-up's side of one case: its answer, or a wait for the outside end."""

    def __init__(self, way_):
        self.way, self.tornDown = way_, False
        self.inSetUp, self.ended = threading.Event(), threading.Event()

    def SetUp(self, *args_):
        if not self.way.endswith("()"):
            return getattr(EExecutionCmdID, self.way)
        self.inSetUp.set()
        self.ended.wait(LIMIT_S)  # the outside end comes while the set-up runs
        return EExecutionCmdID.CONTINUE

    def TearDown(self, *args_):
        self.tornDown = True
        return EExecutionCmdID.STOP


class MessageDriven(_XTask):
    def __init__(self, end_, settings_=None):
        cfg = _XTaskConfig()
        cfg.isSetupPhaseEnabled = cfg.isTeardownPhaseEnabled = True
        for name, value in (settings_ or {"isExternalQueueEnabled": True, "isExternalQueueBlocking": True}).items():
            setattr(cfg, name, value)
        super().__init__(cfg)
        self.end = end_

    def SetUpXTask(self):
        return self.end.SetUp()

    def ProcessExternalMessage(self, xmsg_):
        return EExecutionCmdID.CONTINUE

    def TearDownXTask(self):
        return self.end.TearDown()


class Cyclic(MessageDriven):
    def __init__(self, end_, queued_):
        super().__init__(end_, {"runPhaseFrequencyMS": CYCLE_MS, "isExternalQueueEnabled": queued_})

    def RunXTask(self):
        return EExecutionCmdID.CONTINUE


KINDS = {
    "cyclic": lambda end_: Cyclic(end_, False),
    "cyclic-queued": lambda end_: Cyclic(end_, True),
    "message-driven": MessageDriven,
    "callback-messaging": lambda end_: RCCommTask(setupCallback=end_.SetUp, teardownCallback=end_.TearDown,
                                                   procExtMsgCallback=lambda *msg_: EExecutionCmdID.CONTINUE,
                                                   bBlockingExtQueue=True),
}


def Case(kind_, name_, way_):
    end = SetUpEnd(way_)
    task = KINDS[kind_](end)
    task.Start()
    if way_.endswith("()"):
        end.inSetUp.wait(LIMIT_S)
        getattr(task, way_[:-2])()
        end.ended.set()
    task.Join(LIMIT_S * 1000)
    answer = "isDone" if task.isDone else "isCanceled" if task.isCanceled else "other"
    print(f"{kind_}-{name_}: {(end.tornDown, answer)!r}", flush=True)


def main():
    if not fwcontrol.StartVmoFW(START_OPTIONS):
        return 1
    for kind in KINDS:
        for name, way in WAYS.items():
            Case(kind, name, way)
    fwcontrol.StopVmoFW()
    print(f"lifecycle: {fwcontrol.JoinVmoFW()!r}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
