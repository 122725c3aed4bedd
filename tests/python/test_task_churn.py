"""Tasks created, started, ended and dropped leave nothing behind. A callback task's
configuration named the callback instance and the task's mirror out of the collector's
sight, while both led back to the configuration: every callback task stayed for ever
with its agents, app task, mirror, profile and callback set (about 2.5 KB a task).

Each kind runs in its own fresh interpreter (the framework's start is the process's),
all kinds side by side: WARM_UP tasks, then TASKS more, whose RSS growth and surviving
objects of ours are read. About 15 s in all on two loaded cores."""
import pytest

from scriptruns import Results, RunScriptTogether

CHILD = "tests/python/taskchurn_child.py"
KINDS = ["self-stopping", "cyclic", "stopped", "cancelled", "message-driven", "callback", "callback-messaging"]
# By then the allocator's and the host threads' caches have grown to what they keep.
WARM_UP = 300
TASKS = 1500
# A message-driven task's driver goes with the task manager's periodic clean-up.
SETTLE_S = 20
# A driver is dropped by the next start after its end, and one more may be on its way out.
KEPT_AT_MOST = 2
# Measured over TASKS: at most 0.3 MiB for every kind but the messaging callback task,
# against some 3.7 MiB (2.5 KB a task) while every callback task stayed. Both readings
# wait for the ended tasks still on their way out: a messaging callback task goes a
# moment after its end, and while they churn about a hundred (some 7 MiB) are in flight.
RSS_GROWTH_LIMIT_KB = 1024
# A messaging callback task still leaves about 350 bytes outside the host's allocator
# (its allocated blocks and objects hold flat over 30,000 tasks): 2 to 3 MiB over TASKS.
OPEN_RSS_GROWTH = {"callback-messaging"}


@pytest.fixture(scope="module")
def churns():
    """kind -> the results of its run."""
    args = [(kind, WARM_UP, TASKS, SETTLE_S, KEPT_AT_MOST) for kind in KINDS]
    return {kind: Results(done) for kind, done in zip(KINDS, RunScriptTogether(CHILD, [tuple(map(str, a)) for a in args]))}


@pytest.mark.parametrize("kind", KINDS)
def test_ended_tasks_leave_no_objects_of_ours(churns, kind):
    run = churns[kind]
    assert run["rc"] == 0 and run["lifecycle-free-of-failures"], run["output"]
    assert run["kept"] == {}, run["output"]


@pytest.mark.parametrize("kind", [
    pytest.param(kind, marks=pytest.mark.xfail(reason="native heap still grows per task", strict=False))
    if kind in OPEN_RSS_GROWTH else kind for kind in KINDS])
def test_ended_tasks_keep_rss_flat(churns, kind):
    run = churns[kind]
    assert run["rc"] == 0, run["output"]
    assert run["growth-kb"] < RSS_GROWTH_LIMIT_KB, run["output"]
