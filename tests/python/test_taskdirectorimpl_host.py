"""The task manager's host side: tasks and threads created from profiles or loose
arguments, the caller's pre-check objects, and the application-task operations through
a connection of the host."""
import threading

import pytest

from velmorrte._zoln._rfw.fwssys.assys.ifs import ifxtasks as ifx
from velmorrte._zoln._rfw.fwssys.fwcore.base.fwinvocable import _FwInvocable
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.ipcp.lockres import _Mutex
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk import corethreadprf, coretaskprf
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.ataskact import _ATaskActPreCheck, _EATaskActID as Op
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskphase import _TaskPhase
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code

from test_taskdirectorimpl_ops import mgr  # noqa: F401 (the fixture)

TP = corethreadprf._CoreThreadProfile
WAIT = 10.0  # seconds: the bound of every wait on another thread


def on_thread(body):
    """Runs body on a new host thread and gives what it returned."""
    result = []
    worker = threading.Thread(target=lambda: result.append(body()))
    worker.start()
    worker.join(WAIT)
    assert not worker.is_alive() and len(result) == 1
    return result[0]


# ---- Thread-kind tasks.

def test_thread_profile_decides_over_loose_arguments(mgr, reported):
    ran, loose, release = threading.Event(), threading.Event(), threading.Event()

    def target(tag):
        assert tag == "p"
        ran.set()
        release.wait(WAIT)

    profile = TP(thrdTgtCIF_=_FwInvocable(target), args_=["p"])
    uid = mgr._CreateThread(fwthrdPrf_=profile, thrdTgtCIF_=loose.set, bStart_=True)
    try:
        assert isinstance(uid, int)
        assert ran.wait(WAIT)
    finally:
        release.set()
    assert mgr._JoinTask(uid) is True
    assert not loose.is_set()
    assert profile.isValid  # the caller's profile stays the caller's
    assert reported() == []


@pytest.mark.parametrize("request_", [
    pytest.param(lambda: {"fwthrdPrf_": TP(enclHThrd_=threading.current_thread())}, id="profile"),
    pytest.param(lambda: {"enclHThrd_": threading.current_thread()}, id="loose-thread"),
    pytest.param(lambda: {"tpAttrs_": {TP._ATTR_KEY_ENCLOSED_PYTHREAD: threading.current_thread()}}, id="thread-in-attributes"),
])
def test_thread_enclosing_the_calling_thread(mgr, request_):
    def create():
        uid = mgr._CreateThread(**request_())
        return uid, uid is not None and mgr._IsCurTask(uid)

    uid, current = on_thread(create)
    assert isinstance(uid, int) and current
    assert mgr._StopTask(uid) is True
    # the API mutex is free: another thread creates a task
    assert on_thread(lambda: mgr._CreateThread(enclHThrd_=threading.current_thread())) is not None


def test_thread_profile_not_valid_creates_nothing(mgr):
    profile = TP(thrdTgtCIF_=_FwInvocable(5))
    assert not profile.isValid
    assert mgr._CreateThread(fwthrdPrf_=profile, bStart_=True) is None


# ---- Framework tasks: without the framework task's factory no task is built, and the
# profile step refuses what it must.

@pytest.mark.parametrize("kwargs, code", [
    pytest.param({}, Code.VFE_00305, id="no-profile-no-runnable"),
    pytest.param({"fwtPrf_": object()}, Code.VFE_00304, id="no-profile-object"),
    pytest.param({"fwtPrf_": TP(thrdTgtCIF_=_FwInvocable(print))}, Code.VFE_00304, id="thread-profile"),
    pytest.param({"fwtPrf_": coretaskprf._CoreTaskProfile()}, Code.VFE_00305, id="profile-without-runnable"),
])
def test_create_task_profile_step_refuses(mgr, reported, kwargs, code):
    reported()
    assert mgr._CreateTask(**kwargs, bStart_=True) is None
    assert reported()[-1] == code.toSInt
    assert on_thread(lambda: mgr._CreateThread(enclHThrd_=threading.current_thread())) is not None


# ---- A caller's pre-check object judges the operation in place of the task's own.

