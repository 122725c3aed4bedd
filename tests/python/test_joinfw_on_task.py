"""A join of the framework asked on an application task's own thread is refused at once,
whatever drives the task: one run of joinfw_child.py in a fresh interpreter, with a
watchdog, asks it from a task of each kind; the framework's own join afterwards still
ends it free of failures."""
import pytest

from scriptruns import Results, RunScript


@pytest.fixture(scope="module")
def joins():
    """name -> (the join's answer, whether it came at once)."""
    return Results(RunScript("tests/python/joinfw_child.py"))


@pytest.mark.parametrize("name, expected", [
    pytest.param("without-queue", (False, True), id="without-queue"),
    pytest.param("with-external-queue", (False, True), id="with-external-queue"),
    pytest.param("synchronous", (False, True), id="synchronous"),
    pytest.param("lifecycle-free-of-failures", True, id="lifecycle"),
    pytest.param("rc", 0, id="exit-code"),
])
def test_the_join_is_refused_on_the_tasks_own_thread(joins, name, expected):
    assert joins.get(name) == expected, joins["output"]
