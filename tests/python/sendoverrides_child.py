"""One framework run whose main task sends to receiving task objects while a layer of
the receiver's chain (task object, agent, app task, mirror, connection, configuration) is of a class
that overrides one of the send's state queries, or the payload class its construction; prints "name: (message id taken,
error code)" per case for test_send_overrides.py. The send reads these layers in C++
only while their classes keep the runtime's members: an override must still be asked.
Run in a fresh interpreter: the framework's start freezes the configuration."""

import sys
import gc
import threading
import time
import weakref

from velmorrte.api import EExecutionCmdID, IXPayload
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.svcdisp import _SvcDispatcher
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk import taskdirector
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.corethread import _CoreThread
from velmorrte._zoln._rfw.fwssys.fwmt.utask.apptask import _AppTask
from velmorrte._zoln._rfw.fwssys.fwmt.utask.apptaskagent import _AppTaskAgent
from velmorrte._zoln._rfw.fwssys.fwmt.utask.apptaskconn import _AppTaskConn
from velmorrte._zoln._rfw.fwssys.fwmt.utask.apptaskdefs import _UTaskMirror
from velmorrte._zoln._rfw.fwssys.fwmt.xtasksetupimpl import _XTaskSetupImpl
from velmorrte._zolng._rfwg import gbindaa
from velmorrte._zolng._rfwg.gbindad import _XPayload
from velmorrte._zolng._rfwg.gbindae import _XTask, _XTaskConfig

from casechild import Report, RunCases

JOIN_LIMIT_MS = 5000   # only a hang reaches it
WAIT_LIMIT_S = 5.0     # the same for a delivery
_ABSENT = object()    # a name a class did not hold of its own


class Receiver(_XTask):
    """Message-driven; notes the label of each message it gets."""

    def __init__(self, alias):
        cfg = _XTaskConfig._CreateAsyncTaskProfile(alias_=alias, runFreqMS_=10)
        cfg.isExternalQueueEnabled, cfg.isExternalQueueBlocking = True, True
        super().__init__(cfg)
        self.labels, self.got = [], threading.Event()

    def ProcessExternalMessage(self, xmsg_):
        self.labels.append(xmsg_.msgHeader.msgLabel)
        self.got.set()
        return EExecutionCmdID.CONTINUE


class PayloadReceiver(Receiver):
    """Notes the container of each message's payload too."""

    def __init__(self, alias):
        super().__init__(alias)
        self.containers = []

    def ProcessExternalMessage(self, xmsg_):
        self.containers.append(xmsg_.msgPayload.payloadContainer)
        return super().ProcessExternalMessage(xmsg_)


class NoQueueConfig:
    """A configuration whose external queue is off."""
    isExternalQueueEnabled = False


# The overriding classes, one per layer; each keeps its base's layout, so an object of the
# runtime's class can take it for one send and give it back.
class DetachedTask(Receiver):
    isDetachedFromFW = property(lambda self: True)


class StoppedTask(Receiver):
    isRunning = isStopping = isCanceling = property(lambda self: False)


class QueuelessTask(Receiver):
    taskConfig = property(lambda self: NoQueueConfig())


class StoppedAgent(_AppTaskAgent):
    __slots__ = ()
    isRunning = property(lambda self: False)


class StoppedAppTask(_AppTask):
    __slots__ = ()
    _isRunning = property(lambda self: False)


class QueuelessAppTask(_AppTask):
    __slots__ = ()
    _taskConfig = property(lambda self: NoQueueConfig())


class UnlinkedMirror(_UTaskMirror):
    __slots__ = ()
    mrIsConnected = property(lambda self: False)


class StoppedConn(_AppTaskConn):
    __slots__ = ()
    _isRunning = property(lambda self: False)


class QueuelessConfig(_XTaskConfig):
    __slots__ = ()
    isExternalQueueEnabled = property(lambda self: False)


def TakeError(main):
    err = main.currentError
    main.ClearCurrentError()
    return None if err is None else err.errorCode


