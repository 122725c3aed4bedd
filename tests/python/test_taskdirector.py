"""The task manager's public face: each operation hands its arguments, the defaults filled
in, to the protected operation of the same object; the accessors and the class attribute
read the one published manager."""
import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk import taskdirector, taskdirectorimpl, taskkit
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EDepInjCmd

from test_taskdirectorimpl import NormalDelegate

TM = taskdirector._TaskManager
TDI = taskdirectorimpl._TaskDirectorImpl
PROTECTED = ["_IsCurTask", "_CreateTask", "_CreateThread", "_GetCurTaskEmblem", "_GetTask", "_GetTaskID", "_GetTaskEmblem",
             "_GetTaskError", "_StartTask", "_StopTask", "_JoinTask", "_SelfCheckTask", "_StartUTask", "_StopUTask",
             "_JoinUTask"]


class Recorder(TDI):
    """A manager whose protected operations record what the face passes; never built
    nor registered."""
    def __init__(self):
        self.calls = []


def recording(name):
    def op(self, *args, **kwargs):
        self.calls.append((name, args, kwargs))
        return name
    return op


for _name in PROTECTED:
    setattr(Recorder, _name, recording(_name))
Recorder._isTMgrAvailable = property(lambda self: "avail")

C, T = object(), object()
CREATE_TASK_DEFAULTS = dict(fwtPrf_=None, rbl_=None, taskName_=None, enclHThrd_=None, rmask_=None, delayedStartMS_=None,
                            args_=None, kwargs_=None, tpAttrs_=None, bStart_=False, tskOpPCheck_=None)
CREATE_THREAD_DEFAULTS = dict(fwthrdPrf_=None, utConn_=None, taskName_=None, enclHThrd_=None, bStart_=None,
                              thrdTgtCIF_=None, args_=None, kwargs_=None, tpAttrs_=None, tskOpPCheck_=None)


@pytest.mark.parametrize("call, impl, passed", [
    pytest.param(lambda f: f.IsCurTask(7), "_IsCurTask", dict(taskID_=7), id="is-cur-task"),
    pytest.param(lambda f: f.CreateTask(), "_CreateTask", CREATE_TASK_DEFAULTS, id="create-task-defaults"),
    pytest.param(lambda f: f.CreateTask(C, bStart_=None), "_CreateTask", dict(CREATE_TASK_DEFAULTS, fwtPrf_=C, bStart_=None),
                 id="create-task-given"),
    pytest.param(lambda f: f.CreateThread(), "_CreateThread", CREATE_THREAD_DEFAULTS, id="create-thread-defaults"),
    pytest.param(lambda f: f.CreateThread(utaskConn_=C), "_CreateThread", dict(CREATE_THREAD_DEFAULTS, utConn_=C),
                 id="create-thread-connection-renamed"),
    pytest.param(lambda f: f.GetCurTaskEmblem(), "_GetCurTaskEmblem", {}, id="cur-emblem"),
    pytest.param(lambda f: f.GetTask(7), "_GetTask", dict(taskID_=7, bDoWarn_=True), id="get-task"),
    pytest.param(lambda f: f.GetTaskID("n"), "_GetTaskID", dict(taskName_="n"), id="get-task-id"),
    pytest.param(lambda f: f.GetTaskEmblem(7, False), "_GetTaskEmblem", dict(taskID_=7, bDoWarn_=False), id="get-emblem"),
    pytest.param(lambda f: f.GetTaskError(), "_GetTaskError", dict(taskID_=None), id="get-error"),
    pytest.param(lambda f: f.StartTask(7), "_StartTask", dict(taskID_=7, tskOpPCheck_=None), id="start"),
    pytest.param(lambda f: f.StopTask(7), "_StopTask", dict(taskID_=7, bCancel_=False, bRemoveTask_=True, tskOpPCheck_=None),
                 id="stop"),
    pytest.param(lambda f: f.CancelTask(7), "_StopTask", dict(taskID_=7, bCancel_=True, bRemoveTask_=True, tskOpPCheck_=None),
                 id="cancel"),
    pytest.param(lambda f: f.CancelTask(7, False, tskOpPCheck_=C), "_StopTask",
                 dict(taskID_=7, bCancel_=True, bRemoveTask_=False, tskOpPCheck_=C), id="cancel-given"),
    pytest.param(lambda f: f.JoinTask(7, T), "_JoinTask", dict(taskID_=7, timeout_=T, tskOpPCheck_=None), id="join"),
    pytest.param(lambda f: f.SelfCheckTask(taskID_=7), "_SelfCheckTask", dict(taskID_=7), id="self-check"),
    pytest.param(lambda f: f.StartUTask(C), "_StartUTask", dict(utConn_=C, tskOpPCheck_=None), id="start-utask"),
    pytest.param(lambda f: f.StopUTask(C), "_StopUTask", dict(utConn_=C, bCancel_=False, bCleanupDriver_=True, tskOpPCheck_=None),
                 id="stop-utask"),
    pytest.param(lambda f: f.JoinUTask(C, timeout_=T), "_JoinUTask", dict(utConn_=C, timeout_=T, tskOpPCheck_=None),
                 id="join-utask"),
])
def test_face_passes_arguments_with_defaults(call, impl, passed):
    face = Recorder()
    assert call(face) == impl
    assert face.calls == [(impl, (), passed)]


