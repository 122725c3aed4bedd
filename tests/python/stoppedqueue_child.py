"""One framework run in which a slow message-driven receiver is stopped with messages
still in its queue: SENDS messages are sent to it at once, and once it has handled a few
it is stopped, by its own Stop() ("task") or by the framework's stop ("framework"), or
it fails, its hook raising ("raises") or answering ABORT ("aborts"), which fails the
lifecycle and so stops the framework.
Prints what lossruns.PrintLoss prints after the framework's own log lines, for
test_flood_loss_lines.py. Run in a fresh interpreter: the framework's start freezes the
configuration."""

import sys

from velmorrte.api import EExecutionCmdID

from kindruns import RunOnFramework
from lossruns import PrintLoss, Receiver, Sender

START_OPTIONS = "--log-level warning --fw-log-level warning --disable-log-highlighting"
SENDS = 50         # fewer than the receiver's queue holds: every send is accepted
HANDLED = 10       # messages handled before the stop
HANDLING_S = 0.02  # the receiver's time per message: the rest wait in its queue
HANDLED_LIMIT_S = 30


class Failing(Receiver):
    """Fails in the hook that handles its HANDLED-th message."""

    def __init__(self, raises_):
        super().__init__(HANDLING_S, HANDLED)
        self.raises = raises_

    def ProcessExternalMessage(self, xmsg_):
        answer = super().ProcessExternalMessage(xmsg_)
        if len(self.got) < HANDLED:
            return answer
        if self.raises:
            raise ValueError("the receiver failed")
        return EExecutionCmdID.ABORT


RECEIVERS = {"task": lambda: Receiver(HANDLING_S, HANDLED), "framework": lambda: Receiver(HANDLING_S, HANDLED),
             "raises": lambda: Failing(True), "aborts": lambda: Failing(False)}


def Flood(ran_, how_):
    receiver = RECEIVERS[how_]()
    receiver.Start()
    sender = Sender(receiver.taskUID, SENDS)
    sender.Start()
    sender.Join()
    ran_.update(receiver=receiver, sender=sender)
    if not receiver.handled.wait(HANDLED_LIMIT_S):
        return
    if how_ == "task":
        receiver.Stop()
    if how_ != "framework":
        receiver.Join()


if __name__ == "__main__":
    ran = {}
    rc = RunOnFramework(START_OPTIONS, lambda: Flood(ran, sys.argv[1]))
    PrintLoss(ran["receiver"], ran["sender"])
    sys.exit(rc)
