"""One framework run whose application tasks send from their own threads, where a send
finds its sender from what an earlier send of the same run found; prints "name: result"
per case for test_own_sender.py. Run in a fresh interpreter: the framework's start
freezes the configuration."""

import gc
import sys
import threading
import time
import weakref

from velmorrte.api import EExecutionCmdID
from velmorrte._zoln._rfw.fwssys.fwmt.utask.apptask import _AppTask
from velmorrte._zoln._rfw.fwssys.fwmt.utask.apptaskagent import _AppTaskAgent
from velmorrte._zoln._rfw.fwssys.fwmt.utask.apptaskconn import _AppTaskConn
from velmorrte._zoln._rfw.fwssys.fwmt.utask.apptaskdefs import _UTaskMirror
from velmorrte._zolng._rfwg.gbindad import _XPayload
from velmorrte._zolng._rfwg.gbindae import _XTask, _XTaskConfig

from casechild import Report, RunCases

JOIN_LIMIT_MS = 5000   # only a hang reaches it
WAIT_LIMIT_S = 5.0     # the same for the deliveries
GONE_LIMIT_S = 5.0     # the same for an ended task's object to be collected
POLL_S = 0.05


class Receiver(_XTask):
    """Message-driven; notes the label of each message it gets."""

    def __init__(self, alias):
        cfg = _XTaskConfig._CreateAsyncTaskProfile(alias_=alias, runFreqMS_=10)
        cfg.isExternalQueueEnabled, cfg.isExternalQueueBlocking = True, True
        super().__init__(cfg)
        self.labels, self.senders, self.changed = [], [], threading.Condition()

    def ProcessExternalMessage(self, xmsg_):
        with self.changed:
            self.labels.append(xmsg_.msgHeader.msgLabel)
            self.senders.append(xmsg_.msgHeader.msgSender)
            self.changed.notify_all()
        return EExecutionCmdID.CONTINUE

    def LabelsOnce(self, count):
        """The labels once count arrived, or as they stand at the time limit."""
        with self.changed:
            self.changed.wait_for(lambda: len(self.labels) >= count, WAIT_LIMIT_S)
            return list(self.labels)


class Sender(_XTask):
    """Runs its steps on its own thread in its first cycle, keeping their answers, and stops."""

    def __init__(self, alias, steps):
        super().__init__(_XTaskConfig._CreateAsyncTaskProfile(alias_=alias, runFreqMS_=10))
        self.steps, self.answers, self.ran = steps, [], threading.Event()

    def RunXTask(self, *args_):
        self.answers = [step(self) for step in self.steps]
        self.ran.set()
        return EExecutionCmdID.STOP

    def JoinRun(self):
        """Joins the task once its steps ran: a join asked while the started task does not
        run yet is answered at once, and on a loaded machine its thread may not have begun."""
        self.ran.wait(WAIT_LIMIT_S)
        self.Join(JOIN_LIMIT_MS)


# Layers of the sender's own chain, each with a class whose property breaks the walk from
# its framework task to the task object: a send while it is in place has no sender.
class LostAgent(_AppTaskAgent):
    __slots__ = ()
    _xtInst = property(lambda self: None)


class LostConn(_AppTaskConn):
    __slots__ = ()
    _utAgent = property(lambda self: None)


# Layers of the chain that the sender's state queries read, each with a class that reports
# the sender detached: a send while it is in place gives up, as it has no sender.
class DetachedSender(Sender):
    isDetachedFromFW = property(lambda self: True)


class DetachedAppTask(_AppTask):
    __slots__ = ()
    _isAttachedToFW = property(lambda self: False)


class UnlinkedMirror(_UTaskMirror):
    __slots__ = ()
    mrIsConnected = property(lambda self: False)


class UnlinkedConn(_AppTaskConn):
    __slots__ = ()
    _isUTConnected = property(lambda self: False)


