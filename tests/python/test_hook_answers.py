"""A message hook's answer has the same effect whichever way the executor runs the hook:
in one step on the batch's record for a plain driving task, or its layered way for a
driving task object of another class. One run of hookanswers_child.py in a fresh
interpreter checks every case."""
import pytest

from scriptruns import Results, RunScript

IN_HOOK = "eXTaskProcExtMsg"  # the driving task's execution phase while the hook runs


@pytest.fixture(scope="module")
def answers():
    """name -> result of every line the child printed; the run's exit code under 'rc'."""
    return Results(RunScript("tests/python/hookanswers_child.py"))


@pytest.mark.parametrize("answer, labels, ended", [
    pytest.param("continue", [2, 3, 4], False, id="continue-takes-every-message"),
    pytest.param("stop", [2], True, id="stop-ends-the-task"),
    pytest.param("true", [2, 3, 4], False, id="true-continues"),
    pytest.param("false", [2], True, id="false-stops"),
])
@pytest.mark.parametrize("kind", ["plain", "layered"])
def test_hook_answer_has_the_same_effect_on_either_way(answers, answer, labels, ended, kind):
    assert answers[f"{answer}-{kind}"] == (labels, [IN_HOOK] * len(labels), ended)


def test_run_ends_free_of_failures(answers):
    assert answers["lifecycle-free-of-failures"] is True and answers["rc"] == 0
