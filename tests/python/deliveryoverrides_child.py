"""One framework run whose main task sends messages to a message-driven task while a
member of a class of the receiver's chain that the delivery asks is replaced by a
recording one: the runnable's message hook, run count, mode check and its monitoring
question, error handler, running state and agent; the connection's run count and agent;
the agent's task object; the detach of the hook's message view; the dispatcher's rebuild
of the message, replaced on its class or by a stand-in published in its place; the
runnable's connection replaced on the runnable itself. It also reports what a
view or a header view that the hook kept answers once its message was delivered. Prints "name: (calls while replaced, calls after, labels
received)" per case for test_delivery_overrides.py. The delivery runs these members' C++
bodies directly only while the class keeps them: a replacement must still be asked.
Run in a fresh interpreter: the framework's start freezes the configuration."""

import sys
import threading

from velmorrte.api import EExecutionCmdID
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.absrunner import _AbsRunnable
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.svcdisp import _SvcDispatcher
from velmorrte._zoln._rfw.fwssys.fwmt.utask.apptaskagent import _AppTaskAgent
from velmorrte._zoln._rfw.fwssys.fwmt.utask.apptaskconn import _AppTaskConn
from velmorrte._zoln._rfw.fwssys.fwmt.utask.apptaskrbl import _AppTaskRbl
from velmorrte._zolng._rfwg.gbindad import _XMessage
from velmorrte._zolng._rfwg.gbindae import _XTask, _XTaskConfig

from casechild import Report, RunCases

JOIN_LIMIT_MS = 5000   # only a hang reaches it
WAIT_LIMIT_S = 5.0     # the same for a delivery
LABELS = (3, 4)        # one message before the change is undone, one after


class Receiver(_XTask):
    """Message-driven; notes the label of each message it gets."""

    def __init__(self, alias):
        cfg = _XTaskConfig._CreateAsyncTaskProfile(alias_=alias, runFreqMS_=10)
        cfg.isExternalQueueEnabled, cfg.isExternalQueueBlocking = True, True
        super().__init__(cfg)
        self.labels, self.got = [], threading.Semaphore(0)

    def ProcessExternalMessage(self, xmsg_):
        self.labels.append(xmsg_.msgHeader.msgLabel)
        self.got.release()
        return EExecutionCmdID.CONTINUE


class PayloadReceiver(Receiver):
    """Notes the label each message carries in its payload: it never asks the header,
    whose view would be detached with the message's anyway. keep_(view) picks what it
    keeps of each view (nothing by default)."""

    def __init__(self, alias, keep_=lambda view: None):
        super().__init__(alias)
        self.keep, self.kept = keep_, []

    def ProcessExternalMessage(self, xmsg_):
        self.labels.append(xmsg_.msgPayload.payloadContainer["label"])
        self.kept.append(self.keep(xmsg_))
        self.got.release()
        return EExecutionCmdID.CONTINUE


def RecordingMember(original, note):
    """A method or property that notes each call, then does what original does."""
    if isinstance(original, property):
        return property(lambda rbl: (note(), original.fget(rbl))[1])

    def replaced(rbl, *args, **kwargs):
        note()
        return original(rbl, *args, **kwargs)

    return replaced


def RecordingStatic(original, note):
    """The same for a static method."""
    def replaced(*args, **kwargs):
        note()
        return original(*args, **kwargs)

    return staticmethod(replaced)


class StandInDispatcher:
    """Published in the dispatcher's place for the rebuild of messages: rebuilds as the
    dispatcher does, noting each call."""

    def __init__(self, disp, note):
        self.disp, self.note = disp, note

    def _DeserializeMsg(self, *args, **kwargs):
        self.note()
        return self.disp._DeserializeMsg(*args, **kwargs)


class Recording:
    """A member of a class of the receiver's chain replaced by one that notes each call
    and then does what the runtime's member does (replace_ makes it). The receiver is the
    one task whose chain runs a delivery meanwhile: the main task waits in its own run phase."""

    def __init__(self, cls, name, replace_=RecordingMember):
        self.cls, self.name, self.calls, self.replace = cls, name, 0, replace_
        self.had = name in cls.__dict__
        self.stored = cls.__dict__.get(name)  # a static method is kept as one
        self.original = getattr(cls, name)

    def __enter__(self):
        def note():
            self.calls += 1

        setattr(self.cls, self.name, self.replace(self.original, note))
        return self

    def __exit__(self, *exc):
        if self.had:
            setattr(self.cls, self.name, self.stored)
        else:
            delattr(self.cls, self.name)


def Deliver(main, rx, label):
    sent = main.SendMessage(rx, label, msgPayload_={"label": label}) > 0
    return sent and rx.got.acquire(timeout=WAIT_LIMIT_S)


