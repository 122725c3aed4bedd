"""Task control and task state from the application's side, on a started framework.

    python task_control.py

Two cyclic tasks run until the application's main thread ends them: the first with a
stop (its tear-down still runs), the second with a cancel; each join waits under a
time limit. Then a task keeps data of its own, once as it is and once serialised,
and sets an error on its own thread; the application reads both after the task
ended. Exits with 0 when every task ended as asked and the lifecycle ended free of
failures."""

import sys
import threading
import time

from velmorrte.api import EExecutionCmdID
from velmorrte._zolng._rfwg.gbindae import _XTask, _XTaskConfig
from velmorfe import fwcontrol

CYCLE_MS = 10             # the cyclic tasks' run-phase period
LET_RUN_S = 0.1           # how long the cyclic tasks run before they are ended
JOIN_LIMIT_MS = 5000      # only a hang reaches it
START_OPTIONS = "--log-level warning --fw-log-level warning --suppress-start-preamble --disable-log-highlighting"


def Config(alias, **settings):
    cfg = _XTaskConfig()
    cfg.aliasName = alias
    for name, value in settings.items():
        setattr(cfg, name, value)
    return cfg


class Cyclic(_XTask):
    """Counts its cycles until it is ended; records whether its tear-down ran."""

    def __init__(self, alias):
        super().__init__(Config(alias, runPhaseFrequencyMS=CYCLE_MS, isTeardownPhaseEnabled=True))
        self.cycles, self.tornDown = 0, False

    def RunXTask(self, *args_):
        self.cycles += 1
        return EExecutionCmdID.CONTINUE

    def TearDownXTask(self):
        self.tornDown = True
        return EExecutionCmdID.STOP


class Keeper(_XTask):
    """Keeps data of its own and reports an error in its first cycle, on its own
    thread, then cycles on until it is stopped."""

    def __init__(self, alias, data, bSerialize):
        super().__init__(Config(alias, runPhaseFrequencyMS=CYCLE_MS))
        self.data, self.bSerialize, self.kept = data, bSerialize, threading.Event()

    def RunXTask(self, *args_):
        if self.isFirstRunPhaseIteration:
            self.SetTaskOwnedData(self.data, bSerialize_=self.bSerialize)
            self.SetError(f"{self.aliasName}: the sensor did not answer")
            self.kept.set()
        return EExecutionCmdID.CONTINUE


def EndCyclic(alias, end):
    task = Cyclic(alias)
    task.Start()
    time.sleep(LET_RUN_S)
    end(task)
    joined = task.Join(JOIN_LIMIT_MS)
    state = "done" if task.isDone else "canceled" if task.isCanceled else "other"
    print(f"task_control: {alias} joined: {joined}, {state}, ran cycles: {task.cycles > 0}, torn down: {task.tornDown}")
    return joined


def KeepData(alias, data, bSerialize):
    task = Keeper(alias, data, bSerialize)
    ok = task.Start() and task.kept.wait(JOIN_LIMIT_MS / 1000)
    # The current error lives as long as the task: read it while the task runs.
    err = task.currentError
    print(f"task_control: {alias} error free: {task.isErrorFree}, error: {err.message if err is not None else None}")
    ok = task.Stop() and task.Join(JOIN_LIMIT_MS) and ok
    kept = task.GetTaskOwnedData(bDeserialize_=bSerialize)
    print(f"task_control: {alias} kept {kept!r} after its end, the same: {kept == data}")
    return ok and kept == data and err is not None


def main():
    if not fwcontrol.StartVmoFW(START_OPTIONS):
        print("task_control: the framework did not start")
        return 1
    ok = EndCyclic("stopped", lambda t: t.Stop())
    ok = EndCyclic("canceled", lambda t: t.Cancel()) and ok
    ok = KeepData("plain", {"readings": [3, 5, 8]}, False) and ok
    ok = KeepData("serialised", {"unit": "mm", "scale": 0.5}, True) and ok

    fwcontrol.StopVmoFW()
    done = bool(fwcontrol.JoinVmoFW())
    print(f"task_control: lifecycle {'free of failures' if done else 'failed'}", flush=True)
    return 0 if ok and done else 1


if __name__ == "__main__":
    sys.exit(main())
