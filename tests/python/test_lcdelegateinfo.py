"""Task info and delegate info: live, neutral-when-invalid views of a framework task,
and the per-request info that empties itself when its combination is not usable."""
import threading

import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk import acoretask
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcdelegatedefines import _ProxyInfo, _TaskInfo

WAIT = 10  # seconds: the bound of every wait on a test thread


class Emblem:
    isAutoEnclosed, isEnclosingPyThread, isDrivingXTask, dtaskUID, dtaskName = True, False, True, 7, "t7"


class Thread:
    def __init__(self, alive=True):
        self.alive = alive

    def is_alive(self):
        return self.alive


class FakeTask:
    """Stands in for a framework task until the task module defines one."""

    def __init__(self, uid=1, emblem=True, error=True, alive=True, cease=False):
        self.taskEmblem = Emblem() if emblem else None
        self.taskError = object() if error else None
        self.dHThrd = Thread(alive)
        self.threadUID, self.isInLcCeaseMode = uid, cease
        self._utConn, self.xrNumber, self.taskXPhase = "conn", 3, 21


@pytest.fixture
def framework_tasks(monkeypatch):
    """Makes FakeTask the framework task class that _ProxyInfo tests for."""
    monkeypatch.setattr(acoretask, "_AbsCoreTask", FakeTask, raising=False)


NEUTRAL = {"isInLcCeaseMode": False, "isFwHub": False, "isAutoEnclosed": False, "isEnclosingPyThread": False,
           "isDrivingXTask": False, "dtaskUID": None, "dtaskName": None, "taskError": None, "taskEmblem": None,
           "utConn": None, "xrNumber": None, "_errorImpactSyncMutex": None}


@pytest.mark.parametrize("task,mutex,invalid,responsive", [
    pytest.param(None, None, True, False, id="no-task"),
    pytest.param(FakeTask(error=False), object(), True, True, id="no-error-holder-but-alive"),
    pytest.param(FakeTask(emblem=False), object(), True, False, id="no-emblem"),
    pytest.param(FakeTask(alive=False), None, False, False, id="dead-thread"),
])
def test_task_info_validity(task, mutex, invalid, responsive):
    ti = _TaskInfo(task, mutex)
    assert ti._isInvalid is invalid and ti._isResponsive is responsive
    if invalid:
        assert {k: getattr(ti, k) for k in NEUTRAL} == NEUTRAL
        assert int(ti.taskXPhase) == 0


def test_task_info_reads_the_task_live_and_cleans_up_only_itself():
    task, mutex = FakeTask(), object()
    ti = _TaskInfo(task, mutex)
    assert ti.isFwHub and ti._errorImpactSyncMutex is mutex and ti.dtaskUID == 7 and ti.utConn == "conn"
    task.xrNumber = 4
    assert ti.xrNumber == 4 and ti.ToString() == "_TaskInfo"
    ti.CleanUp()
    assert ti._taskInst is None and ti._isInvalid and not ti.isFwHub
    ti.CleanUp()
    assert task.taskEmblem is not None


def test_proxy_info_on_the_hub_thread_borrows_the_hub_record(framework_tasks):
    hub = _TaskInfo(FakeTask(uid=1), object())
    pi = _ProxyInfo(FakeTask(uid=1), hub)
    assert pi.curTaskInfo is hub and pi.fwHubInfo is None and pi.ToString() == ""
    pi.CleanUp()
    assert not hub._isInvalid


def test_proxy_info_of_another_task_owns_its_record(framework_tasks):
    hub = _TaskInfo(FakeTask(uid=1), object())
    pi = _ProxyInfo(FakeTask(uid=2), hub)
    cur = pi.curTaskInfo
    assert pi.fwHubInfo is hub and not cur.isFwHub and cur._errorImpactSyncMutex is None
    pi.CleanUp()
    assert cur._isInvalid and not hub._isInvalid


# (current task, hub task, bIgnoreCeaseMode_, populated)
CASES = [
    pytest.param(dict(uid=2, alive=False), dict(uid=1), True, False, id="caller-thread-ended"),
    pytest.param(dict(uid=2), dict(uid=1, alive=False), True, False, id="hub-thread-ended"),
    pytest.param(dict(uid=1, alive=False), dict(uid=1, alive=False), True, False, id="hub-calls-on-dead-thread"),
    pytest.param(dict(uid=2, cease=True), dict(uid=1), True, True, id="cease-mode-ignored"),
    pytest.param(dict(uid=2, cease=True), dict(uid=1), False, False, id="caller-in-cease-mode"),
    pytest.param(dict(uid=2), dict(uid=1, cease=True), False, False, id="hub-in-cease-mode"),
    pytest.param(dict(uid=2, error=False), dict(uid=1), True, False, id="caller-half-torn-down"),
]


@pytest.mark.parametrize("cur,hub,ignore,populated", CASES)
def test_proxy_info_empties_itself_when_unusable(framework_tasks, cur, hub, ignore, populated):
    pi = _ProxyInfo(FakeTask(**cur), _TaskInfo(FakeTask(**hub), object()), ignore)
    assert (pi.curTaskInfo is not None) is populated


@pytest.mark.parametrize("cur,hub", [pytest.param(None, "hub", id="no-task"), pytest.param(5, "hub", id="no-framework-task"),
                                     pytest.param("task", 5, id="no-task-info")])
def test_proxy_info_of_wrong_arguments_is_empty(framework_tasks, cur, hub):
    args = {"task": FakeTask(uid=2), "hub": _TaskInfo(FakeTask(uid=1), object())}
    pi = _ProxyInfo(args.get(cur, cur), args.get(hub, hub))
    assert pi.curTaskInfo is None and pi.fwHubInfo is None
