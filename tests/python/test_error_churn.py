"""Errors a task records and lets go of cost nothing once released. The log manager kept
every error entry it made for the rest of the run: one task recording and clearing
errors grew 344 bytes an error, short tasks recording one 380 bytes a task and 2 KB a
task when they ended holding it (the entry kept its ended task's memory too), and an
error held back behind the task's current one, shown as its composed text only, kept
its entry and packet, 1.25 KB an error.

Each way runs in its own fresh interpreter (the framework's start is the process's), all
ways side by side: a tenth of its errors to warm up, then two halves, of which the
second must not grow. A short task costs about half a millisecond on an idle core and
several on a loaded machine, so the short tasks record fewer errors than one task does:
enough that the old growth (0.5 MiB and 3 MiB over a half) stands well above the bound."""
import pytest

from scriptruns import Results, RunScriptTogether

CHILD = "tests/python/errorchurn_child.py"
IN_ONE_TASK = 40000
SHORT_TASKS = 3000
# Growth over a second half, at most: while every entry was kept it was 6.7 and 25 MiB
# for the ways in one task and 0.5 and 3 MiB for the short tasks. Now it is 130 KB at
# most alone, and up to 520 KB was seen for a way in one task within a full test run on a
# loaded machine, whose 44,000 printed lines wait on a pipe read late.
IN_ONE_TASK_LIMIT_KB = 2048
SHORT_TASKS_LIMIT_KB = 320
WAYS = [
    pytest.param("set-and-clear-in-one-task", IN_ONE_TASK, IN_ONE_TASK_LIMIT_KB, id="set-and-clear-in-one-task"),
    pytest.param("log-error-in-one-task", IN_ONE_TASK, IN_ONE_TASK_LIMIT_KB, id="log-error-in-one-task"),
    pytest.param("short-tasks-clearing", SHORT_TASKS, SHORT_TASKS_LIMIT_KB, id="short-tasks-clearing"),
    pytest.param("short-tasks-ending-holding", SHORT_TASKS, SHORT_TASKS_LIMIT_KB, id="short-tasks-ending-holding"),
]
# Only a hang reaches it: a way takes 1 to 3 s beside the others on a loaded machine.
RUN_LIMIT_S = 120


@pytest.fixture(scope="module")
def churns():
    """way -> the results of its run."""
    args = [(p.values[0], str(p.values[1])) for p in WAYS]
    done = RunScriptTogether(CHILD, args, RUN_LIMIT_S)
    return {a[0]: Results(run) for a, run in zip(args, done)}


@pytest.mark.parametrize("way, errors, limit_kb", WAYS)
def test_released_errors_keep_memory_flat(churns, way, errors, limit_kb):
    run = churns[way]
    assert run["rc"] == 0 and run["lifecycle-free-of-failures"], run["output"]
    assert run["second-half-kb"] < limit_kb, run["output"]
