"""One framework run in which a receiving task's driving task object takes, while the
task delivers its messages, a class that overrides one of the delivery's state queries;
prints "name: labels handled" per case for test_delivery_overrides.py. A delivery reads
the driving task in C++ only while its class keeps the runtime's members: once the
object's class changes, the override must be asked. Run in a fresh interpreter: the
framework's start freezes the configuration."""

import gc
import sys
import threading

from velmorrte.api import EExecutionCmdID
from velmorrte._zolng._rfwg.gbindaa import _GImpDpy
from velmorrte._zolng._rfwg.gbindae import _XTask, _XTaskConfig

from casechild import DrivingTask, Report, RunCases

JOIN_LIMIT_MS = 5000   # only a hang reaches it
WAIT_LIMIT_S = 5.0     # the same for a delivery
LABELS = (2, 3, 4)


class Receiver(_XTask):
    """Message-driven; notes each label. While it handles its n-th message it hands its
    driving task to steps_[n], whose answer (None: nothing) undoes the change; the last
    step stops the task's deliveries, so as many labels are handled as there are steps
    (no steps: every label)."""

    def __init__(self, alias, steps_):
        cfg = _XTaskConfig._CreateAsyncTaskProfile(alias_=alias, runFreqMS_=10)
        cfg.isExternalQueueEnabled, cfg.isExternalQueueBlocking = True, True
        super().__init__(cfg)
        self.steps, self.labels, self.got, self.undos = steps_, [], threading.Event(), []
        self.driving = None  # found once: a step may give it a class of another name

    def ProcessExternalMessage(self, xmsg_):
        self.labels.append(xmsg_.msgHeader.msgLabel)
        if len(self.labels) <= len(self.steps):
            self.driving = self.driving or DrivingTask(self)
            undo = self.steps[len(self.labels) - 1](self.driving)
            if undo is not None:
                self.undos.append(undo)
        if len(self.labels) == (len(self.steps) or len(LABELS)):
            self.got.set()
        return EExecutionCmdID.CONTINUE


def NotRunning(self):
    return False


def ObjectClassSwapped(task):
    """task of a subclass of its class whose tasks answer that they no longer run."""
    cls = type(task)
    task.__class__ = type("Stopped", (cls,), {"__slots__": (), "isRunning": property(NotRunning)})

    def undo():
        task.__class__ = cls
    return undo


def OwnClass(task):
    """task of a plain subclass of its own: it keeps the runtime's members. The
    framework's class is shared by its internal tasks, which a patch of it would stop."""
    cls = type(task)
    task.__class__ = type("Own", (cls,), {"__slots__": ()})

    def undo():
        task.__class__ = cls
    return undo


def ClassPatched(task):
    """task's class changed: its tasks answer that they no longer run."""
    type(task).isRunning = property(NotRunning)


def DrivenBy(task, kind_):
    """The object of class kind_ (by name) that task drives, found among the host's objects."""
    for obj in gc.get_objects():
        if type(obj).__name__ == kind_ and task in (getattr(obj, "_AbsRunnable__ft", None), getattr(obj, "driving", None)):
            return obj
    raise LookupError(kind_)


def CountStops(reach_):
    """A step giving the object reach_(runnable) of task's runnable (itself, its connection)
    a subclass whose run count, asked before the next message's hook, stops the task: that
    message must not reach the hook."""
    def step(task):
        counted, xtask = reach_(DrivenBy(task, "_AppTaskRbl")), DrivenBy(task, "Receiver")
        cls = type(counted)

        def count(self):
            xtask.Stop()  # a request the state mapping after the count sees

        counted.__class__ = type("Counting", (cls,), {"__slots__": (), "_IncEuRNumber": count})

        def undo():
            counted.__class__ = cls
        return undo
    return step


