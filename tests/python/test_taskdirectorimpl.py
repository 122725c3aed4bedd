"""The task manager as the host sees it: injection, the enclosing of the calling thread,
auto-enclosing of foreign threads, the queries' neutral answers and the task table row."""
import threading

import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk import corethread, taskdirector, taskdirectorimpl, taskkit
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EDepInjCmd
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as EC

from lctasks import Delegate

TDI = taskdirectorimpl._TaskDirectorImpl


def on_thread(fn, name="foreign"):
    """fn's result on a new host thread, joined with a time-out."""
    box = {}
    thread = threading.Thread(target=lambda: box.setdefault("r", fn()), name=name)
    thread.start()
    thread.join(10)
    assert not thread.is_alive()
    return box["r"]


@pytest.fixture
def mgr():
    taskkit._AutoEnclosedThreadsBag._DepInjection(_EDepInjCmd.eInject)
    assert TDI._ClsDepInjection(_EDepInjCmd.eInject) is True
    yield taskdirector._TaskDirector()
    TDI._ClsDepInjection(_EDepInjCmd.eDeInject)


def test_published_manager_is_the_face_with_the_constructing_thread(mgr):
    assert isinstance(mgr, TDI)
    assert isinstance(mgr, taskdirector._TaskManager)
    task = mgr._GetCurTask()
    assert isinstance(task, corethread._CoreThread)
    assert task.isEnclosingPyThread and task.isRunning
    assert task.dHThrd is threading.current_thread()
    assert mgr._GetCurTaskEmblem() is None  # no lifecycle delegate: the API is not available
    assert mgr._isTMgrAvailable is False
    assert mgr.ToString() == ""
    assert mgr._PcClientName() == "TMgr"


def test_second_inject_refused(mgr, reported, codes):
    assert TDI._ClsDepInjection(_EDepInjCmd.eReInject) is False
    assert reported() == codes(EC.VFE_00265)
    assert taskdirector._TaskDirector() is mgr


def test_deinject_leaves_a_neutral_face(mgr):
    assert TDI._ClsDepInjection(_EDepInjCmd.eDeInject) is True
    assert taskdirector._TaskDirector() is None
    assert mgr._GetCurTask(True) is None
    assert mgr._GetProxyInfoReplacementData() == (None, None)
    assert mgr._GetXTasks() == ([], None)
    assert TDI._ClsDepInjection(_EDepInjCmd.eDeInject) is True


def test_foreign_thread_auto_enclosed_once(mgr):
    def body():
        first = mgr._GetCurTask(True)
        return first, mgr._GetCurTask(True), mgr._GetProxyInfoReplacementData()

    task, again, info = on_thread(body)
    assert again is task
    assert task.isAutoEnclosed and task.isEnclosingPyThread and not task.isEnclosingStartupThread
    assert task.dtaskUID > 101001
    assert info == (task.dtaskName, False)


def test_foreign_thread_without_auto_enclosing_stays_unknown(mgr, reported):
    assert on_thread(lambda: mgr._GetCurTask()) is None
    assert on_thread(lambda: mgr._GetProxyInfoReplacementData(), name="plain") == ("plain", False)
    assert reported() == []


@pytest.mark.parametrize(
    "call",
    [
        pytest.param(lambda m: m._GetTask("1001"), id="task_of_text"),
        pytest.param(lambda m: m._GetTask(10**30), id="task_of_huge_int"),
        pytest.param(lambda m: m._GetTaskEmblem(None), id="emblem_of_none"),
        pytest.param(lambda m: m._GetTaskID(1001), id="id_of_int"),
        pytest.param(lambda m: m._GetTaskErrorByTID(2.5), id="error_of_float"),
        pytest.param(lambda m: m._GetTaskError("x"), id="error_of_text"),
    ],
)
def test_queries_answer_none_for_bad_arguments(mgr, reported, call):
    assert call(mgr) is None
    assert reported() == []


def test_is_cur_task(mgr):
    uid = mgr._GetCurTask().dtaskUID
    assert mgr._IsCurTask(uid) is True
    assert mgr._IsCurTask(uid + 1) is False
    assert mgr._IsCurTask(float(uid)) is False


def test_unknown_task_error_reported(mgr, reported, codes):
    assert mgr._GetTaskErrorByTID(4711) is None
    assert reported() == codes(EC.VUE_00027)


def test_add_and_detach_refuse_non_tasks(mgr, reported, codes):
    assert mgr._AddTaskEntry(object()) is None
    assert mgr._DetachTask("task") is None
    assert reported() == codes(EC.VFE_00274, EC.VFE_00275)


