"""One framework run in which the main task sends to a message-driven task whose hook is held
on its first message, until the receiver's external queue is full and more: the sends the
queue refuses wait in the dispatcher's back log, the later ones queue behind them, and once
the hook is let go the receiver gets every message in the order sent. Each case sends with
a payload of another kind, so that the dispatcher delivers it in its usual walk (a dict
sent as it is) or in its layered delivery (a payload object of a class of the
application's); prints "name: result" per case for test_full_receiver.py. Run in a fresh
interpreter: the framework's start freezes the configuration."""

import sys
import threading

from velmorrte.api import EExecutionCmdID
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.svcdisp import _SvcDispatcher
from velmorrte._zoln._rfw.fwssys.fwmsg.disp.fwfifo import _FwFifo
from velmorrte._zolng._rfwg import gbindaa
from velmorrte._zolng._rfwg.gbindad import _XPayload
from velmorrte._zolng._rfwg.gbindae import _XTask

from casechild import MessageDrivenConfig, Report, RunCases

JOIN_LIMIT_MS = 5000  # only a hang reaches it
WAIT_LIMIT_S = 5.0    # the same for the hook's hold and the deliveries
QUEUE_SIZE = _FwFifo.GetFiniteQueueDefaultSize()  # a receiving task's external queue
BEYOND = 3            # the sends past a full queue: the first is refused, the others wait behind it


class HeldReceiver(_XTask):
    """Message-driven; its hook holds on the first message until let go, and notes the
    number each message carries."""

    def __init__(self, alias):
        super().__init__(MessageDrivenConfig(alias))
        self.numbers, self.held, self.letGo, self.all = [], threading.Event(), threading.Event(), threading.Event()
        self.expected = 0

    def ProcessExternalMessage(self, xmsg_):
        if not self.held.is_set():
            self.held.set()
            self.letGo.wait(WAIT_LIMIT_S)
        self.numbers.append(xmsg_.msgPayload.payloadContainer["n"])
        if len(self.numbers) == self.expected:
            self.all.set()
        return EExecutionCmdID.CONTINUE


class ApplicationPayload(_XPayload):
    """A payload class of the application's own: the send makes its object, which the
    dispatcher's layered delivery reads."""


def Sends(payloadClass):
    def Case(main):
        name = "dict" if payloadClass is _XPayload else "application-payload"
        gbindaa._GImpDpy._CXPayload = payloadClass
        rx = HeldReceiver(name)
        rx.Start()
        rx.expected = 1 + QUEUE_SIZE + BEYOND
        try:
            answers = [main.SendMessage(rx, 2, msgPayload_={"n": 0}) > 0]
            held = rx.held.wait(WAIT_LIMIT_S)
            answers += [main.SendMessage(rx, 2, msgPayload_={"n": n}) > 0 for n in range(1, rx.expected)]
            backLogged = _SvcDispatcher._GetInstance()._SvcDispatcher__iqsize
        finally:
            gbindaa._GImpDpy._CXPayload = _XPayload
            rx.letGo.set()
        rx.all.wait(WAIT_LIMIT_S)  # a back-logged message whose retries ran out never comes
        queued = 1 + QUEUE_SIZE
        inOrder = rx.numbers == sorted(set(rx.numbers)) and rx.numbers[:queued] == list(range(queued))
        Report(name, (held, all(answers), backLogged, inOrder))
        rx.Stop()
        rx.Join(JOIN_LIMIT_MS)
    return Case


def main():
    return RunCases((Sends(_XPayload), Sends(ApplicationPayload)))


if __name__ == "__main__":
    sys.exit(main())
