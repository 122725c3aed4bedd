"""One framework run in which a slow message-driven receiver is stopped with messages
still in its queue: SENDS messages are sent to it at once, and once it has handled a few
it is stopped, by its own Stop() ("task") or by the framework's stop ("framework").
Prints the receiver's task id ("receiver: N"), the unique ids of the messages it received
("received: [...]") and of the accepted ones it never got ("lost: [...]") after the
framework's own log lines, for test_flood_loss_lines.py. A message's unique id is the
one after its predecessor's, so the ids of the messages sent are known from the ids
received. Run in a fresh interpreter: the framework's start freezes the configuration."""

import sys
import threading
import time

from kindruns import ConfigOf, RunOnFramework
from velmorrte.api import EExecutionCmdID
from velmorrte._zolng._rfwg.gbindae import _XTask

START_OPTIONS = "--log-level warning --fw-log-level warning --disable-log-highlighting"
SENDS = 50         # fewer than the receiver's queue holds: every send is accepted
HANDLED = 10       # messages handled before the stop
HANDLING_S = 0.02  # the receiver's time per message: the rest wait in its queue
HANDLED_LIMIT_S = 30


class Receiver(_XTask):
    def __init__(self):
        super().__init__(ConfigOf({"isExternalQueueEnabled": True, "isExternalQueueBlocking": True}))
        self.got = {}  # send number -> unique id
        self.handled = threading.Event()

    def ProcessExternalMessage(self, xmsg_):
        self.got[xmsg_.msgPayload.GetParameter("n")] = xmsg_.msgUniqueID
        if len(self.got) == HANDLED:
            self.handled.set()
        time.sleep(HANDLING_S)
        return EExecutionCmdID.CONTINUE


class Sender(_XTask):
    def __init__(self, peer_):
        super().__init__(ConfigOf({"isExternalQueueEnabled": True}))
        self.peer, self.accepted = peer_, []

    def RunXTask(self):
        for n in range(SENDS):
            if self.SendMessage(self.peer, msgPayload_={"n": n}):
                self.accepted.append(n)
        return EExecutionCmdID.STOP


def Flood(ran_, byTask_):
    receiver = Receiver()
    receiver.Start()
    sender = Sender(receiver.taskUID)
    sender.Start()
    sender.Join()
    ran_.update(receiver=receiver, sender=sender)
    if not receiver.handled.wait(HANDLED_LIMIT_S):
        return
    if byTask_:
        receiver.Stop()
        receiver.Join()


def Report(receiver_, sender_):
    offsets = {uid - n for n, uid in receiver_.got.items()}
    if len(offsets) != 1:
        print(f"offsets: {sorted(offsets)!r}", flush=True)
        return
    offset = offsets.pop()
    print(f"receiver: {receiver_.taskUID}", flush=True)
    print(f"received: {sorted(receiver_.got.values())!r}", flush=True)
    print(f"lost: {[n + offset for n in sender_.accepted if n not in receiver_.got]!r}", flush=True)


if __name__ == "__main__":
    ran = {}
    rc = RunOnFramework(START_OPTIONS, lambda: Flood(ran, sys.argv[1:] == ["task"]))
    Report(ran["receiver"], ran["sender"])
    sys.exit(rc)
