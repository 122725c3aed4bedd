"""An application whose main thread ends without stopping or joining its framework, in
the situation CASE names, for test_guide_exit.py. It prints "name: value" lines: its
threads and tasks as they go, and at the very end (an atexit handler, which runs once
the interpreter has waited for every thread) what its tasks did and how long the exit
took from the main thread's end.

    python exitrule_child.py alone|joins-ending|joins-endless|joins-framework|joins-child|timed-join|sleeps|slow-phase|raises"""

import atexit
import sys
import threading
import time

from velmorrte.api import EExecutionCmdID
from velmorrte._zolng._rfwg.gbindae import _XTask, _XTaskConfig
from velmorfe import fwcontrol
from velmorfe.xprocess import XProcess

START_OPTIONS = "--log-level warning --fw-log-level warning --suppress-start-preamble --disable-log-highlighting"
WORK = 10            # the cycles of a task that ends by itself
CYCLE_MS = 50
TIMED_JOIN_MS = 1500  # a join with a limit, which the task outlasts
LIMIT_MS = 20000      # only a hang reaches it
CHILD_S = 60         # a child's work: only the framework's stop ends it within the runs' limit
BUSY_S = 3.0          # a thread's or a phase's work, well past the 2 s after which the exit says what it waits for


def Say(name_, value_):
    print(f"{name_}: {value_!r}", flush=True)


class Cycling(_XTask):
    """A cyclic task that ends by itself after `cycles_` cycles, or never (None)."""

    def __init__(self, cycles_):
        cfg = _XTaskConfig()
        cfg.runPhaseFrequencyMS = CYCLE_MS
        super().__init__(cfg)
        self.limit, self.cycles = cycles_, 0

    def RunXTask(self):
        self.cycles += 1
        return EExecutionCmdID.CONTINUE if self.limit is None or self.cycles < self.limit else EExecutionCmdID.STOP


class Inbox(_XTask):
    """A message-driven task that ends with its first message."""

    def __init__(self):
        cfg = _XTaskConfig()
        cfg.isExternalQueueEnabled = cfg.isExternalQueueBlocking = True
        super().__init__(cfg)
        self.received = 0

    def ProcessExternalMessage(self, xmsg_):
        self.received += 1
        return EExecutionCmdID.STOP


class Sender(_XTask):
    """Sends one message to `to_` and ends."""

    def __init__(self, to_):
        super().__init__()
        self.to = to_

    def RunXTask(self):
        Say("sent", self.SendMessage(self.to, msgPayload_={"n": 1}) > 0)
        return EExecutionCmdID.STOP


class SlowPhase(_XTask):
    """Its first cycle takes BUSY_S, whatever stop comes meanwhile."""

    def __init__(self):
        super().__init__()
        self.inPhase, self.cycles = threading.Event(), 0

    def RunXTask(self):
        self.inPhase.set()
        time.sleep(BUSY_S)
        self.cycles += 1
        Say("phase-returned", True)
        return EExecutionCmdID.CONTINUE


def JoinWithoutLimit(task_):
    Say("joined", task_.Join())


def JoinFramework(task_):
    Say("joined-framework", fwcontrol.JoinVmoFW())


def Idle():
    """A child's target that outlasts the run."""
    time.sleep(CHILD_S)


def JoinChildWithoutLimit(task_):
    child = XProcess(Idle)
    Say("child-started", child.Start())
    Say("child-joined", child.Join())


def JoinWithLimitThenSend(inbox_):
    Say("timed-join", inbox_.Join(TIMED_JOIN_MS))
    Say("sender-started", Sender(inbox_.taskUID).Start())
    Say("inbox-joined", inbox_.Join(LIMIT_MS))


def Sleep(task_):
    time.sleep(BUSY_S)
    Say("cycles-meanwhile", task_.cycles)
    late = Cycling(1)
    Say("started-after-sleep", late.Start())
    Say("late-joined", late.Join(LIMIT_MS))


def AtExit(task_, ended_):
    Say("cycles", getattr(task_, "cycles", None))
    Say("received", getattr(task_, "received", None))
    Say("exit-s", round(time.monotonic() - ended_[0], 2))


# case -> the task the main thread starts, and what a thread of the application does
# with it meanwhile (None: no such thread).
CASES = {
    "alone": (lambda: Cycling(WORK), None),
    "joins-ending": (lambda: Cycling(WORK), JoinWithoutLimit),
    "joins-endless": (lambda: Cycling(None), JoinWithoutLimit),
    "joins-framework": (lambda: Cycling(None), JoinFramework),
    "joins-child": (lambda: Cycling(None), JoinChildWithoutLimit),
    "timed-join": (Inbox, JoinWithLimitThenSend),
    "sleeps": (lambda: Cycling(WORK), Sleep),
    "slow-phase": (SlowPhase, None),
    "raises": (lambda: Cycling(None), JoinWithoutLimit),
}


def main():
    case = sys.argv[1]
    makeTask, work = CASES[case]
    assert fwcontrol.StartVmoFW(START_OPTIONS)
    ended = [0.0]
    task = makeTask()
    atexit.register(AtExit, task, ended)
    assert task.Start()
    Say("task-name", task.taskName)
    if work:
        threading.Thread(target=work, args=(task,), name="worker").start()
    if case == "slow-phase":
        assert task.inPhase.wait(LIMIT_MS / 1000)
    time.sleep(2 * CYCLE_MS / 1000)  # the task cycles, and the worker is in its wait
    Say("main-ends", True)
    ended[0] = time.monotonic()
    if case == "raises":
        raise RuntimeError("the application fails")


if __name__ == "__main__":
    main()