def Case(name, cls, member, bBeforeStart=False, receiver=Receiver, replace_=RecordingMember, bWarmUp=False):
    """The member replaced before the receiver starts (its hooks are found at its
    runnable's construction) or while it runs (bWarmUp: after one message); one message
    while replaced, one after."""

    def run(main):
        rx = receiver(name)
        recording = Recording(cls, member, replace_)
        if not bBeforeStart:
            rx.Start()
        if bWarmUp:
            Deliver(main, rx, LABELS[0] - 1)
        with recording:
            if bBeforeStart:
                rx.Start()
            Deliver(main, rx, LABELS[0])
        calls = recording.calls
        Deliver(main, rx, LABELS[1])
        Report(name, (calls, recording.calls - calls, rx.labels))
        rx.Stop()
        rx.Join(JOIN_LIMIT_MS)

    return run


class StandInConnection:
    """Stands in a runnable's field for its connection: answers as the connection does,
    noting each read of its agent."""

    def __init__(self, conn):
        self._conn, self.calls = conn, 0

    @property
    def _utAgent(self):
        self.calls += 1
        return self._conn._utAgent

    def __getattr__(self, name):
        return getattr(self._conn, name)


def CaughtRunnable(main, rx, label):
    """The runnable of the running receiver rx, caught by its run count at a message."""
    caught = []
    with Recording(_AppTaskRbl, "_IncEuRNumber", lambda original, note: lambda rbl: (caught.append(rbl), original(rbl))[1]):
        Deliver(main, rx, label)
    return caught[0]


def ReplacedConnectionCase(name):
    """The receiver's runnable has its connection field replaced by a stand-in while it
    runs: one message while it stands, one after the connection is back."""

    def run(main):
        rx = Receiver(name)
        rx.Start()
        rbl = CaughtRunnable(main, rx, LABELS[0] - 1)
        conn = rbl._AbsRunnable__utc
        standIn = StandInConnection(conn)
        rbl._AbsRunnable__utc = standIn
        Deliver(main, rx, LABELS[0])
        rbl._AbsRunnable__utc = conn
        calls = standIn.calls
        Deliver(main, rx, LABELS[1])
        Report(name, (calls, standIn.calls - calls, rx.labels))
        rx.Stop()
        rx.Join(JOIN_LIMIT_MS)

    return run


def SwappedConnectionCase(name):
    """The same with another receiver's connection in the field: the message it meanwhile
    brings reaches that receiver's task object, whose connection the field holds."""

    def run(main):
        rx, other = Receiver(name), Receiver(name + "-other")
        rx.Start()
        other.Start()
        rbl, otherRbl = CaughtRunnable(main, rx, LABELS[0] - 1), CaughtRunnable(main, other, LABELS[0] - 1)
        conn = rbl._AbsRunnable__utc
        rbl._AbsRunnable__utc = otherRbl._AbsRunnable__utc
        sent = main.SendMessage(rx, LABELS[0]) > 0 and other.got.acquire(timeout=WAIT_LIMIT_S)
        rbl._AbsRunnable__utc = conn
        Deliver(main, rx, LABELS[1])
        Report(name, (sent, rx.labels, other.labels))
        for task in (rx, other):
            task.Stop()
            task.Join(JOIN_LIMIT_MS)

    return run


def KeptCase(name, keep_, read_):
    """What read_ finds of what the hook kept of the first of two messages (the second
    comes after the first's delivery has ended)."""

    def run(main):
        rx = PayloadReceiver(name, keep_)
        rx.Start()
        delivered = [Deliver(main, rx, label) for label in LABELS]
        Report(name, (delivered, read_(rx.kept[0]) if all(delivered) else None))
        rx.Stop()
        rx.Join(JOIN_LIMIT_MS)

    return run


CASES = [Case("message-hook", _AppTaskRbl, "_ProcessExternalMsg", bBeforeStart=True),
         Case("run-count", _AppTaskRbl, "_IncEuRNumber"), Case("mode-check", _AppTaskRbl, "_HMPKMU"),
         Case("mode-monitoring", _AppTaskRbl, "_PcIsMonitoringLcModeChange"), Case("error-handler", _AppTaskRbl, "_ProcErrors"),
         Case("running", _AppTaskRbl, "isRunning"), Case("agent", _AppTaskRbl, "_utAgent"),
         Case("connection-run-count", _AppTaskConn, "_IncEuRNumber"), Case("connection-agent", _AppTaskConn, "_utAgent"),
         Case("agent-task-object", _AppTaskAgent, "_xtInst"),
         Case("view-detach", _XMessage, "_Detach", receiver=PayloadReceiver),
         # replaced after the receiver's run phase has rebuilt a message
         Case("rebuild", _SvcDispatcher, "_DeserializeMsg", replace_=RecordingStatic, bWarmUp=True),
         Case("rebuild-stand-in", _AbsRunnable._ARBackLogItem, "_FwDispInst", replace_=StandInDispatcher, bWarmUp=True),
         ReplacedConnectionCase("connection-replaced"), SwappedConnectionCase("connection-swapped"),
         KeptCase("kept-view", lambda view: view, lambda view: (view.msgUniqueID, view.msgPayload)),
         KeptCase("kept-header", lambda view: view.msgHeader, lambda header: header.msgLabel)]

if __name__ == "__main__":
    sys.exit(RunCases(CASES))
