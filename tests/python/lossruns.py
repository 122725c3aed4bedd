"""The two tasks of the message-loss runs (floodloss_child.py, stoppedqueue_child.py) and
their report: a slow message-driven receiver that notes the unique id of each message it
gets, a sender that sends it numbered messages at once, and the ids of the accepted
messages the receiver never got. A message's unique id is the one after its
predecessor's, so the ids of the messages sent are known from the ids received."""

import threading
import time

from kindruns import ConfigOf
from velmorrte.api import EExecutionCmdID
from velmorrte._zolng._rfwg.gbindae import _XTask


class Receiver(_XTask):
    """Takes handlingS_ per message; `handled` is set once it has got handledCount_."""

    def __init__(self, handlingS_, handledCount_=None):
        super().__init__(ConfigOf({"isExternalQueueEnabled": True, "isExternalQueueBlocking": True}))
        self.handlingS, self.handledCount = handlingS_, handledCount_
        self.got = {}  # send number -> unique id
        self.handled = threading.Event()

    def ProcessExternalMessage(self, xmsg_):
        self.got[xmsg_.msgPayload.GetParameter("n")] = xmsg_.msgUniqueID
        if len(self.got) == self.handledCount:
            self.handled.set()
        time.sleep(self.handlingS)
        return EExecutionCmdID.CONTINUE


class Sender(_XTask):
    """Sends `sends_` numbered messages to its peer in its one run; notes the accepted ones."""

    def __init__(self, peer_, sends_):
        super().__init__(ConfigOf({"isExternalQueueEnabled": True}))
        self.peer, self.sends, self.accepted = peer_, sends_, []

    def RunXTask(self):
        for n in range(self.sends):
            if self.SendMessage(self.peer, msgPayload_={"n": n}):
                self.accepted.append(n)
        return EExecutionCmdID.STOP


def PrintLoss(receiver_, sender_):
    """Prints "receiver: N", "accepted: N", "received: [...]", "lost: [...]" and "refused: [...]"
    (unique ids; a refused send draws its id too, which its sender never gets)."""
    offsets = {uid - n for n, uid in receiver_.got.items()}
    if len(offsets) != 1:
        print(f"offsets: {sorted(offsets)!r}", flush=True)
        return
    offset = offsets.pop()
    print(f"receiver: {receiver_.taskUID}", flush=True)
    print(f"accepted: {len(sender_.accepted)}", flush=True)
    print(f"received: {sorted(receiver_.got.values())!r}", flush=True)
    print(f"lost: {[n + offset for n in sender_.accepted if n not in receiver_.got]!r}", flush=True)
    accepted = set(sender_.accepted)
    print(f"refused: {[n + offset for n in range(sender_.sends) if n not in accepted]!r}", flush=True)
