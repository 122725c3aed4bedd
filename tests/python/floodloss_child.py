"""One framework run in which a task floods a slow message-driven receiver, as a first
pipeline without a window does: most sends are refused, and some that were accepted are
lost on the way. Prints the receiver's task id ("receiver: N"), the number of accepted
sends ("accepted: N") and the unique ids of the accepted messages the receiver never got
("lost: [...]") after the framework's own log lines, for test_flood_loss_lines.py. A
message's unique id is the one after its predecessor's, so the ids of the messages sent
are known from the ids received. Run in a fresh interpreter: the framework's start
freezes the configuration."""

import sys
import time

from kindruns import ConfigOf, RunOnFramework
from velmorrte.api import EExecutionCmdID
from velmorrte._zolng._rfwg.gbindae import _XTask

START_OPTIONS = "--log-level warning --fw-log-level warning --disable-log-highlighting"
SENDS = 2000
HANDLING_S = 0.005  # the receiver's time per message: far slower than the sends
SETTLED_S = 2.0     # no message received for this long: nothing is on its way any more
SETTLE_LIMIT_S = 30


class Receiver(_XTask):
    def __init__(self):
        super().__init__(ConfigOf({"isExternalQueueEnabled": True, "isExternalQueueBlocking": True}))
        self.got = {}  # send number -> unique id

    def ProcessExternalMessage(self, xmsg_):
        self.got[xmsg_.msgPayload.GetParameter("n")] = xmsg_.msgUniqueID
        time.sleep(HANDLING_S)
        return EExecutionCmdID.CONTINUE


class Flooder(_XTask):
    def __init__(self, peer_):
        super().__init__(ConfigOf({"isExternalQueueEnabled": True}))
        self.peer, self.accepted = peer_, []

    def RunXTask(self):
        for n in range(SENDS):
            if self.SendMessage(self.peer, msgPayload_={"n": n}):
                self.accepted.append(n)
        return EExecutionCmdID.STOP


def Settle(receiver_):
    deadline = time.monotonic() + SETTLE_LIMIT_S
    seen = -1
    while seen != len(receiver_.got) and time.monotonic() < deadline:
        seen = len(receiver_.got)
        time.sleep(SETTLED_S)


def Flood():
    receiver = Receiver()
    receiver.Start()
    flooder = Flooder(receiver.taskUID)
    flooder.Start()
    flooder.Join()
    Settle(receiver)
    receiver.Stop()
    receiver.Join()
    offsets = {uid - n for n, uid in receiver.got.items()}
    if len(offsets) != 1:
        print(f"offsets: {sorted(offsets)!r}", flush=True)
        return
    offset = offsets.pop()
    print(f"receiver: {receiver.taskUID}", flush=True)
    print(f"accepted: {len(flooder.accepted)}", flush=True)
    print(f"lost: {[n + offset for n in flooder.accepted if n not in receiver.got]!r}", flush=True)


if __name__ == "__main__":
    sys.exit(RunOnFramework(START_OPTIONS, Flood))
