"""What the user's guide says of the system, beyond its programs, holds: each case runs
guideclaims_child.py in a fresh interpreter, all side by side under the runs' time limit."""
import re

import pytest

from scriptruns import Results, RunScriptTogether

CASES = ["alias", "pause", "overlong", "result-size", "kept-error", "clusters", "threads", "interrupt-task-join",
         "interrupt-child-join", "names-payload", "task-ends", "receivers", "fatal-main-thread"]
CYCLE_MS = 30  # the child's run-phase frequency
TIMER_SLACK_MS = 1  # a sleep may end this much before its time is read back as passed
LOG_LINE = re.compile(r"^\[\d\d:\d\d:\d\d\.\d\d\d\]\[\w+(:-?\d+)?\](\[\w+\])? ", re.M)
KEPT = "The task already holds a current user error"
JOIN_ZERO_STOP_S = 0.3  # as the child: when it stops the task that Join(0) waits for
CHILD_JOIN_STEP_S = 0.1  # a child's Join() looks at the child this often
TIMER_SLACK_S = 0.05  # a wait may end this much later than its time under load
PLAIN_LINE_HEAD = re.compile(r"^(\[[^]]*\] )+")  # a plain line's unique id and time of day


@pytest.fixture(scope="module")
def runs():
    done = RunScriptTogether("tests/python/guideclaims_child.py", [(case,) for case in CASES])
    return {case: Results(run) for case, run in zip(CASES, done)}


def Ran(runs_, case_):
    res = runs_[case_]
    assert res["rc"] == 0 and res["lifecycle"] is True, res["output"]
    return res


def test_log_lines_name_a_task_by_its_task_name_not_its_alias(runs):
    res = Ran(runs, "alias")
    assert res["aliasName"] == "zebra7" and res["taskName"].startswith("XTask"), res["output"]
    assert f"][XWNG][{res['taskName']}] a line from the task" in res["output"], res["output"]
    assert "zebra7" not in "".join(m.group(0) for m in LOG_LINE.finditer(res["output"])), res["output"]


def test_the_run_phase_frequency_is_a_pause_after_each_cycle(runs):
    res = Ran(runs, "pause")
    # Each cycle works for CYCLE_MS: a period would start the next one at once.
    assert res["cycles"] > 2 and res["shortestGapMS"] >= CYCLE_MS - TIMER_SLACK_MS, res["output"]


def test_the_maximum_processing_time_is_neither_enforced_nor_reported(runs):
    res = Ran(runs, "overlong")
    assert res["done"] is True, res["output"]
    assert "Log summary (fatal: 0, error: 0, warning: 0, info: 0)" in res["output"], res["output"]


def test_a_result_over_the_supplied_data_size_ends_the_child_with_47_unless_allowed(runs):
    res = Ran(runs, "result-size")
    assert res["oversize"] == [(True, 47, None, True)] * 4, res["output"]  # the exception says why
    assert res["roomy"] == (True, 0, 10240), res["output"]
    # Each is an error of the task that saw the end (the joining one, or the framework's process
    # manager), logged unless that task still holds an earlier error: then it only prints.
    errors = [line for line in res["output"].splitlines() if "more than the maximum of 10240" in line]
    assert len(errors) == 4 and "][ERR:-20254][" in errors[0], res["output"]
    assert all("][ERR:-20254][" in line or line.startswith(KEPT) for line in errors), res["output"]


def test_a_task_keeps_its_first_error_until_it_clears_it(runs):
    res = Ran(runs, "kept-error")
    lines = [line for line in res["output"].splitlines() if " error of round " in line]
    assert [line.startswith(KEPT) for line in lines] == [False, True, False, True], res["output"]
    assert all("][XERR][XTask" in line for line in lines[::2]), res["output"]


def test_labels_and_clusters_select_no_receivers(runs):
    res = Ran(runs, "clusters")
    assert res["broadcastToUnknownCluster"] == "accepted" and res["broadcastWithoutCluster"] == "accepted"
    assert res["sendWithoutLabelOrCluster"] == "accepted", res["output"]
    assert res["gotA"] == [(0, 0), (3, 77), (4, 0)] and res["gotB"] == [(3, 77), (4, 0)], res["output"]
    refused = {"broadcastWithoutLabel": -20207, "sendWithLabelBelowMin": -20208, "broadcastWithoutReceivers": -20061}
    for name, code in refused.items():
        assert res[name] == 0 and f"[ERR:{code}]" in res["output"], (name, res["output"])


