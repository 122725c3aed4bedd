"""One framework run in which a message-driven task keeps, of each message its hook is
given, one part (none, the message's view, its payload, the payload's dictionary, ...);
once the delivery has cleaned the message up, prints "name: what the part reads" per
case and how many framework objects went without their clean-up over the cases' releases,
for test_received_release.py. A delivery releases a message that nothing kept in one
step, and must leave every kept part as the full clean-up leaves it. Run in a fresh
interpreter: the framework's start freezes the configuration."""

import gc
import sys
import threading
import time
import weakref

from velmorrte.api import EExecutionCmdID
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.svcdisp import _SvcDispatcher
from velmorrte._zoln._rfw.fwssys.fwcore.types import basekinds2 as bk2
from velmorrte._zolng._rfwg.gbindad import _XMessage, _XPayload
from velmorrte._zolng._rfwg.gbindae import _XTask, _XTaskConfig

from casechild import Report, RunCases

JOIN_LIMIT_MS = 5000  # only a hang reaches it
WAIT_LIMIT_S = 5.0    # the same for the deliveries
PAYLOAD = {"n": [1, 2, 3], "text": "ping"}


def Payload(xmsg_, kept_=()):
    return xmsg_.msgPayload


def Container(xmsg_, kept_):
    return xmsg_.msgPayload.payloadContainer


def Nothing(xmsg_, kept_):
    return None


def View(xmsg_, kept_):
    return xmsg_


def PayloadRead(payload_):
    return (payload_.isValidPayload, payload_.payloadContainer)


def ViewRead(xmsg_):
    return (xmsg_.msgUniqueID, xmsg_.msgPayload)


def PayloadsWalked(xmsg_, kept_):
    """The payload objects a walk of the collector finds from a hook that reads none, but
    those the hooks before kept: none, though the message before left one for the next
    restore, which nothing may reach meanwhile."""
    kept = {id(part) for part in kept_}
    return [obj for obj in gc.get_objects() if isinstance(obj, _XPayload) and id(obj) not in kept]


def Marked(obj_, kept_):
    obj_.mark = "set by the hook"


def Same(kept_):
    return kept_


ECHO = []  # the task that notes what the receiver's hook sends it
SENT_TWICE = 2  # messages SentTwice sends it
ECHOED = SENT_TWICE + 2  # messages the hooks send it


def SentTwice(xmsg_, kept_):
    """Two sends from the hook, each of a dictionary it changes once sent and keeps: the
    second send's container may be the first's, serving again."""
    sent = [{"i": i} for i in range(SENT_TWICE)]
    for d in sent:
        ECHO[0].sender.SendMessage(ECHO[0], msgPayload_=d)
        d["changed-after-the-send"] = True
    return sent


def SentKeptByALayer(xmsg_, kept_):
    """A send from the hook whose dispatcher's delivery, replaced for it, keeps the sent
    message's face: that message serves no later send, which the next case makes."""
    seen, original = [], _SvcDispatcher.__dict__["_DispatchMessage"]

    def dispatch(self, msg_):
        seen.append(msg_)
        return original(self, msg_)

    _SvcDispatcher._DispatchMessage = dispatch
    try:
        ECHO[0].sender.SendMessage(ECHO[0], msgPayload_={"i": SENT_TWICE})
    finally:
        _SvcDispatcher._DispatchMessage = original
    return seen


def KeptSentMessagesRead(msgs_):
    return [(m.isValid, m.uniqueID) for m in msgs_]


def SentAfterAKeptOne(xmsg_, kept_):
    """What the messages the last case's layer kept read while the thread's next messages
    are made: before and after this hook's own send."""
    before = KeptSentMessagesRead(kept_[-1])
    ECHO[0].sender.SendMessage(ECHO[0], msgPayload_={"i": SENT_TWICE + 1})
    return before, KeptSentMessagesRead(kept_[-1])


