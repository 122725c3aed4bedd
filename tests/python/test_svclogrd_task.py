"""The log-redirection service on a real framework task: the task manager builds the
task from the profile made with the singleton and starts it; the broker hands the
service its backlog and every later line; the service's cycle writes them into the file;
a stop ends the run phase, whose teardown writes what is left."""
import logging
import time

import pytest

from test_taskdirectorimpl_coretask import mgr  # noqa: F401  (the task manager fixture)
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.afwfacility import _AbsFwService
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.svclogrd import _SvcLogRD
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.coretask import _CoreTask
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskphase import _TaskPhase
from velmorrte._zoln._rfw.fwssys.fwcore.logging import vlogapi
from velmorrte._zoln._rfw.fwssys.fwcore.logrd.logrdbroker import _LogRDBroker
from velmorrte._zolna._rfwa import fwrtesetup as rte
from velmorrte.api import ERtePolicyID as P

S = rte._FwRteSetup
LOGGER = "velmorrte.logrd.filesink"
WAIT_S = 5.0  # far beyond the 200 ms flush alert and a task's start or stop
POLL_S = 0.01


# A resting cycle wakes at most every 500 ms; a line wakes it at once, and after a rest
# longer than the 200 ms flush alert it goes out in that cycle.
REST_S = 0.5
IDLE_S = 0.7
PROMPT_S = 0.1
TRIALS = 7


def written(path):
    return path.read_text(encoding="utf-8") if path.exists() else ""


def wait_for(predicate):
    deadline = time.monotonic() + WAIT_S
    while not predicate() and time.monotonic() < deadline:
        time.sleep(POLL_S)
    return predicate()


@pytest.fixture
def redirected(tmp_path, capsys):
    """The service over a file sink, the broker redirected to it; gives the file's path.
    Restores a plain console broker and releases the service and the configuration."""
    path = tmp_path / "task.log"
    _AbsFwService._CFwsTable._InitTable()
    S._GetInstance().CleanUp()
    S._ConfigureRtePolicy([P.eDisableLogRDConsoleSink, P.eEnableLogRDFileSink], fwrdFileSinkPath_=str(path))
    logging.getLogger(LOGGER).propagate = False
    svc = _SvcLogRD._GetInstance(True)
    assert svc is not None
    _LogRDBroker._GetInstance()._CleanUp()
    broker = _LogRDBroker._GetInstance()
    broker._AActivate()
    vlogapi._PutLR("collected while activating")
    broker._ADeactivate(False, False, svc)
    yield path
    broker._CleanUp()
    plain = _LogRDBroker._GetInstance()
    plain._AActivate()
    plain._ADeactivate(True, False, None)
    if _SvcLogRD._GetInstance() is not None:
        _SvcLogRD._GetInstance().CleanUp()
    _AbsFwService._CFwsTable._CleanUpTable()
    lg = logging.getLogger(LOGGER)
    for h in list(lg.handlers):
        lg.removeHandler(h)
        h.close()
    S._GetInstance().CleanUp()
    capsys.readouterr()


def test_service_task_writes_lines_until_stopped(mgr, redirected):  # noqa: F811
    svc = _SvcLogRD._GetInstance()
    uid = mgr._CreateTask(fwtPrf_=_SvcLogRD._SvcLogRD__tskPrf, bStart_=True)
    assert isinstance(uid, int)
    task = mgr._GetTask(uid)
    assert isinstance(task, _CoreTask) and wait_for(lambda: svc.isRunning)
    for i in range(3):
        vlogapi._PutLR(f"line {i}")
    assert written(redirected) == "collected while activating\n"  # the intake only buffers
    expected = "collected while activating\n" + "".join(f"line {i}\n" for i in range(3))
    assert wait_for(lambda: written(redirected) == expected), written(redirected)  # the cycle's flush alert
    assert not svc._IsPMEnabled()

    vlogapi._PutLR("before the stop")
    assert mgr._StopTask(uid, bRemoveTask_=False) is True
    task.dHThrd.join(WAIT_S)
    assert not task.dHThrd.is_alive() and task.dtaskPhaseID == _TaskPhase._EState.eDone
    assert svc._IsPMEnabled() and written(redirected) == expected + "before the stop\n"
    vlogapi._PutLR("post mortem")
    assert written(redirected).endswith("before the stop\npost mortem\n")


def test_a_line_wakes_the_resting_cycle(mgr, redirected):  # noqa: F811
    svc = _SvcLogRD._GetInstance()
    uid = mgr._CreateTask(fwtPrf_=_SvcLogRD._SvcLogRD__tskPrf, bStart_=True)
    task = mgr._GetTask(uid)
    assert wait_for(lambda: svc.isRunning)
    assert wait_for(lambda: written(redirected) == "collected while activating\n")
    latencies = []
    for i in range(TRIALS):
        time.sleep(IDLE_S)  # the cycle rests, its flush alert due
        before, start = written(redirected), time.monotonic()
        vlogapi._PutLR(f"after rest {i}")
        assert wait_for(lambda: written(redirected) == before + f"after rest {i}\n")
        latencies.append(time.monotonic() - start)
    assert sorted(latencies)[TRIALS // 2] < PROMPT_S, latencies  # a lost wake waits up to REST_S
    assert mgr._StopTask(uid, bRemoveTask_=False) is True
    task.dHThrd.join(WAIT_S)
    assert not task.dHThrd.is_alive()
