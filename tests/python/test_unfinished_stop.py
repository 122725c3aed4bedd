"""A final stop that has to leave a task running does not claim success: the task's phase
outlasts the stop's bound, so the join answers False and the result reads FAILED with the
task named, and the process still exits once the phase has ended."""
import pytest

from scriptruns import Results, RunScript

INCONSISTENT = "Inconsistent lifecycle result"


@pytest.fixture(scope="module")
def run():
    return Results(RunScript("tests/python/unfinishedstop_child.py"))


def FailureLines(out_):
    """The lines of the printed lifecycle result from its heading on."""
    lines = out_.splitlines()
    start = next(i for i, line in enumerate(lines) if "Lifecycle result:" in line)
    return lines[start:]


def test_the_task_was_in_its_phase_when_the_framework_stopped(run):
    assert [run.get(n) for n in ("started", "entered")] == [True, True], run["output"]


def test_the_join_answers_false_and_exits(run):
    assert run.get("join") is False, run["output"]
    assert run["rc"] == 0, run["output"]


def test_the_result_is_a_failure_that_names_the_task(run):
    lines = FailureLines(run["output"])
    assert "Lifecycle result: FAILED" in lines[0], run["output"]
    cause = [line for line in lines if "left without clean-up" in line]
    assert cause and run["task-name"] in cause[0], run["output"]
    assert INCONSISTENT not in run["output"], run["output"]