# The layer of a receiving task object that takes the overriding class: its path from
# the task object, and the class.
LAYERS = {
    "agent": (lambda t: t._XTask__a, StoppedAgent),
    "app-task": (lambda t: t._XTask__a._uTask, StoppedAppTask),
    "app-task-config": (lambda t: t._XTask__a._uTask, QueuelessAppTask),
    "mirror": (lambda t: t._XTask__a._uTask._AppTask__utm, UnlinkedMirror),
    "connection": (lambda t: t._XTask__a._uTask._AppTask__utm.mrUTConn, StoppedConn),
    "config": (lambda t: t.taskConfig, QueuelessConfig),
}


def SendWithLayer(main, rx, name, receiver=lambda rx: rx):
    obj = LAYERS[name][0](rx)
    cls = type(obj)
    obj.__class__ = LAYERS[name][1]
    try:
        return main.SendMessage(receiver(rx), 2)
    finally:
        obj.__class__ = cls


def Case(main, name, make, send):
    rx = make(name)
    rx.Start()
    sent = send(main, rx)
    Report(name, (sent > 0, TakeError(main)))
    rx.Stop()
    rx.Join(JOIN_LIMIT_MS)


def TaskObjectCases(main):
    for name, cls in (("plain", Receiver), ("task-detached", DetachedTask), ("task-stopped", StoppedTask),
                      ("task-queueless", QueuelessTask)):
        Case(main, name, cls, lambda m, rx: m.SendMessage(rx, 2))
    for name in LAYERS:
        Case(main, name, Receiver, lambda m, rx, n=name: SendWithLayer(m, rx, n))


# The receiver named by its id: the task manager's look-up finds the task object, and
# the send's queries read its chain as that look-up found it.
def TaskIDCases(main):
    for name, cls in (("task-detached", DetachedTask), ("task-stopped", StoppedTask), ("task-queueless", QueuelessTask)):
        Case(main, f"{name}-by-id", cls, lambda m, rx: m.SendMessage(rx.taskUID, 2))
    for name in LAYERS:
        Case(main, f"{name}-by-id", Receiver, lambda m, rx, n=name: SendWithLayer(m, rx, n, lambda t: t.taskUID))


# The receivers the known-receiver cases sent to, to be let go once the sending run ended.
knownReceivers = []


def KnownReceiverCases(main):
    """The by-id cases again on one receiver that a plain send by its id found first: the
    sending run keeps what that look-up found for its next sends, and must still see each
    layer's change, its restoring and the receiver's end."""
    rx = Receiver("known")
    rx.Start()
    knownReceivers.append(weakref.ref(rx))
    uid = rx.taskUID

    def Sent(name, send):
        Report(f"known-{name}", (send() > 0, TakeError(main)))

    Sent("plain", lambda: main.SendMessage(uid, 2))
    for name, cls in (("task-detached", DetachedTask), ("task-stopped", StoppedTask), ("task-queueless", QueuelessTask)):
        rx.__class__ = cls
        try:
            Sent(name, lambda: main.SendMessage(uid, 2))
        finally:
            rx.__class__ = Receiver
    for name in LAYERS:
        Sent(name, lambda n=name: SendWithLayer(main, rx, n, lambda t: t.taskUID))
    Sent("restored", lambda: main.SendMessage(uid, 2))
    rx.Stop()
    rx.Join(JOIN_LIMIT_MS)
    Sent("ended", lambda: main.SendMessage(uid, 2))
    # What the sends found of the receiver goes with its end, not with the sending run's.
    del rx
    gc.collect()
    Report("known-let-go-at-its-end", knownReceivers[-1]() is None)


def KnownReceiversLetGo():
    gc.collect()
    Report("known-let-go", all(ref() is None for ref in knownReceivers))