def test_add_task_entry_replaces_the_auto_enclosed_row(mgr):
    def body():
        enclosed = mgr._GetCurTask(True)
        # A task that encloses the same thread, made the way the framework main's is.
        mine = corethread._CoreThread._CreateThread(enclHThrd_=threading.current_thread(), bAEnclHThrd_=False)
        return enclosed, mine, mgr._AddTaskEntry(mine), mgr._GetCurTask(True)

    enclosed, mine, uid, cur = on_thread(body)
    assert uid == mine.dtaskUID
    assert cur is mine
    assert enclosed.isValid is False  # cleaned up with its row


def test_task_entry_row(mgr):
    task = mgr._GetCurTask()
    row = taskdirectorimpl._TaskEntry(task)
    assert row.teTaskInst is task
    assert row.teTaskID == task.dtaskUID
    assert row.teTaskName == task.dtaskName
    assert row.teIsAutoEnclosedEntry is False
    assert row.teIsJoinableEntry is False  # the calling thread
    assert row.teIsXTaskEntry is False
    assert row.teUTAgent is None
    text = row.ToString()
    assert str(task.dtaskUID) in text and "running" in text
    assert row.ToString(bPrintUID_=True) != text
    assert row._ToString() == text  # the hook the base's ToString runs
    assert isinstance(row, taskdirectorimpl._AbsSlotsObject)
    row.CleanUp()
    assert row.teTaskInst is None and row.teTaskID is None and row._ToString() is None
    assert row._bCleanedUp is True and row.ToString() == ""
    assert task.isValid  # the row never cleans its task up


def test_task_entry_of_a_non_task_is_bad_use(reported, codes):
    row = taskdirectorimpl._TaskEntry(object())
    assert reported() == codes(EC.FE_00103)
    assert row.teTaskInst is None and row.teIsXTaskEntry is False
    assert row._bCleanedUp is True  # cleaned up at once
    assert (row.teTaskID, row.teTaskName, row.teTaskEmblem) == (None, None, None)
    assert row.teIsAutoEnclosedEntry is False and row.teIsJoinableEntry is False


def test_startup_thread_is_task_1001(run_fresh):
    run_fresh("""
        from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk import taskdirector, taskdirectorimpl
        from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EDepInjCmd
        TDI = taskdirectorimpl._TaskDirectorImpl
        assert TDI._DepInjection(_EDepInjCmd.eInject) is True
        task = taskdirector._TaskDirector()._GetCurTask()
        assert task.dtaskUID == 1001, task.dtaskUID
        assert task.isEnclosingStartupThread and not task.isAutoEnclosed
        assert TDI._DepInjection(_EDepInjCmd.eDeInject) is True
        assert TDI._DepInjection(_EDepInjCmd.eInject) is True
        assert taskdirector._TaskDirector()._GetCurTask().dtaskUID == 1001
    """)


class NormalDelegate(Delegate):
    def _PxyIsLcDelegateModeNormal(self):
        return True


def test_api_available_once_a_normal_delegate_is_injected(mgr):
    assert mgr._isTMgrAvailable is False
    assert mgr._InjectLcDelegate(NormalDelegate()) is True
    assert mgr._isTMgrAvailable is True
    emblem = mgr._GetCurTaskEmblem()
    assert emblem is not None and emblem.dtaskUID == mgr._GetCurTask().dtaskUID
    assert mgr._GetTaskID(mgr._GetCurTask().dtaskName) == emblem.dtaskUID
    assert mgr._GetTask(emblem.dtaskUID) is mgr._GetCurTask()
    assert mgr._InjectLcDelegate(None) is True
    assert mgr._isTMgrAvailable is False
    assert mgr._GetCurTaskEmblem() is None


@pytest.mark.parametrize("make", [pytest.param(lambda: None, id="none"), pytest.param(object, id="no_monitor"),
                                  pytest.param(lambda: "monitor", id="text")])
def test_set_monitor_takes_any_object_silently(mgr, reported, make):
    assert mgr._SetLcMonitorImpl(make()) is None
    assert reported() == []


def test_set_monitor_keeps_a_monitor(mgr, reported):
    from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcmn.lcwatchimpl import _LcMonitorImpl
    from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcrunflags import _HCLZ
    from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcxphase import _LcXPhaseHistory
    mon = _LcMonitorImpl(5, _HCLZ(), _LcXPhaseHistory(5))
    try:
        assert mgr._SetLcMonitorImpl(mon) is None
        assert mgr._GetCurTask() is not None  # the shutdown check reads the kept monitor
        assert reported() == []
    finally:
        mon.CleanUpByOwnerRequest(5)