# name -> (what the hook keeps of its message, given what the hooks before kept; what the
# kept part reads afterwards, None: nothing to read)
KEEPS = {
    "payload-read-nothing-kept": (lambda m, kept: Payload(m) and None, None),
    "payload-unread-nothing-kept": (Nothing, None),
    "view": (lambda m, kept: Payload(m) and m, ViewRead),
    "view-unread": (View, ViewRead),
    "payload": (Payload, PayloadRead),
    "container": (Container, dict),
    "container-taken-off": (lambda m, kept: m.msgPayload.DetachContainer(), dict),
    "value": (lambda m, kept: m.msgPayload.GetParameter("n"), list),
    "header-view": (lambda m, kept: Payload(m) and m.msgHeader, lambda h: h.msgSender),
    # A view nobody kept serves no later message as it was: its attributes and weak
    # references go with its end.
    "view-marked": (Marked, None),
    "mark-seen-by-the-next-view": (lambda m, kept: hasattr(m, "mark"), Same),
    "view-weakly-referenced": (lambda m, kept: weakref.ref(m), None),
    "weak-reference-seen-by-the-next-view": (lambda m, kept: kept[-1]() is None, Same),
    "next-view-of-its-own-message": (lambda m, kept: [Payload(m).GetParameter("text")], Same),
    # The message a view's slot names (a bare handle the runtime makes again for the next
    # message while nothing else holds it) stays the one it named once the hook keeps it.
    "handle-kept": (lambda m, kept: m._XMessage__xmsg, None),
    "handle-seen-by-the-next-view": (
        lambda m, kept: _XMessage(kept[-1]).msgUniqueID != m.msgUniqueID, Same),
    # So does a payload object that nobody kept.
    "payload-marked": (lambda m, kept: Marked(Payload(m), kept), None),
    "mark-seen-by-the-next-payload": (lambda m, kept: hasattr(Payload(m), "mark"), Same),
    "payload-weakly-referenced": (lambda m, kept: weakref.ref(Payload(m)), None),
    "weak-reference-seen-by-the-next-payload": (lambda m, kept: kept[-1]() is None, Same),
    "next-payload-of-its-own-message": (lambda m, kept: PayloadRead(Payload(m)), Same),
    # A payload kept for the next message is out of a walk's reach, nor is a payload walked shared.
    "payload-left": (lambda m, kept: Payload(m) and None, None),
    "payload-walked": (PayloadsWalked, None),
    "payload-after-a-walk": (lambda m, kept: (len(kept[-1]), any(p is Payload(m) for p in kept[-1])), Same),
    # A send from the hook reads the dictionary in place: the sender's stays its own.
    "dictionaries-the-hook-sent": (SentTwice, Same),
    "sent-message-a-layer-kept": (SentKeptByALayer, KeptSentMessagesRead),
    "sent-message-read-by-the-next-hook": (SentAfterAKeptOne, Same),
}


def Uncleaned():
    gc.collect()
    return bk2._AOCommon._AOCommon__totalNumMissingManagedCleanup


class Echo(_XTask):
    """Message-driven; notes the payload of each message."""

    def __init__(self):
        cfg = _XTaskConfig._CreateAsyncTaskProfile(alias_="echo", runFreqMS_=10)
        cfg.isExternalQueueEnabled, cfg.isExternalQueueBlocking = True, True
        super().__init__(cfg)
        self.got, self.sender = [], None

    def ProcessExternalMessage(self, xmsg_):
        self.got.append(dict(xmsg_.msgPayload.payloadContainer))
        return EExecutionCmdID.CONTINUE


class Receiver(_XTask):
    """Message-driven; keeps of its n-th message what the n-th case keeps."""

    def __init__(self):
        cfg = _XTaskConfig._CreateAsyncTaskProfile(alias_="keeper", runFreqMS_=10)
        cfg.isExternalQueueEnabled, cfg.isExternalQueueBlocking = True, True
        super().__init__(cfg)
        self.kept, self.handled, self.uncleaned, self.uids = [], threading.Semaphore(0), None, []

    def ProcessExternalMessage(self, xmsg_):
        keeps = list(KEEPS.values())
        self.uids.append(xmsg_.msgUniqueID)
        if not self.kept:
            self.uncleaned = Uncleaned()
        if len(self.kept) < len(keeps):
            self.kept.append(keeps[len(self.kept)][0](xmsg_, self.kept))
            self.handled.release()
            return EExecutionCmdID.CONTINUE
        # One message more: every case's message is released by now.
        self.uncleaned = Uncleaned() - self.uncleaned
        self.handled.release()
        return EExecutionCmdID.STOP


def ReleaseCases(main):
    echo = Echo()
    echo.Start()
    ECHO.append(echo)
    rx = Receiver()
    echo.sender = rx
    rx.Start()
    # One message at a time: each is released before the next is taken, as its batch's last.
    for _ in range(len(KEEPS) + 1):
        main.SendMessage(rx, msgPayload_=dict(PAYLOAD))
        if not rx.handled.acquire(timeout=WAIT_LIMIT_S):
            break
    rx.Join(JOIN_LIMIT_MS)
    # The hook's sends may still be queued: a stop now would drop them.
    deadline = time.monotonic() + WAIT_LIMIT_S
    while len(echo.got) < ECHOED and time.monotonic() < deadline:
        time.sleep(0.01)
    echo.Stop()
    echo.Join(JOIN_LIMIT_MS)
    Report("echo-got", echo.got)
    for (name, (_, read)), part in zip(KEEPS.items(), rx.kept):
        if read is not None:
            Report(name, read(part))
    Report("uncleaned", rx.uncleaned)
    # Each message's own: a message or payload object serving again carries nothing over.
    Report("unique-ids-distinct", None not in rx.uids and len(set(rx.uids)) == len(KEEPS) + 1)


def main():
    return RunCases((ReleaseCases,))


if __name__ == "__main__":
    sys.exit(main())
