"""A runnable's declared fields as the runtime reads and writes them from C++: at their
place while the instance's class keeps the runnable's own slot, through the attribute
while a class gives the name another meaning (also when the class changes after the
runtime's first read), and the connection counted on by its own class's hook."""
import pytest

import rblpeers
from rblpeers import runnable_class


def shadow_task_field(cls):
    """Gives cls the driving task's field as a property over the instance's dict."""
    cls._AbsRunnable__ft = property(lambda self: self.__dict__.get("ft"),
                                    lambda self, value: self.__dict__.__setitem__("ft", value))


@pytest.mark.parametrize("when", [
    pytest.param("never", id="declared-slot"),
    pytest.param("before", id="shadowed-from-the-start"),
    pytest.param("after", id="shadowed-after-first-read"),
])
def test_task_field_read_as_the_class_resolves_it(when):
    cls = runnable_class("RunExecutable", name="Run")
    if when == "before":
        shadow_task_field(cls)
    rbl, task = rblpeers.bound(cls)
    assert rbl._dTask is task and rbl._AbsRunnable__ft is task
    if when == "after":
        shadow_task_field(cls)
    other = object()
    if when == "never":
        rbl._AbsRunnable__ft = other
    else:
        rbl.__dict__["ft"] = other
    assert rbl._dTask is other


class CountedConn:
    """A connection double that counts the runs counted on it."""

    def __init__(self):
        self.runs = 0

    def _IncEuRNumber(self):
        self.runs += 1


def test_run_counted_on_a_double_connection():
    rbl, task = rblpeers.bound(runnable_class("RunExecutable", name="Run"))
    conn = CountedConn()
    rbl._AbsRunnable__utc = conn
    rbl._IncEuRNumber()
    rbl._IncEuRNumber()
    assert task.xrNumber == 2 and conn.runs == 2
