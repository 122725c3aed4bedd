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
from velmorrte._zolng._rfwg.gbindae import _XTask, _XTaskConfig

from casechild import Report, RunCases

JOIN_LIMIT_MS = 5000   # only a hang reaches it
WAIT_LIMIT_S = 5.0     # the same for a delivery
LABELS = (2, 3, 4)


def DrivingTask(xtask):
    """The framework task that drives xtask, found among the host's objects."""
    for obj in gc.get_objects():
        if type(obj).__name__ == "_CoreTask" and obj.taskEmblem is not None and obj.taskEmblem.dtaskUID == xtask.taskUID:
            return obj
    raise LookupError(xtask.aliasName)


class Receiver(_XTask):
    """Message-driven; notes each label, and hands its driving task to swap_ (None:
    none) while it handles its first message; what swap_ answers undoes the change."""

    def __init__(self, alias, swap_):
        cfg = _XTaskConfig._CreateAsyncTaskProfile(alias_=alias, runFreqMS_=10)
        cfg.isExternalQueueEnabled, cfg.isExternalQueueBlocking = True, True
        super().__init__(cfg)
        self.swap, self.labels, self.got, self.undo = swap_, [], threading.Event(), None

    def ProcessExternalMessage(self, xmsg_):
        self.labels.append(xmsg_.msgHeader.msgLabel)
        if self.swap is not None and self.undo is None:
            self.undo = self.swap(DrivingTask(self))
        if len(self.labels) == (1 if self.swap is not None else len(LABELS)):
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


def ClassPatched(task):
    """task's class changed: its tasks answer that they no longer run."""
    cls = type(task)
    original = cls.__dict__.get("isRunning")
    cls.isRunning = property(NotRunning)

    def undo():
        if original is None:
            del cls.isRunning
        else:
            cls.isRunning = original
    return undo


SWAPS = {"plain": None, "object-class-swapped": ObjectClassSwapped, "class-patched": ClassPatched}


def DeliveryCases(main):
    for name, swap in SWAPS.items():
        rx = Receiver(name, swap)
        rx.Start()
        for label in LABELS:
            main.SendMessage(rx, label)
        rx.got.wait(WAIT_LIMIT_S)
        if swap is not None:
            rx.Join(JOIN_LIMIT_MS)  # ends by itself once it no longer runs
        rx.Stop()
        rx.Join(JOIN_LIMIT_MS)
        if rx.undo is not None:
            rx.undo()
        Report(name, rx.labels)


def main():
    return RunCases((DeliveryCases,))


if __name__ == "__main__":
    sys.exit(main())
