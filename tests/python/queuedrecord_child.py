"""One framework run in which a message-driven task receives plain messages while the
published dispatcher rebuilds them as the runtime does, then while its object overrides
_DeserializeMsg, then again without: prints "case: what the hook got" and what the
override was handed, for test_queued_record.py. A queued item holds a plain message's
record in C++ and makes its dump object only for a rebuild that asks for one; both ways
must give the hook the message as sent; one rebuilt while messaging is off reaches its hook
in a view that holds no message. Run in a fresh interpreter: the framework's start freezes
the configuration."""

import sys
import threading

from velmorrte._zoln._rfw.fwssys.assys.fwsscommon import _FwSSCommon
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.absrunner import _AbsRunnable

from casechild import NotingReceiver, Report, RunCases

JOIN_LIMIT_MS = 5000  # only a hang reaches it
WAIT_LIMIT_S = 5.0    # the same for a delivery
PER_CASE = 3          # messages sent in each case
PAYLOAD = {"seq": 0, "text": "ping", "values": [1, 2, 3]}


class Receiver(NotingReceiver):
    """Notes each message's unique id and payload."""

    def __init__(self):
        super().__init__("receiver")

    def Note(self, xmsg_):
        return xmsg_.msgUniqueID, dict(xmsg_.msgPayload.payloadContainer)


class Holding(NotingReceiver):
    """Notes each message's unique id as its view reads it with messaging on: the first
    hook, entered once the first view is made, returns once go is set, so the message
    queued behind it is rebuilt after; the second turns messaging on again to read it."""

    def __init__(self):
        super().__init__("holding")
        self.entered, self.go = threading.Event(), threading.Event()

    def Note(self, xmsg_):
        if self.got:
            _FwSSCommon._SetSubsysMsgDisabled(False)
            return xmsg_.msgUniqueID
        uid = xmsg_.msgUniqueID
        self.entered.set()
        self.go.wait(WAIT_LIMIT_S)
        return uid


def Overriding(disp, handed):
    """disp of a subclass of its class that overrides the rebuild, noting the dump's kind;
    answers the undo."""
    cls = type(disp)

    def _DeserializeMsg(self, bXMsg_, msgUID_, msgDump_, pldDump_=None, bCustomPL_=None, customDesCB_=None):
        handed.append((msgUID_, type(msgDump_).__name__))
        return cls._DeserializeMsg(bXMsg_, msgUID_, msgDump_, pldDump_=pldDump_, bCustomPL_=bCustomPL_,
                                   customDesCB_=customDesCB_)
    disp.__class__ = type("Rebuilding", (cls,), {"__slots__": (), "_DeserializeMsg": _DeserializeMsg})

    def undo():
        disp.__class__ = cls
    return undo


def Plain(disp, handed):
    return lambda: None


def QueuedRecordCases(main):
    rx = Receiver()
    rx.Start()
    disp = _AbsRunnable._ARBackLogItem._FwDispInst
    handed = []
    for case, dispOf in (("runtime", Plain), ("override", Overriding), ("runtime-again", Plain)):
        undo = dispOf(disp, handed)
        rx.got.clear()
        sent = []
        for i in range(PER_CASE):
            sent.append(main.SendMessage(rx, msgPayload_=dict(PAYLOAD, seq=i)))
            if not rx.handled.acquire(timeout=WAIT_LIMIT_S):
                break
        undo()
        Report(case, rx.got == [(uid, dict(PAYLOAD, seq=i)) for i, uid in enumerate(sent)])
        Report(case + "-handed", [(uid in sent, kind) for uid, kind in handed])
        handed.clear()
    rx.Stop()
    rx.Join(JOIN_LIMIT_MS)


def MessagingOffCases(main):
    """A message rebuilt while messaging is off: its view holds no message."""
    rx = Holding()
    rx.Start()
    sent = [main.SendMessage(rx, msgPayload_=dict(PAYLOAD, seq=i)) for i in range(2)]
    handled = rx.entered.wait(WAIT_LIMIT_S)
    _FwSSCommon._SetSubsysMsgDisabled(True)
    try:
        rx.go.set()
        handled = handled and all(rx.handled.acquire(timeout=WAIT_LIMIT_S) for _ in sent)
    finally:
        _FwSSCommon._SetSubsysMsgDisabled(False)
    Report("messaging-off-view", handled and rx.got == [sent[0], None])
    rx.Stop()
    rx.Join(JOIN_LIMIT_MS)


def main():
    return RunCases((QueuedRecordCases, MessagingOffCases))


if __name__ == "__main__":
    sys.exit(main())
