"""A message-driven task object of the runtime's class sleeps until a push or a wake,
whatever its poll period: a stop ends it at once while it waits on its emptied queue and
when its own hook asks for it. One run of msgstop_child.py in a fresh interpreter."""
import pytest

from scriptruns import Results, RunScript


@pytest.fixture(scope="module")
def stops():
    return Results(RunScript("tests/python/msgstop_child.py"))


@pytest.mark.parametrize("name, expected", [
    # (joined, joined within a second, labels handled)
    pytest.param("stop-while-waiting", (True, True, [3]), id="stopped-while-waiting-on-an-empty-queue"),
    pytest.param("stop-from-hook", (True, True, [4]), id="stopped-from-its-own-hook"),
    pytest.param("lifecycle-free-of-failures", True, id="lifecycle"),
    pytest.param("rc", 0, id="exit-code"),
])
def test_a_stop_ends_a_message_driven_task_at_once(stops, name, expected):
    assert stops.get(name) == expected, stops["output"]
