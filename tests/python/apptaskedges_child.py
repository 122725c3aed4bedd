"""One framework run through the front end's task objects that prints one line per
edge case, "name: result", for test_apptask_edges.py to check. Run in a fresh
interpreter: the framework's start freezes the configuration."""

import sys
import threading
import time

from velmorrte.api import EExecutionCmdID
from velmorrte._zolng._rfwg.gbindae import _XMainTask, _XTask, _XTaskConfig

from casechild import Report, RunCases

CYCLE_MS = 10
JOIN_LIMIT_MS = 5000      # only a hang reaches it
# The join of a failing task: far beyond the failure's handling, which waits up to 6 s
# for the other tasks to end, the joining one among them.
FAILING_JOIN_LIMIT_MS = 10000
WAIT_LIMIT_S = 5.0        # the same for the child's own events
RAW = bytes(range(256))   # every byte value
SLOW_QUEUE_WAIT_MS = 1000  # a queue wait bound far above a round trip
WAKE_LIMIT_S = 0.2        # a round trip above it waited for the bound, not for the push
ROUND_TRIPS = 5
LONG_PERIOD_MS = 2**40    # a pause between two cycles that only a wake ends
STOP_WAKE_LIMIT_S = 1.0   # a stop and join of a woken pause: far above their few ms


def Config(alias, bExtQueue=False, bBlocking=False, runFreqMS=CYCLE_MS, bSetUp=False):
    """An asynchronous task's configuration from the front end's factory."""
    cfg = _XTaskConfig._CreateAsyncTaskProfile(alias_=alias, runFreqMS_=runFreqMS)
    cfg.isSetupPhaseEnabled = bSetUp
    cfg.isExternalQueueEnabled, cfg.isExternalQueueBlocking = bExtQueue, bBlocking
    return cfg


class Receiver(_XTask):
    """Message-driven: its blocking external queue drives it; it keeps what it gets."""

    def __init__(self, alias, bBlocking=True):
        super().__init__(Config(alias, bExtQueue=True, bBlocking=bBlocking))
        self.labels = []

    def ProcessExternalMessage(self, xmsg_):
        self.labels.append(xmsg_.msgHeader.msgLabel)
        return EExecutionCmdID.CONTINUE


class Echo(_XTask):
    """Message-driven with a long queue wait bound: answers each message to its sender."""

    def __init__(self, alias="echo", bSetUp=False):
        super().__init__(Config(alias, bExtQueue=True, bBlocking=True, runFreqMS=SLOW_QUEUE_WAIT_MS, bSetUp=bSetUp))

    def ProcessExternalMessage(self, xmsg_):
        self.SendMessage(xmsg_.msgHeader.msgSender, xmsg_.msgHeader.msgLabel)
        return EExecutionCmdID.CONTINUE


class Pinger(Echo):
    """Times ROUND_TRIPS round trips to its peer, one after the other."""

    def __init__(self, peer):
        super().__init__("pinger", bSetUp=True)
        self.peer, self.sentAt, self.times, self.done = peer, 0.0, [], threading.Event()

    def Ping(self):
        self.sentAt = time.perf_counter()
        return self.SendMessage(self.peer, 2)

    def SetUpXTask(self, *args_):
        return EExecutionCmdID.CONTINUE if self.Ping() else EExecutionCmdID.ABORT

    def ProcessExternalMessage(self, xmsg_):
        self.times.append(time.perf_counter() - self.sentAt)
        if len(self.times) < ROUND_TRIPS:
            self.Ping()
            return EExecutionCmdID.CONTINUE
        self.done.set()
        return EExecutionCmdID.STOP


class Cyclic(_XTask):
    """Cycles until it is ended; its first cycle runs the given action on its thread."""

    def __init__(self, alias, action=None, **config):
        super().__init__(Config(alias, **config))
        self.action, self.cycles, self.ran = action, 0, threading.Event()

    def RunXTask(self, *args_):
        if self.cycles == 0 and self.action is not None:
            self.action(self)
        self.cycles += 1
        self.ran.set()
        return EExecutionCmdID.CONTINUE


class Polled(Receiver):
    """Cyclic with a non-blocking external queue, which it drains itself in its first
    cycle; keeps the answer of that trigger."""

    def __init__(self, alias):
        super().__init__(alias, bBlocking=False)
        self.ownTrigger, self.ran = None, threading.Event()

    def RunXTask(self, *args_):
        if self.ownTrigger is None:
            self.ownTrigger = self.TriggerExternalQueueProcessing()
            self.ran.set()
        return EExecutionCmdID.CONTINUE


def TakeError(main):
    """The code of the main task's current error, cleared on its own thread; None when
    it has none. Refusals the task met are reported as its current error."""
    err = main.currentError
    main.ClearCurrentError()
    return None if err is None else err.errorCode


def StoppedReceiver(main):
    rx = Receiver("stopped")
    rx.Start()
    rx.Stop()
    joined = rx.Join(JOIN_LIMIT_MS)
    Report("send-to-stopped", (joined, main.SendMessage(rx.taskUID, 2), TakeError(main)))


