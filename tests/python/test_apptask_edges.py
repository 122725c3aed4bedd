"""Edge cases of application tasks through the front end's task objects on a started
framework: one run of apptaskedges_child.py in a fresh interpreter checks them all."""
import pytest

from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode

from scriptruns import Results, RunScript


def Reported(code):
    """A code as the task's current error carries it."""
    return -code.value


@pytest.fixture(scope="module")
def edges():
    """name -> result of every line the child printed; the run's exit code under 'rc'."""
    return Results(RunScript("tests/python/apptaskedges_child.py"))


@pytest.mark.parametrize("name, expected", [
    # (joined, round trips, each far below the queue wait bound, error): a push wakes a waiting receiver.
    pytest.param("push-wakes-receiver", (True, 5, True, None), id="push-wakes-receiver"),
    # Each refusal also becomes the sending task's current error: its code comes last.
    # (joined, message id, code): a stopped task takes no message.
    pytest.param("send-to-stopped", (True, 0, Reported(_EFwErrorCode.UE_00203)), id="send-to-stopped"),
    # (taken, joined, (message id, code), taken by the new task, (message id, code), error):
    # a receiver stopped or replaced between two sends is refused as a stopped one.
    pytest.param("send-to-replaced",
                 (True, True, (0, Reported(_EFwErrorCode.UE_00203)), True, (0, Reported(_EFwErrorCode.UE_00203)), None),
                 id="send-to-replaced"),
    # (detached, running, joined): a detach stops the running task.
    pytest.param("detach-during-run", (True, False, True), id="detach-during-run"),
    pytest.param("send-to-detached", (0, Reported(_EFwErrorCode.UE_00203)), id="send-to-detached"),
    # (answers, labels received): a thread that is no task cannot send.
    pytest.param("send-from-plain-thread", ([0], []), id="send-from-plain-thread"),
    pytest.param("trigger-from-another-task", (-1, Reported(_EFwErrorCode.UE_00009)), id="trigger-from-another-task"),
    pytest.param("trigger-on-own-thread", 0, id="trigger-on-own-thread"),
    # (cleared, code, the other task error free): its error stays.
    pytest.param("clear-another-tasks-error", (False, Reported(_EFwErrorCode.UE_00004), False),
                 id="clear-another-tasks-error"),
    pytest.param("second-main-task", (False, Reported(_EFwErrorCode.UE_00167)), id="second-main-task"),
    pytest.param("bytes-as-plain-task-data", ("bytes", True), id="bytes-as-plain-task-data"),
    pytest.param("bytes-as-serialised-task-data", ("bytes", True), id="bytes-as-serialised-task-data"),
    # (joined, within the limit, cycles): a stop ends the pause between two cycles at once.
    pytest.param("stop-ends-queued-pause", (True, True, 1), id="stop-ends-queued-pause"),
    pytest.param("stop-ends-queue-less-pause", (True, True, 1), id="stop-ends-queue-less-pause"),
    # (joined, failed): the exception ends the task failed.
    pytest.param("exception-in-run", (True, True), id="exception-in-run"),
    # The raising task, the last case, fails the lifecycle: the framework ends failed.
    pytest.param("lifecycle-free-of-failures", False, id="lifecycle"),
    pytest.param("threads-left", [], id="no-threads-left"),
    pytest.param("rc", 0, id="exit-code"),
])
def test_the_edge_case_answers_as_the_task_objects_promise(edges, name, expected):
    assert edges.get(name) == expected, edges["output"]


def test_a_task_s_exception_is_kept_by_its_report_without_host_errors(edges):
    # The report keeps the exception wrapped, so cloning its entry never fails on the way.
    assert "Exception ignored" not in edges["output"], edges["output"]
