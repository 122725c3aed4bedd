"""One framework run whose main task sends to a message-driven task while the dispatcher
serves, and again once the dispatcher's run gate is engaged; prints "name: (send accepted,
labels the receiver handled)" per case for test_gated_send.py. Run in a fresh
interpreter: the framework's start freezes the configuration."""

import sys

from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.afwfacility import _AbsFwService
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskkit import _EFwsID

from casechild import NotingReceiver, Report, RunCases

HANDLED_LIMIT_S = 5.0


class Receiver(NotingReceiver):
    def Note(self, xmsg_):
        return xmsg_.msgHeader.msgLabel


def Sent(name, main, receiver, label):
    accepted = bool(main.SendMessage(receiver.taskUID, label))  # the message's id, else 0
    if accepted:
        receiver.handled.acquire(timeout=HANDLED_LIMIT_S)
    Report(name, (accepted, list(receiver.got)))


def Cases():
    receiver = Receiver("gated")

    def Serving(main):
        receiver.Start()
        Sent("serving", main, receiver, 2)

    def Gated(main):
        _AbsFwService._GetFwsInstance(_EFwsID.eSvcDisp)._fwSSM._HMDrsBB(False)
        Sent("gated", main, receiver, 3)
        receiver.Stop()
        receiver.Join()

    return [Serving, Gated]


if __name__ == "__main__":
    sys.exit(RunCases(Cases()))