# A layer's own class changed in place after a send judged it: the next send asks the
# change, and the one after its restoring.
PATCHES = {
    "patched-task-class": (_XTask, "isRunning"),
    "patched-agent-class": (_AppTaskAgent, "isRunning"),
    "patched-app-task-class": (_AppTask, "_isRunning"),
    "patched-mirror-class": (_UTaskMirror, "mrIsConnected"),
    "patched-connection-class": (_AppTaskConn, "_isRunning"),
    # a running task's configuration is the runtime's extension of this class
    "patched-config-class": (_XTaskSetupImpl, "isExternalQueueEnabled"),
    # the dispatcher's delivery kept, its serving check not
    "patched-dispatcher-class": (_SvcDispatcher, "isRunning"),
}


def PatchedClassCases(main):
    for name, (cls, attr) in PATCHES.items():
        rx = Receiver(name)
        rx.Start()
        before = main.SendMessage(rx, 2) > 0
        original = cls.__dict__.get(attr)  # None: inherited, given back by deleting the patch
        setattr(cls, attr, property(lambda self: False))
        try:
            patched = (main.SendMessage(rx, 2), TakeError(main))
        finally:
            if original is None:
                delattr(cls, attr)
            else:
                setattr(cls, attr, original)
        Report(name, (before, patched, main.SendMessage(rx, 2) > 0, TakeError(main)))
        rx.Stop()
        rx.Join(JOIN_LIMIT_MS)


def TaskUIDOverride(main):
    """A task object whose id names another task: the message goes to that one, whether the
    task object is named itself or by the id of its framework task."""
    other = Receiver("other")
    other.Start()

    class Redirected(Receiver):
        taskUID = property(lambda self: other.taskUID)

    rx = Redirected("redirected")
    rx.Start()
    for name, receiver in (("task-uid", rx), ("task-uid-by-id", rx._XTask__a.taskUID)):
        other.labels.clear()
        other.got.clear()
        sent = main.SendMessage(receiver, 7)
        other.got.wait(WAIT_LIMIT_S)
        Report(name, (sent > 0, TakeError(main), other.labels, rx.labels))
    for t in (rx, other):
        t.Stop()
        t.Join(JOIN_LIMIT_MS)


class CountingThread(_CoreThread):
    """The sending task's thread-kind driver, counting the sends it is asked for."""
    __slots__ = ()
    calls = []

    def _SendMessage(self, msg_):
        CountingThread.calls.append(msg_)
        return super()._SendMessage(msg_)


def DriverSendOverride(main):
    """The sending task's driver whose class overrides its send is asked for it; the
    message it keeps ends with the send."""
    rx = Receiver("driver")
    rx.Start()
    driver = taskdirector._TaskDirector()._GetTask(main.taskUID)
    cls = type(driver)
    driver.__class__ = CountingThread
    try:
        sent = main.SendMessage(rx, 5)
    finally:
        driver.__class__ = cls
    rx.got.wait(WAIT_LIMIT_S)
    # The message the driver kept is cleaned up with the send, as its face shows.
    kept = [m.isValid for m in CountingThread.calls]
    Report("driver-send", (sent > 0, TakeError(main), kept, rx.labels))
    rx.Stop()
    rx.Join(JOIN_LIMIT_MS)


def DispatcherSendOverride(main):
    """The dispatcher's class, its delivery replaced for one send, is asked for it with a
    message face that names the label; given back, the runtime's delivery runs again."""
    rx = Receiver("dispatcher")
    rx.Start()
    seen, original = [], _SvcDispatcher.__dict__["_DispatchMessage"]

    def dispatch(self, msg_):
        seen.append(msg_.header.labelID)
        return original(self, msg_)

    _SvcDispatcher._DispatchMessage = dispatch
    try:
        sent = main.SendMessage(rx, 6) > 0
    finally:
        _SvcDispatcher._DispatchMessage = original
    rx.got.wait(WAIT_LIMIT_S)
    rx.got.clear()
    after = main.SendMessage(rx, 8) > 0
    rx.got.wait(WAIT_LIMIT_S)
    Report("dispatcher-send", (sent, after, TakeError(main), seen, rx.labels))
    rx.Stop()
    rx.Join(JOIN_LIMIT_MS)


