"""The start of an asynchronous application task answers whether the task started, not
whether it has failed by the time the answer is read: one run of failedstarts_child.py
in a fresh interpreter starts tasks whose phase fails at once, many times each."""
import pytest

from scriptruns import Results, RunScript

STARTS = 200  # as the child starts each kind


@pytest.fixture(scope="module")
def starts():
    """name -> (starts answered True, answered False, tasks that ended failed)."""
    return Results(RunScript("tests/python/failedstarts_child.py"))


@pytest.mark.parametrize("name, expected", [
    pytest.param("run-fails-without-queue", (STARTS, 0, STARTS), id="run-fails-without-queue"),
    pytest.param("set-up-fails-without-queue", (STARTS, 0, STARTS), id="set-up-fails-without-queue"),
    # A failed application task fails no lifecycle.
    pytest.param("lifecycle-free-of-failures", True, id="lifecycle"),
    pytest.param("rc", 0, id="exit-code"),
])
def test_every_start_of_a_failing_task_answers_alike(starts, name, expected):
    assert starts.get(name) == expected, starts["output"]
