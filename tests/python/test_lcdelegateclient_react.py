"""The task-side reactions of the delegate client as Python calls them on a framework
task written in Python: the phase update, the failure check and the exception
handling reach the task's own members and the task's lifecycle delegate."""
import sys

import pytest

from lctasks import Delegate, FakeTask, S, startup_setup
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcconsts import _ELcCompID as C
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcdelegateclient import _LcDelegateClient as Client
from velmorrte._zoln._rfw.fwssys.fwcore.logging import vlogapi
from velmorrte._zoln._rfw.fwssys.fwcore.logging.logdirector import _LogDirector
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EExecutionCmdID as X
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code
from velmorrte._zoln._rfw.fwssys.fwerrh.logs.errorjournal import _FatalLog
from velmorrte._zoln._rfw.fwssys.fwerrh.logs.vmoexception import _VmoBaseException


def bound(task, delegate=None):
    delegate = delegate if delegate is not None else Delegate()
    task._PcSetLcDelegate(delegate)
    return task, delegate


@pytest.fixture
def director():
    """A published log director whose delegate serves no task."""
    published = _LogDirector._GetInstance(Delegate(), startup_setup())
    assert published is not None and published.isValid
    yield published
    published.CleanUp()


# (task's component, phase asked for, set-only, connection, lifecycle already holds it stopped, what the delegate hears)
STOP_REPORTS = [
    pytest.param(C.eMainXTask, S.eDone, False, True, False, [(C.eMainXTask, False)], id="main-done-reports-stop"),
    pytest.param(C.eMainXTask, S.eDone, True, True, False, [], id="set-only"),
    pytest.param(C.eMainXTask, S.eFailed, False, True, False, [], id="failed-is-no-stop"),
    pytest.param(C.eMainXTask, S.eDone, False, True, True, [], id="already-stopped"),
    pytest.param(C.eXTask, S.eDone, False, True, False, [], id="not-the-main-task"),
    pytest.param(C.eMainXTask, S.eDone, False, False, False, [], id="no-connection"),
]


@pytest.mark.parametrize("cid,state,setOnly,withConn,stopped,heard", STOP_REPORTS)
def test_phase_update_reports_the_main_task_stop(cid, state, setOnly, withConn, stopped, heard):
    task, delegate = bound(FakeTask(cid=cid, withConn=withConn))
    delegate.mainStopped = stopped
    assert Client._HMPKUSTZ(task, state, setOnly) is state
    assert ("set", state) in task.calls
    assert (("utd", task) in task.calls) is withConn
    assert [(cid_, flag) for cid_, flag, _ in delegate.opStates] == heard
    assert all(atask is task for _, _, atask in delegate.opStates)


def test_phase_update_answers_the_phase_kept_and_reports_the_refusal(reported, codes):
    task, _ = bound(FakeTask())
    task.refuseWith = S.eRunning
    reported()
    assert Client._HMPKUSTZ(task, S.ePendingRun) is S.eRunning
    assert reported() == codes(Code.VFE_00202)


class ClosedStream:
    """A standard output that was closed: every write raises."""

    def write(self, text_):
        raise ValueError("I/O operation on closed file.")

    def flush(self):
        pass


@pytest.fixture
def system_exit_mode():
    vlogapi._SetVSystemExitStatus(True)
    yield
    vlogapi._SetVSystemExitStatus(None)


@pytest.fixture
def closed_stdout(monkeypatch):
    monkeypatch.setattr(sys, "stdout", ClosedStream())


# The refusal's report raises: the exception reaches the caller of the step, as any
# other exception of a report in the step does, and the next step reports again.
@pytest.mark.parametrize("raising, expected", [
    pytest.param("system_exit_mode", vlogapi._VSystemExit, id="system-exit-mode"),
    pytest.param("closed_stdout", ValueError, id="closed-stdout"),
])
def test_phase_update_passes_a_raising_refusal_report_to_the_caller(request, raising, expected):
    task, _ = bound(FakeTask())
    task.refuseWith = S.eRunning
    request.getfixturevalue(raising)
    with pytest.raises(expected):
        Client._HMPKUSTZ(task, S.ePendingRun)
    with pytest.raises(expected):
        Client._HMPKUSTZ(task, S.ePendingRun)
    assert [c for c in task.calls if c[0] == "set"] == [("set", S.ePendingRun)] * 2


def test_phase_update_of_a_task_without_phase():
    task, _ = bound(FakeTask())
    task.phase = None
    assert Client._HMPKUSTZ(task, S.eDone) is None
    assert task.calls == []


@pytest.mark.parametrize("call", [
    pytest.param(lambda t: Client._HMPKUSTZ(None, S.eDone), id="no-task"),
    pytest.param(lambda t: Client._HMPKUSTZ(t, 5), id="state-no-member"),
    pytest.param(lambda t: Client._HMPKUSTZ(t), id="state-missing"),
    pytest.param(lambda t: Client._HMPKBA(None, KeyError()), id="handler-no-task"),
    pytest.param(lambda t: Client._HMPKUSLF(None), id="failure-check-no-task"),
])
def test_argument_refusals(call):
    with pytest.raises(TypeError):
        call(FakeTask())


def test_failure_check_reports_a_new_fatal_entry_through_the_published_director(director):
    task, delegate = bound(FakeTask())
    task.phase = S.eProcessingAborted
    assert Client._HMPKUSLF(task) is True
    [(cid, entry, atask)] = delegate.notified
    assert cid is C.eXTask and atask is task
    assert isinstance(entry, _FatalLog) and entry.isFatalError


def test_failure_check_does_nothing_for_a_component_already_failed(director):
    task, delegate = bound(FakeTask())
    task.phase = S.eProcessingAborted
    delegate.compFailure = True
    assert Client._HMPKUSLF(task) is False
    assert delegate.notified == []


def test_failure_check_of_a_running_task_without_fatal_entry():
    task, delegate = bound(FakeTask())
    assert Client._HMPKUSLF(task) is False
    assert delegate.notified == []


def test_exception_handler_hands_the_wrapped_exception_over_and_aborts():
    task, _ = bound(FakeTask())
    task.abortOnXcp = True
    xcp = _VmoBaseException(KeyError("k"))
    assert Client._HMPKBA(task, xcp) is X.eAbortOrFailed
    assert ("procXcp", xcp) in task.calls
    assert ("set", S.eProcessingAborted) in task.calls


# (command of the task's pending errors, whether the task is canceling, phase set, answer)
LOOP_CAUGHT = [
    pytest.param(X.eContinueOrOK, None, X.eContinueOrOK, id="continue"),
    pytest.param(X.eStopOrNOK, S.eProcessingStopped, X.eStopOrNOK, id="stop"),
    pytest.param(X.eAbortOrFailed, S.eProcessingAborted, X.eAbortOrFailed, id="abort"),
]


@pytest.mark.parametrize("errors,phase,answer", LOOP_CAUGHT)
def test_exception_caught_by_the_run_loop_follows_the_pending_errors(errors, phase, answer):
    task, _ = bound(FakeTask())
    task.errorsCmd = errors
    assert Client._HMPKBA(task, KeyError("k"), False) is answer
    assert ("errors",) in task.calls
    assert [c for c in task.calls if c[0] == "procXcp"] == []
    assert [c[1] for c in task.calls if c[0] == "set"] == ([phase] if phase is not None else [])