def test_callers_pre_check_object_is_taken(mgr, reported):
    class Owner:
        dHThrd, isEnclosingPyThread, dxUnit, taskEmblem = None, False, None, None

    done = threading.Event()
    uid = mgr._CreateThread(thrdTgtCIF_=done.set)
    running = _TaskPhase(Owner(), _Mutex(), _TaskPhase._EState.eRunning)
    check = _ATaskActPreCheck(Op.eStart, running, threading.current_thread(), False, False)
    reported()
    assert mgr._StartTask(uid, tskOpPCheck_=check) is False  # judged as a start of a running task
    assert not done.is_set()
    assert check.isNotApplicable  # updated, and still the caller's
    assert mgr._StartTask(uid, tskOpPCheck_=object()) is True  # anything else counts as none
    assert done.wait(WAIT)
    assert mgr._JoinTask(uid) is True


# ---- Application tasks through a connection of the host.

class Config(ifx._ITaskConfig):
    def __init__(self, sync=False, queue=False, teardown=False):
        self.sync, self.queue, self.teardown = sync, queue, teardown

    isSyncTask = property(lambda self: self.sync)
    isInternalQueueEnabled = property(lambda self: self.queue)
    isExternalQueueEnabled = property(lambda self: self.queue)
    isTeardownPhaseEnabled = property(lambda self: self.teardown)


class Agent(ifx._IUTAgent):
    _xtInst = property(lambda self: "AppTask")


class Conn(ifx._IUTaskConn):
    def __init__(self, uid=None, connected=True, config=None):
        self.uid, self.connected, self.config = uid, connected, config or Config()

    _isUTConnected = property(lambda self: self.connected)
    _taskUID = property(lambda self: self.uid)
    _taskConfig = property(lambda self: self.config)
    _utAgent = property(lambda self: Agent())


OPS = {
    "start": lambda m, c: m._StartUTask(c),
    "stop": lambda m, c: m._StopUTask(c),
    "join": lambda m, c: m._JoinUTask(c, None),
}


@pytest.mark.parametrize("op, conn, codes", [
    pytest.param("start", object, [Code.VFE_00266], id="start-no-connection"),
    pytest.param("stop", object, [Code.VFE_00271], id="stop-no-connection"),
    pytest.param("join", object, [Code.VFE_00273], id="join-no-connection"),
    pytest.param("start", lambda: Conn(connected=False), [Code.VFE_00267], id="start-disconnected"),
    pytest.param("stop", lambda: Conn(connected=False), [Code.VFE_00272], id="stop-disconnected"),
    pytest.param("join", lambda: Conn(connected=False), [], id="join-disconnected"),
])
def test_xtask_guards(mgr, reported, op, conn, codes):
    reported()
    assert OPS[op](mgr, conn()) is False
    assert reported() == [c.toSInt for c in codes]


@pytest.mark.parametrize("op", ["stop", "join"])
def test_xtask_without_driver_has_nothing_to_do(mgr, reported, op):
    reported()
    assert OPS[op](mgr, Conn()) is True
    assert reported() == []


# The driver kit, filled when the app-task runnable loads, builds drivers for the
# framework's own connections only.
@pytest.mark.parametrize("config", [
    pytest.param(lambda: Config(queue=True), id="queued"),
    pytest.param(lambda: Config(), id="thread-kind"),
])
def test_xtask_first_start_of_a_foreign_connection_gets_no_driver(mgr, reported, config):
    reported()
    assert mgr._StartUTask(Conn(config=config())) is False
    assert reported() == [Code.UE_00092.toSInt, Code.UE_00274.toSInt]


def test_xtask_operations_reach_the_driver(mgr, reported):
    ran, release = threading.Event(), threading.Event()

    def target():
        ran.set()
        release.wait(WAIT)

    conn = Conn(uid=mgr._CreateThread(thrdTgtCIF_=target))
    try:
        assert mgr._StartUTask(conn) is True
        assert ran.wait(WAIT)
        assert mgr._StopUTask(conn, bCleanupDriver_=False) is True
    finally:
        release.set()
    assert mgr._JoinUTask(conn, timeout_=None) is True
    assert mgr._GetTask(conn.uid, False) is not None  # kept: no clean-up asked
    assert reported() == []


def test_xtask_connection_failing_inside_fails_the_request(mgr):
    class Failing(Conn):
        _taskUID = property(lambda self: 1 / 0)

    assert mgr._StartUTask(Failing()) is False
    assert mgr._StopUTask(Failing()) is True  # no driver read: nothing was to stop
    assert mgr._JoinUTask(Failing()) is False


def test_xtask_operations_need_a_normal_delegate(mgr, reported):
    assert mgr._InjectLcDelegate(None) is True
    reported()
    assert [OPS[op](mgr, object()) for op in OPS] == [False, False, False]
    assert reported() == []
