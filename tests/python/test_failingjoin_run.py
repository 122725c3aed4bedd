"""A join of an application task that fails at once, from the main task, while the
failure shuts the framework down: the join answers that the task ended, every time.
Runs of failingjoin_child.py in fresh interpreters, side by side; before the task's end
was awaited, about one run in three answered False."""
import pytest

from scriptruns import Results, RunScriptTogether

RUNS_PER_PHASE = 4  # enough for an answer that depends on the interleaving to show it


@pytest.fixture(scope="module")
def runs():
    """phase -> the results of its runs."""
    phases = ["RunXTask", "ProcessExternalMessage"]
    done = RunScriptTogether("tests/python/failingjoin_child.py", [(p,) for p in phases for _ in range(RUNS_PER_PHASE)])
    return {p: [Results(d) for d in done[i * RUNS_PER_PHASE:(i + 1) * RUNS_PER_PHASE]] for i, p in enumerate(phases)}


@pytest.mark.parametrize("phase", ["RunXTask", "ProcessExternalMessage"])
def test_the_join_of_a_failing_task_answers_it_ended(runs, phase):
    for result in runs[phase]:
        assert (result.get("join"), result.get("rc")) == ((True, True), 0), result["output"][-3000:]
