"""One framework run in which the published dispatcher takes, between plain messages, a
subclass of its class whose driving task field is a property answering, on the sending
thread, a task that does not run; prints "case: what the sends got" for
test_shadowed_driving_task.py. The dispatcher keeps the task it read last with the member
its class held it in; a class that reads the field another way must be asked, not the
member, which still holds the running task. Run in a fresh interpreter: the framework's
start freezes the configuration."""

import sys
import threading

from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.absrunner import _AbsRunnable

from casechild import NotingReceiver, Report, RunCases

JOIN_LIMIT_MS = 5000  # only a hang reaches it
WAIT_LIMIT_S = 5.0    # the same for a delivery
PER_CASE = 3          # messages sent in each case
LABEL = 2             # the first user-defined label


class Receiver(NotingReceiver):
    def __init__(self):
        super().__init__("receiver")

    def Note(self, xmsg_):
        return xmsg_.msgUniqueID


class NoCease:
    _isNone, _isCeasing = True, False


class Stopped:
    """A driving task as the dispatcher's checks read it: out of cease mode, not running."""
    ceaseTLBState, isRunning = NoCease(), False


def Shadowing(disp):
    """disp of a subclass of its class whose driving task field answers Stopped on this
    thread, the task it holds on every other (the dispatcher's own cycle); answers the undo."""
    cls = type(disp)
    held, sender = disp._AbsRunnable__ft, threading.get_ident()

    def ft(self):
        return Stopped() if threading.get_ident() == sender else held
    disp.__class__ = type("Shadowing", (cls,), {"__slots__": (), "_AbsRunnable__ft": property(ft)})

    def undo():
        disp.__class__ = cls
    return undo


def Plain(disp):
    return lambda: None


def ShadowedTaskCases(main):
    rx = Receiver()
    rx.Start()
    disp = _AbsRunnable._ARBackLogItem._FwDispInst
    for case, dispOf in (("plain", Plain), ("shadowed", Shadowing), ("plain-again", Plain)):
        rx.got.clear()
        undo = dispOf(disp)
        sent = [main.SendMessage(rx, LABEL) for _ in range(PER_CASE)]
        undo()
        received = all(rx.handled.acquire(timeout=WAIT_LIMIT_S) for uid in sent if uid)
        Report(case + "-accepted", [bool(uid) for uid in sent])
        Report(case + "-received", received and rx.got == [uid for uid in sent if uid])
    rx.Stop()
    rx.Join(JOIN_LIMIT_MS)


def main():
    return RunCases((ShadowedTaskCases,))


if __name__ == "__main__":
    sys.exit(main())