LAYERS = {
    "agent": (lambda t: t._XTask__a, LostAgent),
    "connection": (lambda t: t._XTask__a._uTask._AppTask__utm.mrUTConn, LostConn),
    "task-object-query": (lambda t: t, DetachedSender),
    "app-task-query": (lambda t: t._XTask__a._uTask, DetachedAppTask),
    "mirror-query": (lambda t: t._XTask__a._uTask._AppTask__utm, UnlinkedMirror),
    "connection-query": (lambda t: t._XTask__a._uTask._AppTask__utm.mrUTConn, UnlinkedConn),
}


# Senders whose own class answers its id, which the send takes through that class rather
# than from the task the thread runs: the same id, and the id of another task.
class OwnIDSender(Sender):
    taskUID = property(lambda self: _XTask.taskUID.__get__(self))


class OtherIDSender(Sender):
    taskUID = property(lambda self: self.otherUID)


SENDER_KINDS = {"plain": Sender, "own-id-override": OwnIDSender, "other-id-override": OtherIDSender}


def SenderIDCases(main):
    """The sender's id a message carries, for a sender of the runtime's own class (its id
    read from the task its thread runs, after the first send) and for classes that answer
    the id themselves: two sends from its thread each, the second after its run knows itself."""
    rx = Receiver("rx-ids")
    rx.Start()
    for name, cls in SENDER_KINDS.items():
        rx.labels.clear()
        rx.senders.clear()
        tx = cls(f"tx-{name}", [lambda t, n=n: t.SendMessage(rx.taskUID, n) > 0 for n in (2, 3)])
        tx.otherUID = rx.taskUID
        tx.Start()
        tx.JoinRun()
        got = rx.LabelsOnce(sum(tx.answers))
        uid = _XTask.taskUID.__get__(tx)
        Report(f"sender-id-{name}", (tx.answers, got, [s == uid for s in rx.senders]))
    rx.Stop()
    rx.Join(JOIN_LIMIT_MS)


def Run(alias, steps):
    """The answers of a sender that ran steps to its end."""
    tx = Sender(alias, steps)
    tx.Start()
    tx.JoinRun()
    return tx.answers


def SendsOfOneRun(main):
    """Every send of a run finds its sender; the messages arrive in order."""
    rx = Receiver("rx-own")
    rx.Start()
    labels = [2, 3, 4, 5, 6]  # user-defined labels start at 2
    answers = Run("tx-own", [lambda t, n=n: t.SendMessage(rx.taskUID, n) > 0 for n in labels])
    Report("sends-of-a-run", (answers, rx.LabelsOnce(len(labels))))
    rx.Stop()
    rx.Join(JOIN_LIMIT_MS)


def DeliveredWhileTheSenderWaits(main):
    """A message reaches its receiver while its sender, still in its run, waits for it
    on a host lock: the receiver is woken when the send returns, not when the run ends."""
    rx = Receiver("rx-waited")
    rx.Start()
    answers = Run("tx-waits", [lambda t: t.SendMessage(rx.taskUID, 2) > 0, lambda t: rx.LabelsOnce(1)])
    Report("delivered-while-sender-waits", answers)
    rx.Stop()
    rx.Join(JOIN_LIMIT_MS)


def ChangedLayerCases(main):
    """A layer's class changed after a send found the sender: the next send walks the
    chain again and has none; given back, the send after finds it again."""
    for name, (layerOf, cls) in LAYERS.items():
        rx = Receiver(f"rx-{name}")
        rx.Start()

        def Changed(t, layerOf=layerOf, cls=cls):
            layer = layerOf(t)
            original = type(layer)
            layer.__class__ = cls
            try:
                return t.SendMessage(rx.taskUID, 3)
            finally:
                layer.__class__ = original

        answers = Run(f"tx-{name}", [lambda t: t.SendMessage(rx.taskUID, 2) > 0, Changed,
                                     lambda t: t.SendMessage(rx.taskUID, 4) > 0])
        Report(f"changed-{name}-class", (answers, rx.LabelsOnce(2)))
        rx.Stop()
        rx.Join(JOIN_LIMIT_MS)