def PayloadInitOverride(main):
    """The payload class's own __init__, replaced for one send, makes the payload."""
    rx = Receiver("payload")
    rx.Start()
    seen, original = [], _XPayload.__init__

    def init(self, *args_, **kwargs_):
        seen.append(kwargs_)
        original(self, *args_, **kwargs_)

    _XPayload.__init__ = init
    try:
        sent = main.SendMessage(rx, 3, msgPayload_={"k": 1})
    finally:
        _XPayload.__init__ = original
    rx.got.wait(WAIT_LIMIT_S)
    Report("payload-init", (sent > 0, TakeError(main), seen, rx.labels))
    rx.Stop()
    rx.Join(JOIN_LIMIT_MS)


def NestedSendOverride(main):
    """A send made inside another on the same thread (by a payload class's replaced
    __init__) after a change of the sender's class: the inner send keeps a new view of the
    sender in place of the one the outer send adopted, which the outer send still reads."""
    rx = Receiver("nested")
    rx.Start()
    first = main.SendMessage(rx, 2) > 0  # the sender's view is kept by now
    original, inner = _XPayload.__init__, []

    def init(self, *args_, **kwargs_):
        original(self, *args_, **kwargs_)
        if inner:
            return
        inner.append(0)
        cls = type(main)
        cls.nestedMark = True  # a new version of the class: the kept view no longer holds
        del cls.nestedMark
        inner[0] = main.SendMessage(rx, 9)

    _XPayload.__init__ = init
    try:
        sent = main.SendMessage(rx, 3, msgPayload_={"k": 1})
    finally:
        _XPayload.__init__ = original
    deadline = time.monotonic() + WAIT_LIMIT_S
    while len(rx.labels) < 3 and time.monotonic() < deadline:
        rx.got.wait(0.05)
        rx.got.clear()
    Report("nested-send", (first, sent > 0, inner[0] > 0, TakeError(main), sorted(rx.labels)))
    rx.Stop()
    rx.Join(JOIN_LIMIT_MS)


def SentWhile(owner_, name_, value_, main_, *args_, **kwargs_):
    """Whether main_ accepted its send of args_ made while owner_'s own name_ is value_;
    name_ is put back as it was (or removed) after."""
    own = owner_.__dict__.get(name_, _ABSENT)
    setattr(owner_, name_, value_)
    try:
        return main_.SendMessage(*args_, **kwargs_) > 0
    finally:
        if own is _ABSENT:
            delattr(owner_, name_)
        else:
            setattr(owner_, name_, own)


def Ended(rx_, name_, result_):
    """Reports result_() under name_ once rx_ got its message (or the wait ran out), then
    ends rx_."""
    rx_.got.wait(WAIT_LIMIT_S)
    Report(name_, result_())
    rx_.Stop()
    rx_.Join(JOIN_LIMIT_MS)


def PayloadIfaceInitOverride(main):
    """The payload interface given an __init__ for one send: it runs while the send makes
    the payload, as for a payload made by its class's call."""
    rx = PayloadReceiver("payload-iface")
    rx.Start()
    seen = []
    sent = SentWhile(IXPayload, "__init__", lambda self: seen.append(type(self).__name__), main, rx, 3, msgPayload_={"k": 2})
    during = list(seen)
    Ended(rx, "payload-iface-init", lambda: (sent, TakeError(main), during, rx.containers))


def SentPayloadRead(main):
    """A replaced delivery that reads the sending message's payload, which the send made
    without its object: the object it gets is the plain payload over the container."""
    rx = PayloadReceiver("sent-payload")
    rx.Start()
    seen, original = [], _SvcDispatcher.__dict__["_DispatchMessage"]

    def dispatch(self, msg_):
        p = msg_.payload
        seen.append((type(p).__name__, p.isValidPayload, p.isMarshalingRequired, dict(p.payloadContainer), msg_.payload is p))
        return original(self, msg_)

    sent = SentWhile(_SvcDispatcher, "_DispatchMessage", dispatch, main, rx, 4, msgPayload_={"k": 3})
    Ended(rx, "sent-payload-read", lambda: (sent, TakeError(main), seen, rx.containers))


