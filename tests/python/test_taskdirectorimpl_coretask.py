"""The task manager building real framework tasks: from a runnable and from a caller's
task profile, started with the start handshake, ended by their run or by a stop."""
import gc

import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk import coretaskprf, taskdirector, taskdirectorimpl, taskkit
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.coretask import _CoreTask
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskphase import _TaskPhase
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EDepInjCmd

from test_coretask import CORE_RIGHTS, WAIT_S, Rbl
from test_taskdirectorimpl import NormalDelegate

ST = _TaskPhase._EState
TDI = taskdirectorimpl._TaskDirectorImpl


class OperableDelegate(NormalDelegate):
    """In normal mode, as the manager's operations need, and operable, as a start needs."""

    def _PxyIsLcOperable(self):
        return True


@pytest.fixture
def mgr():
    taskkit._AutoEnclosedThreadsBag._DepInjection(_EDepInjCmd.eInject)
    assert TDI._ClsDepInjection(_EDepInjCmd.eInject) is True
    manager = taskdirector._TaskDirector()
    assert manager._InjectLcDelegate(OperableDelegate()) is True
    yield manager
    TDI._ClsDepInjection(_EDepInjCmd.eDeInject)


def from_runnable(rbl):
    return {"rbl_": rbl, "tpAttrs_": dict(CORE_RIGHTS)}


def from_profile(rbl):
    return {"fwtPrf_": coretaskprf._CoreTaskProfile(rbl_=rbl, tpAttrs_=dict(CORE_RIGHTS))}


@pytest.mark.parametrize("arguments", [
    pytest.param(from_runnable, id="loose-arguments"),
    pytest.param(from_profile, id="caller-profile"),
])
def test_created_task_runs_once_and_is_joined(mgr, arguments):
    rbl = Rbl(answer=False)  # one run, then the task ends done
    uid = mgr._CreateTask(**arguments(rbl), bStart_=True)
    assert isinstance(uid, int)
    task = mgr._GetTask(uid)
    assert isinstance(task, _CoreTask)
    assert mgr._JoinTask(uid, timeout_=None) is True
    assert rbl.runs == 1
    assert task.dtaskPhaseID == ST.eDone


def test_created_cyclic_task_ends_at_a_stop(mgr):
    rbl = Rbl(answer=True, freqMS=1)
    uid = mgr._CreateTask(**from_runnable(rbl), bStart_=True)
    task = mgr._GetTask(uid)
    assert mgr._StopTask(uid, bRemoveTask_=False) is True
    task.dHThrd.join(WAIT_S)
    assert not task.dHThrd.is_alive()
    assert task.dtaskPhaseID == ST.eDone
    assert rbl.runs >= 1


def test_a_created_task_hands_the_managers_delegate_on_to_its_runnable(mgr):
    """The manager gives its delegate to a new task through the task's own operation,
    which passes it on to the task's runnable."""
    rbl = Rbl()
    uid = mgr._CreateTask(**from_runnable(rbl), bStart_=False)
    task = mgr._GetTask(uid)
    assert task._PcIsLcDelegateSet() and rbl._PcIsLcDelegateSet()
    assert rbl._PcGetLcDelegate() is task._PcGetLcDelegate()
    assert rbl._PcIsLcOperable() is True
    task.CleanUp()


def test_the_managers_face_goes_without_a_report(reported):
    """The face kept for the injected manager carries it: dropping the face at the
    de-injection reports no object destroyed unconstructed."""
    assert TDI._ClsDepInjection(_EDepInjCmd.eInject) is True
    reported()
    TDI._ClsDepInjection(_EDepInjCmd.eDeInject)
    gc.collect()
    assert reported() == []
