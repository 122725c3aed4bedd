"""The start of an asynchronous application task answers whether the task started, not
whether it has failed by the time the answer is read. The task's failure ends the
framework, so each fresh interpreter starts one failing task (failedstarts_child.py)
and several run side by side; the task manager's own test repeats the race in one
process many times."""
import pytest

from scriptruns import Results, RunScriptTogether

KINDS = ("run-fails-without-queue", "set-up-fails-without-queue")
RUNS_PER_KIND = 3  # side by side, so each start races its task's failure under load

# What every run prints: the start answers True, the task ends failed, and its failure
# fails the lifecycle; the interpreter then exits cleanly.
EXPECTED = {"started": True, "joined": True, "failed": True, "lifecycle-free-of-failures": False, "rc": 0}


@pytest.fixture(scope="module")
def runs():
    """(kind, name -> result) of every run."""
    argsList = [(kind,) for kind in KINDS for _ in range(RUNS_PER_KIND)]
    done = RunScriptTogether("tests/python/failedstarts_child.py", argsList)
    return [(args[0], Results(run)) for args, run in zip(argsList, done)]


@pytest.mark.parametrize("kind", KINDS)
def test_every_start_of_a_failing_task_answers_that_it_started(runs, kind):
    for ran, results in runs:
        if ran == kind:
            assert {name: results.get(name) for name in EXPECTED} == EXPECTED, results["output"]
