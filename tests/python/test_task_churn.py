"""Tasks created, started, ended and dropped leave nothing behind. A callback task's
configuration named the callback instance and the task's mirror out of the collector's
sight, while both led back to the configuration: every callback task stayed for ever
with its agents, app task, mirror, profile and callback set (about 2.5 KB a task). A
messaging callback task's driver waited for the lifecycle monitor's aging store: while
tasks churned some 400 ended tasks (41 KB each, with their unjoined host threads) were
held, and the heap's high-water mark crept up with them, 2 to 5 MiB over 1,500 tasks.

Each kind runs in its own fresh interpreter (the framework's start is the process's),
all kinds side by side: WARM_UP tasks, then TASKS more, whose RSS growth, surviving
objects of ours and objects still held right after the last join are read. A task of
each of the seven kinds costs about 6 ms of CPU: 10,000 and then 20,000 more would take
180 s of CPU, over 90 s on two idle cores. 1,000 and 3,000 more take about 20 s there,
30 to 35 s beside two busy processes. Measured once at 10,000 and 30,000, every kind
grew less than 0.7 MiB in between."""
import pytest

from scriptruns import Results, RunScriptTogether

CHILD = "tests/python/taskchurn_child.py"
KINDS = ["self-stopping", "cyclic", "stopped", "cancelled", "message-driven", "callback", "callback-messaging"]
# By then the allocator's and the host threads' caches have grown to what they keep.
WARM_UP = 1000
TASKS = 3000
# Only a hang reaches it: a run takes 10 to 25 s on two loaded cores.
RUN_LIMIT_S = 120
# Only a release that hangs reaches it: ended tasks are gone by their join.
SETTLE_S = 20
# A driver is dropped by the next start after its end, and one more may be on its way out.
KEPT_AT_MOST = 2
# Measured over TASKS: at most 0.3 MiB for every kind, against some 3.7 MiB (2.5 KB a
# task over 1,500) while every callback task stayed and 5 MiB while messaging callback
# tasks waited for the aging store. Both readings wait for the ended tasks still on
# their way out.
RSS_GROWTH_LIMIT_KB = 1024


@pytest.fixture(scope="module")
def churns():
    """kind -> the results of its run."""
    args = [(kind, WARM_UP, TASKS, SETTLE_S, KEPT_AT_MOST) for kind in KINDS]
    done = RunScriptTogether(CHILD, [tuple(map(str, a)) for a in args], RUN_LIMIT_S)
    return {kind: Results(run) for kind, run in zip(KINDS, done)}


@pytest.mark.parametrize("kind", KINDS)
def test_ended_tasks_leave_no_objects_of_ours(churns, kind):
    run = churns[kind]
    assert run["rc"] == 0 and run["lifecycle-free-of-failures"], run["output"]
    assert run["kept"] == {}, run["output"]


@pytest.mark.parametrize("kind", KINDS)
def test_joined_tasks_hold_nothing(churns, kind):
    run = churns[kind]
    assert run["rc"] == 0, run["output"]
    assert run["in-flight"] == {}, run["output"]


@pytest.mark.parametrize("kind", KINDS)
def test_ended_tasks_keep_rss_flat(churns, kind):
    run = churns[kind]
    assert run["rc"] == 0, run["output"]
    assert run["growth-kb"] < RSS_GROWTH_LIMIT_KB, run["output"]
