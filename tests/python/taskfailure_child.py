"""One framework run around an application task that fails, in the way the first
argument names, printing "name: value" lines for test_taskfailure_run.py to check. Run
in a fresh interpreter: the framework's start freezes the configuration.

    python taskfailure_child.py join with-queue|without-queue LIMIT_MS|none main|other
        A task raises in its run phase and is joined, with or without a limit, by the
        main task or by another application task: the join's answer, its duration and
        what the task read right after it.
    python taskfailure_child.py start-after with-queue|without-queue exception|fatal-error
        Tasks built before a task's failure fails the lifecycle are started after it:
        whether each start was refused and whether its phases ran.
    python taskfailure_child.py two-fatal queue-first|queue-last
        Two tasks, one with an external queue and one without, set a fatal error about
        1 ms apart: each task's end state."""

import sys
import threading
import time

from velmorrte.api import EExecutionCmdID
from velmorrte._zolng._rfwg.gbindae import _XMainTask, _XTask, _XTaskConfig
from velmorfe import fwapi, fwcontrol

START_OPTIONS = "--log-level fatal --fw-log-level fatal"  # the failure's reports are expected
FATAL_CODE = 7             # the application's own code of its fatal error
JOINER_LIMIT_MS = 20000    # the other joiner's own join, by the main task: only a hang reaches it
FAILED_LIMIT_S = 10        # the lifecycle reads failed long before; only a hang reaches it
POLL_S = 0.01
FATAL_APART_S = 0.001      # between the two tasks' fatal errors
RAISE_DELAY_S = 0.3        # lets the join begin before the failure


def Config(bQueue_):
    cfg = _XTaskConfig()
    cfg.isExternalQueueEnabled = bQueue_
    return cfg


class Raising(_XTask):
    """Raises in its run phase a little after its joiner is about to join it."""

    def __init__(self, bQueue_):
        super().__init__(Config(bQueue_))
        self.joining = threading.Event()

    def RunXTask(self, *args_):
        if self.joining.wait(FAILED_LIMIT_S):
            time.sleep(RAISE_DELAY_S)
        raise RuntimeError("RunXTask fails on purpose")


class Joiner(_XTask):
    """Joins a task in its run phase and keeps what the join answered."""

    def __init__(self, task_, limitMS_):
        super().__init__(Config(False))
        self.task, self.limitMS, self.result = task_, limitMS_, None

    def RunXTask(self, *args_):
        self.result = TimedJoin(self.task, self.limitMS)
        return EExecutionCmdID.STOP


def TimedJoin(task_, limitMS_):
    """(answer, seconds, isFailed, isDone) of a join of task_, read right after it."""
    task_.joining.set()
    t0 = time.monotonic()
    answer = task_.Join() if limitMS_ is None else task_.Join(limitMS_)
    return (bool(answer), round(time.monotonic() - t0, 2), bool(task_.isFailed), bool(task_.isDone))


class JoinMain(_XMainTask):
    def __init__(self, bQueue_, limitMS_, joiner_):
        super().__init__()
        self.bQueue, self.limitMS, self.joiner, self.result = bQueue_, limitMS_, joiner_, None

    def RunXTask(self, *args_):
        failing = Raising(self.bQueue)
        self.tasks = [failing]
        if self.joiner == "main":
            failing.Start()
            self.result = TimedJoin(failing, self.limitMS)
            return EExecutionCmdID.STOP
        joiner = Joiner(failing, self.limitMS)
        failing.Start()
        joiner.Start()
        joiner.Join(JOINER_LIMIT_MS)
        self.result = joiner.result
        return EExecutionCmdID.STOP


class Recording(_XTask):
    """Records whether its run phase ran."""

    def __init__(self, bQueue_):
        super().__init__(Config(bQueue_))
        self.ran = []

    def RunXTask(self, *args_):
        self.ran.append("RunXTask")
        return EExecutionCmdID.STOP


class FailingHow(_XTask):
    """Fails in its run phase by raising or by setting a fatal error."""

    def __init__(self, how_):
        super().__init__(Config(False))
        self.how = how_

    def RunXTask(self, *args_):
        if self.how == "exception":
            raise RuntimeError("RunXTask fails on purpose")
        self.SetFatalErrorEC("RunXTask fails on purpose", FATAL_CODE)
        return EExecutionCmdID.CONTINUE


def AwaitLcFailed():
    """Whether the lifecycle read failed within the limit."""
    deadline = time.monotonic() + FAILED_LIMIT_S
    while fwapi.IsLcFailureFree():
        if time.monotonic() > deadline:
            return False
        time.sleep(POLL_S)
    return True


class StartAfterMain(_XMainTask):
    def __init__(self, bQueue_, how_):
        super().__init__()
        self.bQueue, self.how, self.result = bQueue_, how_, None

    def RunXTask(self, *args_):
        early = Recording(self.bQueue)        # built before the failure
        failing = FailingHow(self.how)
        failing.Start()
        failed = AwaitLcFailed()
        late = Recording(self.bQueue)         # built after it
        starts = (bool(early.Start()), bool(late.Start()))
        time.sleep(0.2)                       # a start let through runs its phases by then
        self.result = (failed, starts, early.ran, late.ran)
        return EExecutionCmdID.STOP


class FatalOnSignal(_XTask):
    """Sets a fatal error in its run phase once the event is set, then goes on."""

    def __init__(self, bQueue_, go_, delayS_):
        super().__init__(Config(bQueue_))
        self.go, self.delayS = go_, delayS_

    def RunXTask(self, *args_):
        if self.go.wait(FAILED_LIMIT_S):
            time.sleep(self.delayS)
            self.SetFatalErrorEC(f"{self.taskName} fails on purpose", FATAL_CODE)
        return EExecutionCmdID.CONTINUE


class TwoFatalMain(_XMainTask):
    def __init__(self, bQueueFirst_):
        super().__init__()
        self.bQueueFirst, self.result = bQueueFirst_, None

    def RunXTask(self, *args_):
        go = threading.Event()
        tasks = [FatalOnSignal(self.bQueueFirst, go, 0.0), FatalOnSignal(not self.bQueueFirst, go, FATAL_APART_S)]
        for task in tasks:
            task.Start()
        go.set()
        for task in tasks:
            task.Join(JOINER_LIMIT_MS)
        self.tasks = tasks
        return EExecutionCmdID.STOP


def MakeMain(args_):
    kind, rest = args_[0], args_[1:]
    if kind == "join":
        return JoinMain(rest[0] == "with-queue", None if rest[1] == "none" else int(rest[1]), rest[2])
    if kind == "start-after":
        return StartAfterMain(rest[0] == "with-queue", rest[1])
    return TwoFatalMain(rest[0] == "queue-first")


def main(args_):
    if not fwcontrol.StartVmoFW(START_OPTIONS):
        print("started: False", flush=True)
        return 1
    main_task = MakeMain(args_)
    main_task.Start()  # synchronous: runs here, to its end
    print(f"result: {main_task.result!r}", flush=True)
    fwcontrol.StopVmoFW()
    fwcontrol.JoinVmoFW()
    # Read once the framework has ended: a task reads its end state, whatever it read before.
    print(f"ends: {[(bool(t.isFailed), bool(t.isDone)) for t in getattr(main_task, 'tasks', [])]!r}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
