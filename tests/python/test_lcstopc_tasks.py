"""A coordinated shutdown of real framework tasks: each _CoreTask's runnable ends its run in
cease mode when the task is stopped, and the shutdown coordinator runs the three gates
on a thread playing the guard. The lifecycle is a delegate double that reports itself
operable."""
import threading
import time

import pytest

from lcpeers import Guard, monitor  # noqa: F401  (monitor: a fixture)
from test_coretask import WAIT_S, Quiet, new_task, started

NUM_TASKS = 4
# Each block's gate is open within one cease cycle (20 ms) plus the coordinator's 20 ms
# pause; a gate that used up its time-out (200 ms for a framework task) would show.
PER_BLOCK_S = 0.04
NO_TIME_OUT_S = 3 * NUM_TASKS * 0.2
STUCK_S = 0.3


class Ceasing(Quiet):
    """A cyclic runnable that counts its teardowns; its run hook can be held up."""

    def __init__(self, hold=None):
        self.teardowns, self.hold = 0, hold
        super().__init__(freqMS=5)

    def _RunExecutable(self):
        if self.hold is not None:
            self.hold.wait(WAIT_S)
        return True

    def _TearDownExecutable(self):
        self.teardowns += 1
        return True


@pytest.fixture
def tasks():
    made = []
    yield made
    for task in made:
        if task.dHThrd is not None and task.dHThrd.is_alive():
            task.StopTask(bCancel_=True)
            task.dHThrd.join(WAIT_S)
        task.CleanUp()


def start(tasks, rbl):
    tasks.append(started(new_task(rbl)))
    return tasks[-1]


def shut_down(mon, tasks):
    """Enables the coordinated shutdown, stops every task and runs the gates; the time
    the gates took."""
    mon._EnableCoordinatedShutdown()
    guard = Guard(mon)
    begin = time.monotonic()
    guard.start()
    for task in tasks:
        assert task.StopTask() is True
    assert guard.finish()
    took = time.monotonic() - begin
    for task in tasks:
        task.dHThrd.join(WAIT_S)
        assert not task.dHThrd.is_alive()
    return took


def test_every_task_tears_down_at_the_pre_shutdown_gate_and_ends_deceased(monitor, tasks):
    rbls = [Ceasing() for _ in range(NUM_TASKS)]
    for rbl in rbls:
        start(tasks, rbl)
    took = shut_down(monitor, tasks)
    assert [rbl.teardowns for rbl in rbls] == [1] * NUM_TASKS
    assert all(task.lcCeaseTLB is not None and task.lcCeaseTLB._isDeceased for task in tasks)
    assert monitor._isCsdsPreShutdownGateOpened and monitor._isCsdsShutdownGateOpened
    assert not monitor._isCsdsRunning
    assert took < NO_TIME_OUT_S


def test_task_that_ended_without_a_cease_block_costs_nothing(monitor, tasks):
    ended = start(tasks, Ceasing(hold=None))
    ended.StopTask()
    ended.dHThrd.join(WAIT_S)  # ended before the shutdown: it never gets a cease block
    assert ended.lcCeaseTLB is None
    rbl = Ceasing()
    start(tasks, rbl)
    took = shut_down(monitor, tasks[1:])
    assert rbl.teardowns == 1 and tasks[1].lcCeaseTLB._isDeceased
    assert took < 3 * PER_BLOCK_S * 10  # far below the wait's 11 s bound


def test_task_stuck_in_its_run_delays_only_the_wait(monitor, tasks):
    hold = threading.Event()
    stuck = Ceasing(hold=hold)
    start(tasks, stuck)
    other = Ceasing()
    start(tasks, other)
    release = threading.Timer(STUCK_S, hold.set)
    begin = time.monotonic()
    release.start()
    shut_down(monitor, tasks)
    release.join(WAIT_S)
    assert time.monotonic() - begin >= STUCK_S
    assert stuck.teardowns == 1 and other.teardowns == 1
    assert all(task.lcCeaseTLB._isDeceased for task in tasks)