def RunnableAnswersStop(member):
    """A step giving task's runnable, while the hook runs, a subclass whose member (a check
    the executor makes after the hook) answers stop: the check after that very hook asks
    it, so no message follows."""
    def step(task):
        rbl = DrivenBy(task, "_AppTaskRbl")
        cls = type(rbl)
        rbl.__class__ = type("Stopping", (cls,), {"__slots__": (), member: lambda self: EExecutionCmdID.STOP})

        def undo():
            rbl.__class__ = cls
        return undo
    return step


def ViewStops(task):
    """The registry's message view of a class of Python's whose making, after the state
    mapping before the next message's hook, stops the task: that message must not reach
    the hook."""
    xtask, plain = DrivenBy(task, "Receiver"), _GImpDpy._CXMessage

    class Stopping(plain):
        def __init__(self, msg_):
            xtask.Stop()  # a request the hook's own check sees
            super().__init__(msg_)

    _GImpDpy._CXMessage = Stopping

    def undo():
        _GImpDpy._CXMessage = plain
    return undo


def AgentStops(task):
    """task's agent of a subclass whose task object, asked by name before the next
    message's hook, stops the task: that message must not reach the hook."""
    xtask = DrivenBy(task, "Receiver")
    agent = DrivenBy(task, "_AppTaskRbl")._utAgent
    cls = type(agent)

    def xtInst(self):
        xtask.Stop()  # a request the hook's own check sees
        return cls._xtInst.__get__(self, cls)

    agent.__class__ = type("Stopping", (cls,), {"__slots__": (), "_xtInst": property(xtInst)})

    def undo():
        agent.__class__ = cls
    return undo


def Unchanged(task):
    """Nothing: the message before the next step's records what the guide holds already."""


def GuideRecordStops(task):
    """task's runnable guide of a subclass whose record of the hook's command, made after
    that very hook, stops the task: the record is asked of the override, also of the command
    the guide holds already, so no message follows."""
    xtask = DrivenBy(task, "Receiver")
    guide = DrivenBy(task, "_AppTaskRbl")._AbsRunnable__ag
    cls = type(guide)

    def record(self, xcmd_, bApplyConvertBefore_=True):
        xtask.Stop()  # a request the error processing after the hook sees
        return cls._SetGetReturnedExecCmd(self, xcmd_, bApplyConvertBefore_)

    guide.__class__ = type("Stopping", (cls,), {"__slots__": (), "_SetGetReturnedExecCmd": record})

    def undo():
        guide.__class__ = cls
    return undo


STEPS = {"plain": (), "object-class-swapped": (ObjectClassSwapped,), "class-patched": (OwnClass, ClassPatched),
         "count-stops": (CountStops(lambda rbl: rbl),),
         "connection-count-stops": (CountStops(lambda rbl: rbl._AbsRunnable__utc),), "view-stops": (ViewStops,), "agent-stops": (AgentStops,),
         "mode-check-stops": (RunnableAnswersStop("_HMPKMU"),), "error-processing-stops": (RunnableAnswersStop("_ProcErrors"),),
         "guide-record-stops": (Unchanged, GuideRecordStops)}
# Cases whose first message is handled before the second is sent, the case's step stopping
# the task at the second: that one is then a batch of its own, taken right after the state
# mapping, and no other follows.
PACED = {"count-stops", "connection-count-stops", "view-stops", "agent-stops"}


def DeliveryCases(main):
    for name, steps in STEPS.items():
        rx = Receiver(name, steps)
        rx.Start()
        first, second, *rest = LABELS
        main.SendMessage(rx, first)
        if name in PACED:
            rx.got.wait(WAIT_LIMIT_S)
            rest = []
        for label in (second, *rest):
            main.SendMessage(rx, label)
        rx.got.wait(WAIT_LIMIT_S)
        if steps:
            rx.Join(JOIN_LIMIT_MS)  # ends by itself once it no longer runs
        rx.Stop()
        rx.Join(JOIN_LIMIT_MS)
        for undo in reversed(rx.undos):
            undo()
        Report(name, rx.labels)
        Report(f"{name}-receiver", rx.taskUID)


def main():
    return RunCases((DeliveryCases,))


if __name__ == "__main__":
    sys.exit(main())
