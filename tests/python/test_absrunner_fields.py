"""A runnable's declared fields as the runtime reads and writes them from C++: at their
place while the instance's class keeps the runnable's own slot, through the attribute
while a class gives the name another meaning (also when the class changes after the
runtime's first read) or has an attribute hook of its own; and the connection counted
on by its own class's hook."""
import pytest

import rblpeers
from rblpeers import runnable_class


def shadow_task_field(cls):
    """Gives cls the driving task's field as a property over the instance's dict."""
    cls._AbsRunnable__ft = property(lambda self: self.__dict__.get("ft"),
                                    lambda self, value: self.__dict__.__setitem__("ft", value))


def answer_task_field_by_hook(cls):
    """Gives cls an attribute hook that answers the driving task's field from the instance's dict."""
    def __getattribute__(self, name):
        if name == "_AbsRunnable__ft":
            return object.__getattribute__(self, "__dict__").get("ft")
        return object.__getattribute__(self, name)
    cls.__getattribute__ = __getattribute__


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


def test_task_field_read_through_an_attribute_hook_added_later():
    cls = runnable_class("RunExecutable", name="Run")
    rbl, task = rblpeers.bound(cls)
    assert rbl._dTask is task
    answer_task_field_by_hook(cls)
    other = object()
    rbl.__dict__["ft"] = other
    assert rbl._dTask is other and rbl._AbsRunnable__ft is other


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