def test_face_availability_reads_the_protected_property():
    assert Recorder().isTMgrAvailable == "avail"


@pytest.mark.parametrize("call, message", [
    pytest.param(lambda f: f.GetTask(), "missing required argument 'taskID_'", id="missing"),
    pytest.param(lambda f: f.StartTask(7, None, True), "positional", id="too-many"),
    pytest.param(lambda f: f.CancelTask(7, bCancel_=False), "unexpected keyword", id="cancel-flag-not-a-parameter"),
    pytest.param(lambda f: f.IsCurTask(7, taskID_=7), "multiple values", id="twice"),
])
def test_face_refuses_calls_its_table_does_not_allow(call, message):
    face = Recorder()
    with pytest.raises(TypeError, match=message):
        call(face)
    assert face.calls == []


def test_exception_of_the_implementation_passes_through():
    class Failing(Recorder):
        def _StartTask(self, **kwargs):
            raise KeyError("inside")

    with pytest.raises(KeyError, match="inside"):
        Failing().StartTask(7)


def test_accessors_before_registration_after_it_and_after_clean_up():
    assert taskdirector._TaskDirector() is None and taskdirector._TTaskDirector() is None and TM._theTMgrImpl is None
    taskkit._AutoEnclosedThreadsBag._DepInjection(_EDepInjCmd.eInject)
    assert TDI._ClsDepInjection(_EDepInjCmd.eInject) is True
    try:
        mgr = taskdirector._TaskDirector()
        assert isinstance(mgr, TDI)
        assert taskdirector._TTaskDirector() is mgr and TM._theTMgrImpl is mgr and TDI._theTMgrImpl is mgr
    finally:
        assert TDI._ClsDepInjection(_EDepInjCmd.eDeInject) is True
    assert taskdirector._TaskDirector() is None and taskdirector._TTaskDirector() is None and TM._theTMgrImpl is None


def test_unavailable_manager_answers_neutrally_through_the_face():
    taskkit._AutoEnclosedThreadsBag._DepInjection(_EDepInjCmd.eInject)
    assert TDI._ClsDepInjection(_EDepInjCmd.eInject) is True
    try:
        mgr = taskdirector._TaskDirector()
        assert mgr.isTMgrAvailable is False
        assert mgr.CreateTask() is None and mgr.CreateThread() is None and mgr.GetTaskID("x") is None
        assert mgr.StartTask(7) is False and mgr.StopTask(7) is False and mgr.CancelTask(7) is False
        assert mgr.StartUTask(None) is False and mgr.StopUTask(None) is False and mgr.JoinUTask(None) is False
        assert mgr._InjectLcDelegate(NormalDelegate()) is True
        assert mgr.isTMgrAvailable is True
        assert mgr.GetCurTaskEmblem().dtaskUID == mgr.GetTask(mgr.GetCurTaskEmblem().dtaskUID).dtaskUID
        assert mgr.GetTaskEmblem(mgr.GetCurTaskEmblem().dtaskUID, False) is not None
    finally:
        TDI._ClsDepInjection(_EDepInjCmd.eDeInject)


def test_construction_registers_once_and_clean_up_withdraws(reported, codes):
    taskkit._AutoEnclosedThreadsBag._DepInjection(_EDepInjCmd.eInject)
    first = TDI()
    try:
        assert TM._theTMgrImpl is first and taskdirector._TaskDirector() is first
        reported()
        second = TDI()  # refused: the registered one stays
        assert reported() == codes(taskdirectorimpl._EFwErrorCode.VFE_00265)
        assert TM._theTMgrImpl is first and second is not first
    finally:
        first.CleanUp()
    assert TM._theTMgrImpl is None and taskdirector._TTaskDirector() is None
