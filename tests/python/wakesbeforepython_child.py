"""One framework run whose sends run Python code after their push or before it, and that
code waits with the host's own primitives for the receiver to take the message: a
replaced delivery of the dispatcher, a sending driver's replaced send, a payload class's
replaced construction making a send of its own. Prints "name: result" per case for
test_wakes_before_python.py. Run in a fresh interpreter: the framework's start freezes
the configuration."""

import sys
import threading

from velmorrte.api import EExecutionCmdID
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.svcdisp import _SvcDispatcher
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk import taskdirector
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.corethread import _CoreThread
from velmorrte._zolng._rfwg.gbindad import _XPayload
from velmorrte._zolng._rfwg.gbindae import _XTask, _XTaskConfig

from casechild import Report, RunCases

JOIN_LIMIT_MS = 5000   # only a hang reaches it
TAKEN_LIMIT_S = 5.0    # the same for the receiver to take a message it was woken for


class Receiver(_XTask):
    """Message-driven on a blocking queue: it sleeps until a push wakes it."""

    def __init__(self, alias):
        cfg = _XTaskConfig._CreateAsyncTaskProfile(alias_=alias, runFreqMS_=10)
        cfg.isExternalQueueEnabled, cfg.isExternalQueueBlocking = True, True
        super().__init__(cfg)
        self.got = threading.Event()

    def ProcessExternalMessage(self, xmsg_):
        self.got.set()
        return EExecutionCmdID.CONTINUE


def Ended(*tasks):
    for t in tasks:
        t.Stop()
        t.Join(JOIN_LIMIT_MS)


def WaitedInDelivery(main):
    """The dispatcher's delivery replaced by Python code that waits, after the runtime's
    own delivery pushed, on an event the receiver sets."""
    rx = Receiver("rx-delivery")
    rx.Start()
    taken, original = [], _SvcDispatcher.__dict__["_DispatchMessage"]

    def dispatch(self, msg_):
        res = original(self, msg_)
        taken.append(rx.got.wait(TAKEN_LIMIT_S))
        return res

    _SvcDispatcher._DispatchMessage = dispatch
    try:
        sent = main.SendMessage(rx, 2) > 0
    finally:
        _SvcDispatcher._DispatchMessage = original
    Report("taken-while-delivery-waits", (sent, taken))
    Ended(rx)


class WaitingThread(_CoreThread):
    """The sending task's driver, whose send waits after its push for the receiver."""
    __slots__ = ()
    receiver = None
    taken = []

    def _SendMessage(self, msg_):
        res = super()._SendMessage(msg_)
        WaitingThread.taken.append(WaitingThread.receiver.got.wait(TAKEN_LIMIT_S))
        return res


def WaitedInDriverSend(main):
    """The sending task's driver of a class that overrides its send and waits after it."""
    rx = Receiver("rx-driver")
    rx.Start()
    WaitingThread.receiver = rx
    driver = taskdirector._TaskDirector()._GetTask(main.taskUID)
    cls = type(driver)
    driver.__class__ = WaitingThread
    try:
        sent = main.SendMessage(rx, 3) > 0
    finally:
        driver.__class__ = cls
    Report("taken-while-driver-send-waits", (sent, WaitingThread.taken))
    Ended(rx)


def WaitedInPayloadInit(main):
    """A payload class's replaced construction sends a message of its own, inside the
    outer send, and waits for its receiver to take it."""
    rx, inner = Receiver("rx-outer"), Receiver("rx-inner")
    rx.Start()
    inner.Start()
    taken, original = [], _XPayload.__init__

    def init(self, *args_, **kwargs_):
        original(self, *args_, **kwargs_)
        if not taken:
            taken.append(main.SendMessage(inner, 4) > 0)
            taken.append(inner.got.wait(TAKEN_LIMIT_S))

    _XPayload.__init__ = init
    try:
        sent = main.SendMessage(rx, 5, msgPayload_={"k": 1}) > 0
    finally:
        _XPayload.__init__ = original
    Report("taken-while-payload-init-waits", (sent, taken, rx.got.wait(TAKEN_LIMIT_S)))
    Ended(rx, inner)


def main():
    return RunCases((WaitedInDelivery, WaitedInDriverSend, WaitedInPayloadInit))


if __name__ == "__main__":
    sys.exit(main())
