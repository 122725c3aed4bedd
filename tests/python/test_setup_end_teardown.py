"""A task that ends during its set-up tears down what the set-up made, whatever its kind:
with or without an external queue, cyclic or message-driven, a callback task too; the
cases run one after another in one framework run (setupends_child.py)."""
import pytest

from scriptruns import Results, RunScript

KINDS = ["cyclic", "cyclic-queued", "message-driven", "callback-messaging"]
# How the set-up ends -> what the task answers once joined.
WAYS = {"answers-stop": "isDone", "answers-cancel": "isCanceled", "stopped-outside": "isDone", "canceled-outside": "isCanceled"}


@pytest.fixture(scope="module")
def run():
    res = Results(RunScript("tests/python/setupends_child.py"))
    assert res["rc"] == 0 and res.get("lifecycle") is True, res["output"]
    return res


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("way", list(WAYS))
def test_a_task_ended_during_its_set_up_runs_its_tear_down(run, kind, way):
    assert run.get(f"{kind}-{way}") == (True, WAYS[way]), run["output"]
