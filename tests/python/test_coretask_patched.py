"""A task of the framework's own class whose class was changed in place: the runnable's
questions about its task, answered in C++ for that class, follow the change as Python's
attribute reading of the task would."""
import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.coretask import _CoreTask

from test_coretask import Rbl, new_task


class Ceasing:
    _isNone = False


def patched_property(value):
    return property(lambda self: value)


def getattribute_ceasing(self, name):
    return Ceasing() if name == "ceaseTLBState" else object.__getattribute__(self, name)


@pytest.fixture
def bound():
    """A runnable bound to a new, not started task of the framework's own class."""
    rbl = Rbl()
    task = new_task(rbl)
    yield rbl, task
    task._CleanUp()


@pytest.mark.parametrize(
    "name, value",
    [
        pytest.param("ceaseTLBState", patched_property(Ceasing()), id="property"),
        pytest.param("__getattribute__", getattribute_ceasing, id="getattribute"),
    ],
)
def test_cease_mode_follows_a_patched_class(bound, monkeypatch, name, value):
    rbl, task = bound
    assert not rbl._isInLcCeaseMode
    monkeypatch.setattr(_CoreTask, name, value)
    assert not task.ceaseTLBState._isNone
    assert rbl._isInLcCeaseMode
    monkeypatch.undo()
    assert not rbl._isInLcCeaseMode


def test_run_count_follows_a_patched_method(bound, monkeypatch):
    rbl, task = bound
    calls = []
    monkeypatch.setattr(_CoreTask, "_IncEuRNumber", lambda self: calls.append(self))
    rbl._IncEuRNumber()
    assert calls == [task]