def PatchedMirrorClass(main):
    """The mirror's own class changed in place after a send read the sender's state: the
    next send asks the change and, without a sender, gives up with a warning only (no
    error of its own: the receiver, unlinked too, is not reached); given back, the send
    after has one."""
    rx = Receiver("rx-patched")
    rx.Start()

    def Patched(t):
        original = _UTaskMirror.__dict__["mrIsConnected"]
        _UTaskMirror.mrIsConnected = property(lambda self: False)
        try:
            sent = t.SendMessage(rx.taskUID, 3)
        finally:
            _UTaskMirror.mrIsConnected = original
        err = t.currentError
        t.ClearCurrentError()
        return sent, None if err is None else err.errorCode

    answers = Run("tx-patched", [lambda t: t.SendMessage(rx.taskUID, 2) > 0, Patched,
                                 lambda t: t.SendMessage(rx.taskUID, 4) > 0])
    Report("patched-mirror-class", (answers, rx.LabelsOnce(2)))
    rx.Stop()
    rx.Join(JOIN_LIMIT_MS)


def LookUpInsideASend(main):
    """A send of the run whose payload class's replaced __init__ changes the sender's class
    and sends again from the same thread: the inner send looks the sender up anew while the
    outer one still reads the view its run found before; both arrive, and so does the send
    after them."""
    rx = Receiver("rx-inside")
    rx.Start()
    original, inner = _XPayload.__init__, []

    def Init(self, *args_, **kwargs_):
        original(self, *args_, **kwargs_)
        if inner:
            return
        inner.append(None)
        cls = type(tx)
        cls.insideMark = True  # a new version of the class: the run's view no longer holds
        del cls.insideMark
        gc.collect()  # nothing the outer send reads may go with what the look-up let go
        inner[0] = tx.SendMessage(rx.taskUID, 9) > 0

    def Outer(t):
        _XPayload.__init__ = Init
        try:
            return t.SendMessage(rx.taskUID, 3, msgPayload_={"k": 1}) > 0, inner[0]
        finally:
            _XPayload.__init__ = original

    tx = Sender("tx-inside", [lambda t: t.SendMessage(rx.taskUID, 2) > 0, Outer,
                              lambda t: t.SendMessage(rx.taskUID, 4) > 0])
    tx.Start()
    tx.JoinRun()
    Report("look-up-inside-a-send", (tx.answers, rx.LabelsOnce(4)))
    rx.Stop()
    rx.Join(JOIN_LIMIT_MS)


def SenderReleased(main):
    """A task that sent from its thread is collected once it ended and was dropped."""
    rx = Receiver("rx-released")
    rx.Start()
    tx = Sender("tx-released", [lambda t: t.SendMessage(rx.taskUID, 2) > 0])
    tx.Start()
    tx.JoinRun()
    sent, gone = tx.answers, weakref.ref(tx)
    del tx
    deadline = time.monotonic() + GONE_LIMIT_S
    while gone() is not None and time.monotonic() < deadline:
        gc.collect()
        time.sleep(POLL_S)
    Report("sender-released", (sent, gone() is None))
    rx.Stop()
    rx.Join(JOIN_LIMIT_MS)


def ReceiverReleased(main):
    """A receiver sent to by its id is collected once it ended and was dropped, while the
    run that sent to it still goes on."""
    rx = Receiver("rx-let-go")
    rx.Start()
    uid, goOn = rx.taskUID, threading.Event()
    tx = Sender("tx-goes-on", [lambda t: t.SendMessage(uid, 2) > 0, lambda t: goOn.wait(GONE_LIMIT_S)])
    tx.Start()
    rx.LabelsOnce(1)
    rx.Stop()
    rx.Join(JOIN_LIMIT_MS)
    gone = weakref.ref(rx)
    del rx
    deadline = time.monotonic() + GONE_LIMIT_S
    while gone() is not None and time.monotonic() < deadline:
        gc.collect()
        time.sleep(POLL_S)
    collected = gone() is None
    goOn.set()
    tx.JoinRun()
    Report("receiver-released", (tx.answers[:1], collected))


def main():
    return RunCases((SendsOfOneRun, DeliveredWhileTheSenderWaits, ChangedLayerCases, PatchedMirrorClass, SenderIDCases,
                     LookUpInsideASend, SenderReleased, ReceiverReleased))


if __name__ == "__main__":
    sys.exit(main())
