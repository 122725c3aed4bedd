"""The task manager's operations on real thread-kind tasks: created with a target,
started with the start handshake, stopped, self-checked, joined and stopped all."""
import threading

import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk import taskdirector, taskdirectorimpl, taskkit
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EDepInjCmd

from test_taskdirectorimpl import NormalDelegate

TDI = taskdirectorimpl._TaskDirectorImpl
SCR = taskkit._ETaskSelfCheckResultID


@pytest.fixture
def mgr():
    taskkit._AutoEnclosedThreadsBag._DepInjection(_EDepInjCmd.eInject)
    assert TDI._ClsDepInjection(_EDepInjCmd.eInject) is True
    manager = taskdirector._TaskDirector()
    assert manager._InjectLcDelegate(NormalDelegate()) is True
    yield manager
    TDI._ClsDepInjection(_EDepInjCmd.eDeInject)


def test_target_thread_lives_from_start_to_join(mgr, reported):
    release, ran = threading.Event(), threading.Event()

    def target(tag, *, flag):
        ran.set()
        assert tag == "t" and flag is True
        release.wait(10)

    uid = mgr._CreateThread(thrdTgtCIF_=target, args_=("t",), kwargs_={"flag": True}, bStart_=True)
    try:
        assert isinstance(uid, int)
        assert ran.wait(10)  # the start returned after the handshake, the target runs
        assert mgr._SelfCheckTask(uid) == SCR.eScrOK
        assert mgr._StopTask(uid, bRemoveTask_=False) is True
        assert not mgr._GetTask(uid).isRunning  # the request is pending
    finally:
        release.set()
    assert mgr._JoinTask(uid) is True
    assert mgr._StopAllTasks() == []  # the ended task is cleaned up
    assert mgr._GetTask(uid, False) is None
    assert reported() == []


def test_not_started_thread_starts_by_uid(mgr):
    done = threading.Event()
    uid = mgr._CreateThread(thrdTgtCIF_=done.set)
    assert uid is not None and not done.is_set()
    assert mgr._StartTask(uid) is True
    assert done.wait(10)
    assert mgr._JoinTask(uid) is True
    assert mgr._StartTask(uid) is False  # started once


@pytest.mark.parametrize("call, result", [
    pytest.param(lambda m: m._StartTask(4711), False, id="start"),
    pytest.param(lambda m: m._StopTask(4711), False, id="stop"),
    pytest.param(lambda m: m._JoinTask(4711), True, id="join"),
    pytest.param(lambda m: m._SelfCheckTask(4711), SCR.eScrStop, id="self_check"),
    pytest.param(lambda m: m._StopAllTasks(True, [4711]), [], id="stop_all_skip_unknown"),
    pytest.param(lambda m: m._HMDivCB(None), None, id="failure_handling_without_drivers"),
])
def test_unknown_tasks_answer_neutrally(mgr, call, result):
    assert call(mgr) == result


def test_operations_need_a_normal_delegate(mgr, reported):
    done = threading.Event()
    uid = mgr._CreateThread(thrdTgtCIF_=done.set)
    assert mgr._InjectLcDelegate(None) is True
    assert mgr._StartTask(uid) is False
    assert mgr._CreateThread(thrdTgtCIF_=done.set) is None
    assert not done.is_set()
    assert reported() == []
