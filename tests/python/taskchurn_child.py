"""Child of test_task_churn.py: on a started framework, runs WARM_UP tasks of one kind,
then TASKS more, each created, started and joined (or ended from outside) and dropped;
prints the objects of ours still held right after the TASKS and once they settled, and
the growth of the memory held over the TASKS.

    python taskchurn_child.py KIND WARM_UP TASKS SETTLE_S KEPT_AT_MOST"""
import gc
import sys
import time

from velmorrte.api import EExecutionCmdID as X
from velmorrte._zolng._rfwg.gbindae import _XTask, _XTaskConfig
from velmorfe import fwcontrol
from velmorfe.rctask import RCCommTask, RCTask

from heldmemory import HeldKB

JOIN_LIMIT_MS = 20000  # only a hang reaches it
# The host's table of interned names is rebuilt larger once names that come and go have
# used its free slots up: 0.4 MiB becomes 0.9 MiB in one step, some thousand tasks in,
# and then stays. Names made and dropped here take that step before the first reading.
SPENT_NAMES = 40000
CYCLES = 3
# An ended task is gone within a second of its end (measured): room for a loaded machine.
QUIET_S = 3


def Config(**settings_):
    cfg = _XTaskConfig()
    for name, value in settings_.items():
        setattr(cfg, name, value)
    return cfg


class SelfStopping(_XTask):
    def RunXTask(self):
        return X.STOP


class Cyclic(_XTask):
    """Runs until it is ended from outside, or by itself after CYCLES cycles when bounded."""

    def __init__(self, bBounded=False):
        super().__init__(Config(runPhaseFrequencyMS=1))
        self.left = CYCLES if bBounded else None

    def RunXTask(self):
        if self.left is None:
            return X.CONTINUE
        self.left -= 1
        return X.CONTINUE if self.left > 0 else X.STOP


class MessageDriven(_XTask):
    def __init__(self):
        super().__init__(Config(isExternalQueueEnabled=True, runPhaseFrequencyMS=1))

    def RunXTask(self):
        return X.CONTINUE

    def ProcessExternalMessage(self, xmsg_):
        return X.STOP


def Stop():
    return X.STOP


def StopOnMessage(xmsg_):
    return X.STOP


# kind -> how a task of it is made, and the operation that ends it from outside (None:
# it ends by itself).
KINDS = {
    "self-stopping": (SelfStopping, None),
    "cyclic": (lambda: Cyclic(bBounded=True), None),
    "stopped": (Cyclic, "Stop"),
    "cancelled": (Cyclic, "Cancel"),
    "message-driven": (MessageDriven, "Stop"),
    "callback": (lambda: RCTask(runCallback=Stop), None),
    "callback-messaging": (lambda: RCCommTask(runCallback=Stop, procExtMsgCallback=StopOnMessage), None),
}


def RunTasks(kind_, count_):
    make, end = KINDS[kind_]
    for _ in range(count_):
        task = make()
        assert task.Start(), f"start refused: {task}"
        if end is not None:
            getattr(task, end)()  # the task may have ended already: the answer does not matter
        assert task.Join(JOIN_LIMIT_MS), f"join failed: {task}"
        del task


def SpendInternedNameSlots():
    for i in range(SPENT_NAMES):
        sys.intern(f"churn-{i}")


def OursByType():
    gc.collect()
    counts = {}
    for obj in gc.get_objects():
        module = type(obj).__module__ or ""
        if module.startswith("velmor") or module == "__main__":
            name = type(obj).__qualname__
            counts[name] = counts.get(name, 0) + 1
    return counts


def Kept(before_, keptAtMost_):
    after = OursByType()
    return {name: n - before_.get(name, 0) for name, n in after.items() if n - before_.get(name, 0) > keptAtMost_}


def Settled(before_, keptAtMost_, settleS_):
    """What is still kept when none is, or at settleS_ seconds on. Some drivers go with
    the task manager's periodic clean-up, a few seconds after their task's end."""
    deadline = time.monotonic() + settleS_
    kept = Kept(before_, keptAtMost_)
    while kept and time.monotonic() < deadline:
        time.sleep(0.2)
        kept = Kept(before_, keptAtMost_)
    return kept


def Quiet(settleS_):
    """Our objects once their count has held for QUIET_S (the ended tasks' clean-up is
    over), or at settleS_ seconds on."""
    deadline = time.monotonic() + settleS_
    counts, since = OursByType(), time.monotonic()
    while time.monotonic() - since < QUIET_S and time.monotonic() < deadline:
        time.sleep(0.2)
        now = OursByType()
        if now != counts:
            counts, since = now, time.monotonic()
    return counts


def main():
    kind, warmUp, tasks, settleS, keptAtMost = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5])
    if not fwcontrol.StartVmoFW("--log-level warning --fw-log-level warning"):
        print("started: False", flush=True)
        return 1
    RunTasks(kind, warmUp)
    SpendInternedNameSlots()
    # Both readings are taken once the ended tasks still on their way out are gone: what
    # is in flight at one moment is no growth.
    before = Quiet(settleS)
    held = HeldKB()
    RunTasks(kind, tasks)
    # Read at once: what a joined task still holds then is a release that lags.
    print(f"in-flight: {Kept(before, keptAtMost)!r}", flush=True)
    kept = Settled(before, keptAtMost, settleS)
    print(f"kept: {kept!r}", flush=True)
    print(f"growth-kb: {HeldKB() - held}", flush=True)
    fwcontrol.StopVmoFW()
    print(f"lifecycle-free-of-failures: {bool(fwcontrol.JoinVmoFW())}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