def SenderDictAfterSend(main):
    """The sender's own dictionary after its sends: a plain send reads it in place and a
    replaced delivery that asks for the payload gets a copy of it; neither leaves the
    sender's dictionary changed, and the receiver gets what the payload held when sent."""
    rx = PayloadReceiver("sender-dict")
    rx.Start()
    mine = {"k": 5, "values": [1, 2]}
    plain = main.SendMessage(rx, 4, msgPayload_=mine) > 0
    seen, original = [], _SvcDispatcher.__dict__["_DispatchMessage"]

    def dispatch(self, msg_):
        container = msg_.payload.payloadContainer
        seen.append(container is mine)
        container["k"] = 6
        return original(self, msg_)

    read = SentWhile(_SvcDispatcher, "_DispatchMessage", dispatch, main, rx, 4, msgPayload_=mine)
    deadline = time.monotonic() + WAIT_LIMIT_S
    while len(rx.containers) < 2 and time.monotonic() < deadline:
        time.sleep(0.001)
    results = (plain, read, TakeError(main), seen, dict(mine), list(rx.containers))
    # A send the header's checks refuse leaves the dictionary as the application gave it.
    refused = main.SendMessage(rx.taskUID, -1, msgPayload_=mine) > 0
    Report("sender-dict-refused", (refused, TakeError(main), mine))
    Ended(rx, "sender-dict", lambda: results)


class LackingDict(dict):
    """A dictionary whose keys hide its first entry, so a copy of it lacks that entry."""

    def keys(self):
        return list(dict.keys(self))[1:]

    def __iter__(self):
        return iter(self.keys())


def SenderDictCopiedIncomplete(main):
    """A dictionary whose copy lacks an entry is refused as an incomplete payload: the
    refusal lets its own container go and leaves the application's dictionary, which is
    no payload, as it was given."""
    rx = PayloadReceiver("lacking-dict")
    rx.Start()
    mine = LackingDict(k=1, v=2)
    try:
        taken = main.SendMessage(rx, 4, msgPayload_=mine) > 0
    except Exception as e:
        taken = type(e).__name__
    Report("sender-dict-incomplete", (taken, TakeError(main), sorted(dict.items(mine))))
    rx.Stop()
    rx.Join(JOIN_LIMIT_MS)


class SlotPayload(_XPayload):
    """The registry's payload class for one send: notes each container it is made with."""
    made = []

    def __init__(self, cont_=None, bSkipSerDes_=False):
        SlotPayload.made.append(dict(cont_))
        super().__init__(cont_, bSkipSerDes_)


def PayloadSlotOverride(main):
    """Another payload class put in the registry's slot after sends were made with the
    runtime's own makes the payload of the next send; the runtime's makes it again after."""
    rx = Receiver("payload-slot")
    rx.Start()
    before = main.SendMessage(rx, 4, msgPayload_={"k": 0}) > 0
    rx.got.wait(WAIT_LIMIT_S)
    rx.got.clear()
    gbindaa._GImpDpy._CXPayload = SlotPayload
    try:
        during = main.SendMessage(rx, 5, msgPayload_={"k": 1}) > 0
    finally:
        gbindaa._GImpDpy._CXPayload = _XPayload
    rx.got.wait(WAIT_LIMIT_S)
    rx.got.clear()
    after = main.SendMessage(rx, 6, msgPayload_={"k": 2}) > 0
    rx.got.wait(WAIT_LIMIT_S)
    Report("payload-slot", (before, during, after, TakeError(main), SlotPayload.made, rx.labels))
    rx.Stop()
    rx.Join(JOIN_LIMIT_MS)


def main():
    return RunCases((TaskObjectCases, TaskIDCases, KnownReceiverCases, PatchedClassCases, TaskUIDOverride, PayloadInitOverride,
                     PayloadIfaceInitOverride, SentPayloadRead, SenderDictAfterSend, SenderDictCopiedIncomplete, PayloadSlotOverride, NestedSendOverride,
                     DriverSendOverride, DispatcherSendOverride), afterJoin=(KnownReceiversLetGo,))


if __name__ == "__main__":
    sys.exit(main())
