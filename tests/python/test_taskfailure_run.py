"""What a task's failure leaves behind, seen by the application: the join of the failing
task answers soon, and the task reads failed; tasks built before the failure are refused
a start after it, as tasks built after it are; a task whose fatal error the lifecycle
holds ends failed. Each case runs taskfailure_child.py in a fresh interpreter, all side
by side under the runs' time limit. Before the mends a join waited out the failure
handling's 6 s wait (with a 5 s limit it answered False, and the task read neither
failed nor done), a queue-less task built before the failure ran, and a task stopping
on a request when it set its fatal error ended done."""
import pytest

from scriptruns import Results, RunScriptTogether

# The failure handling waits up to 6 s for the joiner; an answer within this bound came
# from the task's failed state, with room for a loaded machine.
JOIN_ANSWER_LIMIT_S = 3.0
TWO_FATAL_RUNS = 4  # per order: the end state depended on how the two failures interleaved

JOINS = [
    pytest.param(queue, limit, joiner, id=f"{queue}-limit-{limit}-by-{joiner}")
    for queue in ("with-queue", "without-queue")
    for limit in ("5000", "none")
    for joiner in ("main", "other")
]
START_AFTER = [(queue, how) for queue in ("with-queue", "without-queue") for how in ("exception", "fatal-error")]
TWO_FATAL = ["queue-first", "queue-last"]


@pytest.fixture(scope="module")
def runs():
    """args -> the results of its runs."""
    argsList = [("join", *p.values) for p in JOINS] + [("start-after", *c) for c in START_AFTER]
    argsList += [("two-fatal", order) for order in TWO_FATAL for _ in range(TWO_FATAL_RUNS)]
    done = RunScriptTogether("tests/python/taskfailure_child.py", argsList)
    results = {}
    for args, run in zip(argsList, done):
        results.setdefault(args, []).append(Results(run))
    return results


@pytest.mark.parametrize("queue, limit, joiner", JOINS)
def test_the_join_of_a_failing_task_answers_soon_and_it_reads_failed(runs, queue, limit, joiner):
    (results,) = runs[("join", queue, limit, joiner)]
    assert results.get("rc") == 0, results["output"][-3000:]
    answer, seconds, failed, done = results["result"]
    assert (answer, failed, done) == (True, True, False), results["output"][-3000:]
    assert seconds < JOIN_ANSWER_LIMIT_S
    assert results.get("ends") == [(True, False)]  # and it ends failed


@pytest.mark.parametrize("queue, how", START_AFTER)
def test_tasks_built_before_the_failure_are_refused_like_those_built_after(runs, queue, how):
    (results,) = runs[("start-after", queue, how)]
    # lifecycle failed; starts of the tasks built before and after; what each ran
    assert (results.get("result"), results.get("rc")) == ((True, (False, False), [], []), 0), results["output"][-3000:]


@pytest.mark.parametrize("order", TWO_FATAL)
def test_each_task_whose_fatal_error_is_held_ends_failed(runs, order):
    for results in runs[("two-fatal", order)]:
        assert (results.get("ends"), results.get("rc")) == ([(True, False), (True, False)], 0), results["output"][-3000:]