def ReplacedReceiver(main):
    """Each send looks its receiver up anew: one stopped after a send refuses the next, the
    one started in its place takes it, and the old id stays refused."""
    old = Receiver("replaced")
    old.Start()
    taken = main.SendMessage(old.taskUID, 2) > 0
    old.Stop()
    joined = old.Join(JOIN_LIMIT_MS)
    refused = (main.SendMessage(old.taskUID, 2), TakeError(main))
    new = Receiver("replacement")
    new.Start()
    takenByNew = main.SendMessage(new.taskUID, 2) > 0
    refusedAgain = (main.SendMessage(old.taskUID, 2), TakeError(main))
    new.Stop()
    joined = new.Join(JOIN_LIMIT_MS) and joined
    Report("send-to-replaced", (taken, joined, refused, takenByNew, refusedAgain, TakeError(main)))


def DetachDuringRun(main):
    task = Cyclic("detached")
    task.Start()
    task.ran.wait(WAIT_LIMIT_S)
    task.DetachFromFW()
    joined = task.Join(JOIN_LIMIT_MS)
    Report("detach-during-run", (task.isDetachedFromFW, task.isRunning, joined))
    Report("send-to-detached", (main.SendMessage(task.taskUID, 2), TakeError(main)))


def SendFromPlainThread(main):
    rx = Receiver("plain-rx")
    rx.Start()
    answers = []
    thread = threading.Thread(target=lambda: answers.append(main.SendMessage(rx.taskUID, 2)), name="plain")
    thread.start()
    thread.join(WAIT_LIMIT_S)
    rx.Stop()
    rx.Join(JOIN_LIMIT_MS)
    Report("send-from-plain-thread", (answers, rx.labels))


def TriggerFromAnotherTask(main):
    polled = Polled("polled")
    polled.Start()
    polled.ran.wait(WAIT_LIMIT_S)
    Report("trigger-from-another-task", (polled.TriggerExternalQueueProcessing(), TakeError(main)))
    Report("trigger-on-own-thread", polled.ownTrigger)
    polled.Stop()
    polled.Join(JOIN_LIMIT_MS)


def ClearAnotherTasksError(main):
    task = Cyclic("failing", action=lambda t: t.SetError("failing: the sensor did not answer"))
    task.Start()
    task.ran.wait(WAIT_LIMIT_S)
    Report("clear-another-tasks-error", (task.ClearCurrentError(), TakeError(main), task.isErrorFree))
    task.Stop()
    task.Join(JOIN_LIMIT_MS)


def SecondMainTask(main):
    Report("second-main-task", (_XMainTask().Start(), TakeError(main)))


def BytesAsTaskData(main):
    def keep(task):
        task.SetTaskOwnedData(RAW, bSerialize_=task.aliasName == "serialised")

    for alias in ("plain", "serialised"):
        task = Cyclic(alias, action=keep)
        task.Start()
        task.ran.wait(WAIT_LIMIT_S)
        task.Stop()
        task.Join(JOIN_LIMIT_MS)
        kept = task.GetTaskOwnedData(bDeserialize_=alias == "serialised")
        Report(f"bytes-as-{alias}-task-data", (type(kept).__name__, kept == RAW))


def ExceptionInRun(main):
    def fail(task):
        raise RuntimeError("the sensor caught fire")

    task = Cyclic("raising", action=fail)
    task.Start()  # False when the task failed before its start returned
    Report("exception-in-run", (task.Join(FAILING_JOIN_LIMIT_MS), task.isFailed))


def PushWakesReceiver(main):
    echo = Echo()
    echo.Start()
    pinger = Pinger(echo.taskUID)
    pinger.Start()
    pinger.done.wait(ROUND_TRIPS * 2 * SLOW_QUEUE_WAIT_MS / 1000 + WAIT_LIMIT_S)
    echo.Stop()
    joined = pinger.Join(JOIN_LIMIT_MS) and echo.Join(JOIN_LIMIT_MS)
    bWoken = max(pinger.times, default=WAKE_LIMIT_S) < WAKE_LIMIT_S
    Report("push-wakes-receiver", (joined, len(pinger.times), bWoken, TakeError(main)))


def StopEndsCyclePause(main):
    """A stop wakes a cyclic task out of its pause between two cycles, queued or not."""
    for kind, bExtQueue in (("queued", True), ("queue-less", False)):
        task = Cyclic(f"pausing-{kind}", bExtQueue=bExtQueue, runFreqMS=LONG_PERIOD_MS)
        task.Start()
        task.ran.wait(WAIT_LIMIT_S)
        t0 = time.perf_counter()
        task.Stop()
        joined = task.Join(JOIN_LIMIT_MS)
        Report(f"stop-ends-{kind}-pause", (joined, time.perf_counter() - t0 < STOP_WAKE_LIMIT_S, task.cycles))


# The raising task comes last: its failure fails the lifecycle and ends the framework.
CASES = (PushWakesReceiver, StoppedReceiver, ReplacedReceiver, DetachDuringRun, SendFromPlainThread, TriggerFromAnotherTask,
         ClearAnotherTasksError, SecondMainTask, BytesAsTaskData, StopEndsCyclePause, ExceptionInRun)


def ReportThreadsLeft():
    Report("threads-left", [t.name for t in threading.enumerate() if t is not threading.main_thread()])


def main():
    return RunCases(CASES, afterJoin=(ReportThreadsLeft,))


if __name__ == "__main__":
    sys.exit(main())
