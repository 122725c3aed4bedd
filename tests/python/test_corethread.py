"""The thread-kind task stand-in: the enclosing form wraps a running thread, the full
form runs a target on a new host thread and gives its start semaphore once, before the
target runs."""
import threading
import time

import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.ipc.ipcp.lockres import _BinarySemaphore
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.corethread import _CoreThread
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as EC


def taken_within(sem, seconds=5.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if sem.TakeNowait():
            return True
        time.sleep(0.005)
    return False


def test_enclosing_form_wraps_the_running_thread():
    task = _CoreThread._CreateThread(enclHThrd_=threading.current_thread(), bAEnclHThrd_=True)
    assert task.isValid and task.isRunning and task.isStarted and task.isEnclosingPyThread
    assert task.dHThrd is threading.current_thread()
    assert task.threadUID == id(threading.current_thread())
    assert task.StartTask() is True  # running already
    task.CleanUp()
    assert task.isValid is False and task.dtaskUID is None and task.dHThrd is None


@pytest.mark.parametrize("thread", [pytest.param(None, id="none"), pytest.param("main", id="text")])
def test_enclosing_form_refuses_what_is_no_thread(reported, codes, thread):
    assert _CoreThread._CreateThread(enclHThrd_=thread) is None
    assert reported() == codes(EC.VUE_00013)


def test_full_form_gives_the_semaphore_once_before_the_target_runs():
    gate, ran = threading.Event(), []

    def target(a, b=None):
        assert gate.wait(10)
        ran.append((a, b, threading.current_thread().name))

    task = _CoreThread._CreateThread(thrdTgtCIF_=target, taskName_="Worker", args_=(1,), kwargs_={"b": 2})
    assert task.isValid and not task.isStarted and not task.isEnclosingPyThread
    sem = _BinarySemaphore()
    assert task.StartTask(semStart_=sem) is True
    assert taken_within(sem), "the start semaphore comes before the target runs"
    gate.set()
    task.dHThrd.join(10)
    assert ran == [(1, 2, "Worker")]
    assert task.isTerminated and not task.isFailed
    assert task.StartTask(semStart_=sem) is False
    assert sem.TakeNowait() is False, "one start, one give"


def test_full_form_failing_target_ends_failed():
    def target():
        raise ValueError("boom")

    old_hook, threading.excepthook = threading.excepthook, lambda args: None
    try:
        task = _CoreThread._CreateThread(thrdTgtCIF_=target)
        sem = _BinarySemaphore()
        assert task.StartTask(semStart_=sem)
        assert taken_within(sem)
        task.dHThrd.join(10)
    finally:
        threading.excepthook = old_hook
    assert task.isFailed


@pytest.mark.parametrize(
    "enclosing, with_sem, code",
    [pytest.param(True, True, EC.VFE_00196, id="enclosing_with_semaphore"),
     pytest.param(False, False, EC.VFE_00197, id="own_thread_without_semaphore")],
)
def test_start_refusals(reported, codes, enclosing, with_sem, code):
    task = (_CoreThread._CreateThread(enclHThrd_=threading.current_thread()) if enclosing
            else _CoreThread._CreateThread(thrdTgtCIF_=lambda: None))
    reported()
    assert task.StartTask(semStart_=_BinarySemaphore() if with_sem else None) is False
    assert reported() == codes(code)
