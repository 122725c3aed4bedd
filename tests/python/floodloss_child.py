"""One framework run in which a task floods a slow message-driven receiver, as a first
pipeline without a window does: most sends are refused, and some that were accepted are
lost on the way. Prints what lossruns.PrintLoss prints after the framework's own log
lines, for test_flood_loss_lines.py. Run in a fresh interpreter: the framework's start
freezes the configuration."""

import sys
import time

from kindruns import RunOnFramework
from lossruns import PrintLoss, Receiver, Sender

START_OPTIONS = "--log-level warning --fw-log-level warning --disable-log-highlighting"
SENDS = 2000
HANDLING_S = 0.005  # the receiver's time per message: far slower than the sends
SETTLED_S = 2.0     # no message received for this long: nothing is on its way any more
SETTLE_LIMIT_S = 30


def Settle(receiver_):
    deadline = time.monotonic() + SETTLE_LIMIT_S
    seen = -1
    while seen != len(receiver_.got) and time.monotonic() < deadline:
        seen = len(receiver_.got)
        time.sleep(SETTLED_S)


def Flood():
    receiver = Receiver(HANDLING_S)
    receiver.Start()
    flooder = Sender(receiver.taskUID, SENDS)
    flooder.Start()
    flooder.Join()
    Settle(receiver)
    receiver.Stop()
    receiver.Join()
    PrintLoss(receiver, flooder)


if __name__ == "__main__":
    sys.exit(RunOnFramework(START_OPTIONS, Flood))