def test_a_plain_thread_sends_only_through_a_synchronous_task_it_runs(runs):
    res = Ran(runs, "threads")
    assert res["plainThread"] == 0 and "the calling thread is not an API task" in res["output"], res["output"]
    assert res["syncTaskOnPlainThread"] == "accepted", res["output"]


@pytest.mark.parametrize("case, lines", [
    pytest.param("interrupt-task-join", ["ERR: Internal check failed with error code -8019."], id="task-join"),
    pytest.param("interrupt-child-join", [], id="child-join"),
])
def test_a_ctrl_c_in_a_join_ends_the_wait_and_answers_false(runs, case, lines):
    res = Ran(runs, case)
    assert res["join"] is False and res["running"] is True, res["output"]  # not raised; the unit goes on
    before = res["output"].split("join: False", 1)[0]
    assert [PLAIN_LINE_HEAD.sub("", line) for line in before.splitlines() if line.strip()] == lines, res["output"]


def test_task_names_tell_a_task_with_an_external_queue_from_a_cyclic_one(runs):
    assert Ran(runs, "names-payload")["names"] == ["CXTask", "XTask", "CXTask"]  # message-driven, cyclic, cyclic with a queue


def test_a_payload_arrives_as_copies_of_its_values_pickled_in_the_send(runs):
    res = Ran(runs, "names-payload")
    assert res["sent"] == "accepted" and res["pickledBy"] == ["MainThread"], res["output"]  # the sender's own thread
    assert dict(res["arrived"]) == {"set": "set", "tuple": "tuple", "bigInt": "int", "kept": "Kept", "keptAgain": "Kept",
                                    "list": "list", "text": "str", "pickled": "Pickled", "missing": "NoneType"}, res["output"]
    assert res["values"] == [{1, 2}, (1, 2), 2 ** 100, 7], res["output"]
    # Nothing arrives as the sender's own object, not even a text; one held twice arrives once.
    assert res["copies"] == [False, True, False, False] and res["keptOnce"] is True, res["output"]
    assert res["container"] == "dict", res["output"]  # a subclass of dict arrives as a plain one
    assert res["unpicklable"] == 0 and "[ERR:-20111]" in res["output"], res["output"]


def test_a_message_payload_reads_none_once_its_handler_returned(runs):
    assert Ran(runs, "names-payload")["payloadAfterHandler"] is None


def test_a_task_drops_its_current_error_at_its_end_and_logerror_sets_it(runs):
    res = Ran(runs, "task-ends")
    assert res["heldAtEnd"] == (False, "UserError[1] an error logged by the task"), res["output"]
    assert res["afterEnd"] == (True, None), res["output"]


def test_a_task_reaches_itself_neither_by_a_send_nor_by_its_broadcast(runs):
    res = Ran(runs, "task-ends")
    assert res["ownSends"] == (0, "accepted") and "[ERR:-20200]" in res["output"], res["output"]
    assert res["ownReceived"] == (0, 1), res["output"]  # the other inbox got the broadcast


@pytest.mark.parametrize("name, answer, least_s, most_s", [
    pytest.param("joinZero", True, JOIN_ZERO_STOP_S, None, id="task-join-0-waits-without-limit"),
    pytest.param("childJoin", False, CHILD_JOIN_STEP_S, 2 * CHILD_JOIN_STEP_S, id="child-join-30-ms-in-100-ms-steps"),
])
def test_what_a_join_timeout_means(runs, name, answer, least_s, most_s):
    res = Ran(runs, "task-ends")
    joined, took = res[name]
    assert joined is answer and took >= least_s - TIMER_SLACK_S, res["output"]
    assert most_s is None or took < most_s + TIMER_SLACK_S, res["output"]


def test_sends_to_ending_receivers_and_from_ending_tasks(runs):
    res = Ran(runs, "receivers")
    assert (res["toStopping"], res["toEnded"], res["fromTearDown"], res["afterStopAsked"]) == (0, 0, 0, 0), res["output"]
    out = res["output"]
    whileStopping = out.split("mark: stopping")[1].split("mark: ended")[0]
    afterEnd = out.split("mark: ended")[1].split("mark: done")[0]
    # The tear-down's send runs in the join, before "ended", and the one after Stop() was asked
    # after "fromTearDown": neither logs a line.
    assert "[ERR:-20061]" in whileStopping and whileStopping.count("[ERR") == 1, out
    assert "[ERR:-20203]" in afterEnd and not LOG_LINE.search(afterEnd.split("fromTearDown")[1]), out


def test_a_fatal_line_from_the_main_thread_fails_nothing(runs):
    res = Ran(runs, "fatal-main-thread")
    assert "XFTL: a fatal line from the main thread" in res["output"] and res["failureFree"] is True, res["output"]
