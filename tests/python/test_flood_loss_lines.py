"""Accepted messages that are lost on the way to one slow receiver, in a fresh interpreter
each: a flood of sends, as a first pipeline without a window makes it (floodloss_child.py),
and a receiver stopped, by its own stop or the framework's, or failed by its hook, with
messages still in its queue (stoppedqueue_child.py). Every accepted message that is lost is named by one line,
with its unique id, the receiver and why; a message received is named by none; and every
line about one push attempt names its message."""
import re

import pytest

from scriptruns import Results, RunScript, RunScriptTogether

LOSS_LINE = re.compile(r"\[WNG\].*\bMessage (\d+) (?:lost|dropped)\b(.*)")
ATTEMPT_LINE = re.compile(r"Pushing (?:the )?message(?: (\d+))? into the queue of task")


def LossRun(done_, failing_=False):
    """The finished run's answers, and the loss lines' texts after the message's id, by
    that id; failing_: the run fails the lifecycle on purpose."""
    run = Results(done_)
    assert run["rc"] == 0 and run.get("lifecycle-free-of-failures") is (not failing_), run["output"]
    assert run["lost"], "no accepted message was lost: the run shows nothing"
    named = {}
    for line in run["output"].splitlines():
        if found := LOSS_LINE.search(line):
            named.setdefault(int(found.group(1)), []).append(found.group(2))
    return run, named


@pytest.fixture(scope="module")
def flood():
    return LossRun(RunScript("tests/python/floodloss_child.py"))


# How the receiver ends -> whether that fails the lifecycle. A failing hook fails it, and
# the lifecycle failure's shutdown ends the log soon after: the lines must come before.
RECEIVER_ENDS = {"task": False, "framework": False, "raises": True, "aborts": True}


@pytest.fixture(scope="module")
def stoppedRuns():
    """The finished runs of stoppedqueue_child.py, one per way the receiver ends, side by side."""
    ends = list(RECEIVER_ENDS)
    return dict(zip(ends, RunScriptTogether("tests/python/stoppedqueue_child.py", [(end,) for end in ends])))


@pytest.fixture(params=list(RECEIVER_ENDS),
                ids=["stopped-by-its-stop", "stopped-by-the-framework", "its-hook-raised", "its-hook-aborted"])
def stopped(request, stoppedRuns):
    return LossRun(stoppedRuns[request.param], failing_=RECEIVER_ENDS[request.param])


def test_every_accepted_message_that_is_lost_is_named_once_with_its_receiver(flood):
    run, named = flood
    unnamed = [uid for uid in run["lost"] if len(named.get(uid, ())) != 1]
    assert not unnamed, f"{len(unnamed)} of {len(run['lost'])} lost messages not named once, e.g. {unnamed[:5]}"
    assert all(str(run["receiver"]) in named[uid][0] for uid in run["lost"])


def test_no_refused_send_is_named_as_lost(flood):
    run, named = flood
    assert run["refused"], "no send was refused: the run shows nothing"
    named_refused = [uid for uid in run["refused"] if uid in named]
    assert not named_refused, f"{len(named_refused)} of {len(run['refused'])} refused sends named as lost, e.g. {named_refused[:5]}"


def test_each_line_about_a_push_attempt_names_its_message(flood):
    run, _ = flood
    attempts = [found for line in run["output"].splitlines() if (found := ATTEMPT_LINE.search(line))]
    assert all(found.group(1) for found in attempts), attempts[:3]


def test_each_message_a_stopped_receiver_left_queued_is_named_once_and_no_received_one(stopped):
    run, named = stopped
    unnamed = [uid for uid in run["lost"] if len(named.get(uid, ())) != 1]
    assert not unnamed, f"{len(unnamed)} of {len(run['lost'])} lost messages not named once, e.g. {unnamed[:5]}"
    why = f" for task {run['receiver']}: the task stopped before taking it;"
    assert all(named[uid][0].startswith(why) for uid in run["lost"]), named[run["lost"][0]]
    assert not [uid for uid in run["received"] if uid in named]
