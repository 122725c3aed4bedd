"""The front end's JoinTasks on a running application task: one run of
jointasks_child.py in a fresh interpreter joins a task that runs far longer than the
time limit, by its id, as all tasks, with and without a limit."""
import pytest

from scriptruns import Results, RunScript


@pytest.fixture(scope="module")
def joins():
    """name -> (answer, unjoined list, waited the limit, still running afterwards)."""
    return Results(RunScript("tests/python/jointasks_child.py"))


@pytest.mark.parametrize("name, expected", [
    # A limited join waits its polls, then names the task that did not end.
    pytest.param("ids-limited", (0, ["uid"], True, True), id="ids-limited"),
    pytest.param("ids-limit-in-seconds", (0, ["uid"], True, True), id="ids-limit-in-seconds"),
    pytest.param("all-limited", (0, ["uid"], True, True), id="all-limited"),
    # Without a limit (a limit of 0 is none) it waits until the task has ended.
    pytest.param("ids-unlimited", (1, [], True, False), id="ids-unlimited"),
    pytest.param("ids-zero-limit", (1, [], True, False), id="ids-zero-limit"),
    pytest.param("enum-member-unlimited", (1, [], True, False), id="enum-member-unlimited"),
    pytest.param("all-unlimited", (1, [], True, False), id="all-unlimited"),
    # A task object is no task id: refused at once, nothing joined.
    pytest.param("task-object", (0, [], False, True), id="task-object"),
    pytest.param("lifecycle-free-of-failures", True, id="lifecycle"),
    pytest.param("rc", 0, id="exit-code"),
])
def test_the_join_answers_what_really_ended(joins, name, expected):
    assert joins.get(name) == expected, joins["output"]
