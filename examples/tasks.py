"""Application tasks on the task objects: the framework starts from the main thread,
whose main task (no configuration: synchronous, one run cycle) starts a cyclic task with
set-up and tear-down that stops itself after a few cycles and a task with an external
queue that receives the main task's messages, joins them and prints a summary. Last it
starts a task whose run phase raises: a failed application task fails the lifecycle, so
the framework shuts down and its lifecycle result says it failed.

    python tasks.py

Exits with 0 when every task did what it shows, the failing one included, and so the
lifecycle failed."""

import sys
import threading

from velmorrte.api import EExecutionCmdID
from velmorrte._zolng._rfwg.gbindae import _XMainTask, _XTask, _XTaskConfig
from velmorfe import fwcontrol

CYCLES = 5            # the cyclic task's run cycles
CYCLE_MS = 20         # its run-phase period
MESSAGES = 3          # the main task's messages to the queue task
JOIN_S = 10.0         # the longest wait for each task
START_OPTIONS = "--log-level warning --fw-log-level warning --suppress-start-preamble --disable-log-highlighting"


def say(text_):
    # Flushed at once: the framework's end leaves no buffered output to flush.
    print(f"tasks: {text_}", flush=True)


def configured(**settings):
    cfg = _XTaskConfig()
    for name, value in settings.items():
        setattr(cfg, name, value)
    return cfg


class Counter(_XTask):
    """Counts its run cycles and stops itself after the last one."""

    def __init__(self):
        super().__init__(configured(isSetupPhaseEnabled=True, isTeardownPhaseEnabled=True, runPhaseFrequencyMS=CYCLE_MS))
        self.cycles, self.label = 0, None

    def SetUpXTask(self, label_):
        self.label = label_
        return EExecutionCmdID.CONTINUE

    def RunXTask(self):
        self.cycles += 1
        return EExecutionCmdID.CONTINUE if self.cycles < CYCLES else EExecutionCmdID.STOP

    def TearDownXTask(self):
        say(f"{self.label} tears down after {self.cycles} cycles")
        return EExecutionCmdID.STOP


class Inbox(_XTask):
    """Receives messages through its external queue until it has MESSAGES."""

    def __init__(self):
        super().__init__(configured(isExternalQueueEnabled=True, runPhaseFrequencyMS=CYCLE_MS))
        self.received = []

    def RunXTask(self):
        return EExecutionCmdID.CONTINUE if len(self.received) < MESSAGES else EExecutionCmdID.STOP

    def ProcessExternalMessage(self, xmsg_):
        self.received.append(int(xmsg_.msgHeader.msgLabel))
        return EExecutionCmdID.CONTINUE


class Broken(_XTask):
    """Fails in its run phase, once its start has answered."""

    def __init__(self):
        super().__init__()
        self.started = threading.Event()

    def RunXTask(self):
        self.started.wait(JOIN_S)
        raise RuntimeError("this task fails on purpose")


class Main(_XMainTask):
    """Starts the tasks, feeds the inbox, joins them and prints what each did; the
    broken task comes last, as its failure ends the framework."""

    shown = False  # whether every task did what the example shows

    def RunXTask(self):
        counter, inbox = Counter(), Inbox()
        for task, args in ((counter, ("counter",)), (inbox, ())):
            Start(task, *args)
        for label in range(MESSAGES):
            self.SendMessage(inbox.taskUID, msgLabelID_=label + 2)
        for task in (counter, inbox):
            task.Join(JOIN_S)
        say(f"counter ran {counter.cycles} cycles, done: {counter.isDone}")
        say(f"inbox received labels {inbox.received}, done: {inbox.isDone}")
        broken = Broken()
        Start(broken)
        broken.started.set()
        broken.Join(JOIN_S)
        say(f"broken failed: {broken.isFailed}")
        self.shown = counter.cycles == CYCLES and counter.isDone and inbox.isDone and broken.isFailed \
            and inbox.received == [label + 2 for label in range(MESSAGES)]
        return EExecutionCmdID.STOP


def Start(task_, *args_):
    if not task_.Start(*args_):
        say(f"{type(task_).__name__} did not start")


def main():
    if not fwcontrol.StartVmoFW(START_OPTIONS):
        say("the framework did not start")
        return 1
    main_task = Main()  # synchronous: its start warns that the main thread keeps its name (docs/guide.md)
    main_task.Start()  # synchronous: runs here, to its end
    fwcontrol.StopVmoFW()
    ok = bool(fwcontrol.JoinVmoFW())
    print(f"tasks: lifecycle {'free of failures' if ok else 'failed'}", flush=True)
    return 0 if main_task.shown and not ok else 1


if __name__ == "__main__":
    sys.exit(main())
