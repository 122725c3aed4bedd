"""The lifecycle guard's Python face: the thread-state enumeration and the monitor data,
construction and its refusals, the state reference, the read-through queries (valid,
released), the recording checks and reports, the run-cycle time span, the guard thread
with fake set-ups that succeed, fail and raise, stop and join, and one run from start
through the coordinated shutdown to the join with a real monitor."""
import threading

import pytest

from velmorrte._zoln._rfw.fwssys.assys.ifs.tiflcdirector import _TILcManager
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk import acoretask
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.ipcp import lockres
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcconsts import _ELcCompID as C, _ILcWarden
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcdelegatedefines import _ELcSDRequest as SD
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcmn.lcwatchimpl import _LcMonitorImpl
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcphase import _LcPhase
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcrunflags import _HCLZ
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcwarden import _LcWarden
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcxphase import _LcFailure, _LcXPhaseHistory
from velmorrte._zoln._rfw.fwssys.fwcore.logging import vlogapi
from velmorrte._zoln._rfw.fwssys.fwcore.logging.logconsts import _EErrorImpact, _ELogType
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _FwIntEnum
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code
from velmorrte._zoln._rfw.fwssys.fwerrh.logs.errorjournal import _FatalLog
from velmorrte._zoln._rfw.fwtdb.fwphraseid import _EFwPhraseID as P
from velmorrte._zoln._rfw.fwtdb.fwtdbcore import _FwTDbCore

S = _LcWarden._ELcWardenState
PASS = 4242
WAIT = 10  # seconds: the bound of every wait in these tests
QUERIES = ["isLcOperable", "isLcCoreOperable", "isLcStarted", "isTaskManagerStarted", "isFwHubStarted",
           "isMainXTaskStarted", "isLcStopped", "isTaskManagerStopped", "isFwHubStopped", "isMainXTaskStopped",
           "isLcFailed", "isTaskManagerFailed", "isFwCompFailed", "isFwHubFailed", "isXTaskFailed",
           "isMainXTaskFailed", "isMiscCompFailed", "hasLcAnyFailureState"]


class Runner:
    """The lifecycle manager's set-up runner, duck-typed."""

    def __init__(self):
        self._p, self._a, self._m, self._bS = PASS, "--log_level 3", None, None
        self.cleaned = 0

    @property
    def isLcDirectorSetupRunnerSucceeded(self):
        return self._bS

    def CleanUp(self):
        self.cleaned += 1


class Manager(_TILcManager):
    """A lifecycle manager whose set-up answers as told and whose final stop stops the guard."""

    def __init__(self, setup=True, monitor=None):
        super().__init__(PASS)
        self.setup, self.monitor, self.guard = setup, monitor, None
        self.calls = []

    def _HMBS(self, ppass_, startOptions_, mainXT_=None):
        self.calls.append(("HMBS", ppass_, startOptions_, mainXT_))
        self.guard._GUpdateRunCycleLoopTimespanMS(1)
        if self.monitor is not None:
            self.guard._GSetLcMonitorImpl(self.monitor)
        if isinstance(self.setup, BaseException):
            raise self.setup
        return self.setup

    def _TIFOnLcFailure(self, failedCompID_, frcError_, atask_, bPrvRequestReply_):
        self.calls.append(("failure", failedCompID_, frcError_, atask_, bPrvRequestReply_))

    def _TIFOnLcShutdownRequest(self, sdRequest_):
        self.calls.append(("request", sdRequest_))

    def _TIFFinalizeStopFW(self, bCleanUpLcDirector_):
        self.calls.append(("finalize", bCleanUpLcDirector_))
        if self.guard._isGRunning:
            self.guard._GStop(None)


@pytest.fixture(autouse=True)
def fresh_lifecycle():
    """A history to mark and no failure or guard left behind."""
    _LcFailure._SetLcXPhaseHistory(_LcXPhaseHistory(PASS))
    _LcFailure._ClearInstance()
    vlogapi._SetVSystemExitStatus(False)
    yield
    vlogapi._SetVSystemExitStatus(None)
    _LcFailure._ClearInstance()
    _ILcWarden._sgltn = None


def make_guard(mgr):
    g = _LcWarden(PASS, mgr)
    mgr.guard = g
    return g


@pytest.fixture
def mgr():
    return Manager()


@pytest.fixture
def guard(mgr):
    g = make_guard(mgr)
    yield g
    g._GJoin()
    g.CleanUpByOwnerRequest(PASS)


def fatal(code=123):
    entry = _FatalLog(_ELogType.FTL, code)
    entry._SetErrorImpact(_EErrorImpact.eByFatalError)
    return entry


def started(sem):
    assert sem.acquire(timeout=WAIT)


# ---- Enumeration and monitor data

def test_thread_states_are_a_nested_framework_enumeration():
    assert issubclass(S, _FwIntEnum)
    assert [(m.name, m.value) for m in S] == [("eFailed", -1), ("eInitialized", 0), ("ePendingRun", 1),
                                              ("eRunning", 2), ("ePendingStop", 3), ("eDone", 4)]
    assert S.ePendingStop.compactName == "PendingStop"
    assert S.__qualname__ == "_LcWarden._ELcWardenState"


def test_monitor_data_alarm_and_clean_up():
    md = _LcWarden._LcMonData(20)
    assert (md.isShutdownEnabled, md.aliveAlarmCounter, md.aliveCounter, md._hpDivAB) == (None, None, None, None)
    assert not md.isAliveAlarmOn
    md.aliveAlarmCounter = 20
    assert not md.isAliveAlarmOn
    md.aliveAlarmCounter = 21
    assert md.isAliveAlarmOn
    md._Update(True, SD.eRShutdown, 7)
    assert (md.isShutdownEnabled, md._hpDivAB, md.aliveCounter, md.aliveAlarmCounter) == (True, SD.eRShutdown, 7, 21)
    assert md._ToString() is None
    md.CleanUp()
    assert not md.isAliveAlarmOn
    assert md.aliveAlarmCounter is None


# ---- Construction

def test_construction_registers_the_guard_and_keeps_one_state(guard):
    assert _ILcWarden._sgltn is guard
    assert isinstance(guard, _ILcWarden)
    assert isinstance(guard._GGetLcPhase(), _LcPhase)
    assert guard._GGetLcPhase() is guard._GGetLcPhase(True)
    assert guard.ToString() == _FwTDbCore.GetText(P.eLcWarden_ToString_001).format("Initialized")
    assert not guard._isGRunning


def test_second_guard_is_refused(guard, reports, codes):
    reports()
    other = _LcWarden(PASS, Manager())
    assert reports() == [f"FTL {c}" for c in codes(Code.FE_LCSF_039)]
    assert (other._GGetLcPhase(), other.ToString() or None, other._isGRunning) == (None, None, False)
    assert _ILcWarden._sgltn is guard


def test_refused_guard_without_manager_does_not_stay_registered(reports, codes):
    reports()
    refused = _LcWarden(PASS, object())
    assert reports() == [f"FTL {c}" for c in codes(Code.FE_LCSF_040)]
    assert refused._GGetLcPhase() is None
    assert _ILcWarden._sgltn is None
    _LcFailure._SetLcXPhaseHistory(_LcXPhaseHistory(PASS))
    _LcFailure._ClearInstance()
    again = _LcWarden(PASS, Manager())
    assert _ILcWarden._sgltn is again
    again.CleanUpByOwnerRequest(PASS)


@pytest.mark.parametrize("refused", [
    pytest.param(lambda g, m: _LcWarden(PASS, m), id="second-guard"),
    pytest.param(lambda g, m: g._GStart(object(), Runner()), id="start"),
])
def test_refusal_is_recorded_before_its_report_raises(guard, refused):
    other = Manager()  # outlives the system-exit mode: its own end is reported too
    vlogapi._SetVSystemExitStatus(True)
    with pytest.raises(vlogapi._VSystemExit):
        refused(guard, other)
    vlogapi._SetVSystemExitStatus(False)
    assert not _LcFailure.IsLcErrorFree()


def test_construction_after_a_failure_records_nothing_new(reports):
    _LcFailure.CheckSetLcSetupFailure(Code.FE_LCSF_002)
    reports()
    refused = _LcWarden(PASS, Manager())
    assert reports() == []
    assert refused._GGetLcPhase() is None
    assert _ILcWarden._sgltn is None


def test_release_clears_the_registration_once(guard):
    state = guard._GGetLcPhase()
    guard.CleanUpByOwnerRequest(PASS)
    assert _ILcWarden._sgltn is None
    assert state.isLcStopped  # released with the guard
    assert guard._GGetLcPhase() is None
    guard.CleanUpByOwnerRequest(PASS)
    assert _ILcWarden._sgltn is None


# ---- Queries

@pytest.mark.parametrize("query", [pytest.param(q, id=q) for q in QUERIES])
def test_boolean_query_fresh_and_released(guard, query):
    assert getattr(guard, query) is False
    guard.CleanUpByOwnerRequest(PASS)
    assert getattr(guard, query) is False


def test_view_queries_fresh_and_released(guard, reports):
    assert guard.lcFrcPanel is None
    assert guard.GetLcCompFrcView(C.eFwHub) is None
    assert guard.HasLcCompFRC(C.eFwHub) is False
    guard.CleanUpByOwnerRequest(PASS)
    reports()
    assert guard.HasLcCompFRC(None) is False
    assert guard.GetLcCompFrcView(None) is None
    assert reports() == []


def test_queries_follow_the_recorded_state(guard, mgr):
    for cid in (C.eLcDirector, C.eTMgr, C.eFwHub):
        assert guard._GSetLcOperationalState(cid, True)
    assert guard.isLcOperable and guard.isLcCoreOperable
    entry = fatal()
    assert guard._GSetLcFailure(C.eFwHub, entry)
    assert not guard.isLcOperable
    assert guard.isLcCoreOperable and guard.hasLcAnyFailureState and guard.isFwHubFailed
    first, second = guard.lcFrcPanel, guard.lcFrcPanel
    assert first is not second and first.errorCode == second.errorCode
    assert guard.HasLcCompFRC(C.eFwHub)
    assert mgr.calls == [("failure", C.eFwHub, entry, None, True)]


def test_query_waits_for_a_recording_in_progress(guard):
    state = guard._GGetLcPhase()
    seen = []
    gate = threading.Barrier(2, timeout=WAIT)

    def record():
        gate.wait()
        seen.append(guard._GSetLcOperationalState(C.eLcDirector, True))

    t = threading.Thread(target=record)
    t.start()
    gate.wait()
    t.join(WAIT)
    assert seen == [True] and guard.isLcStarted and state.isLcStarted


# ---- Recording

@pytest.mark.parametrize("args, code", [
    pytest.param((1, True), Code.VFE_00348, id="no-component"),
    pytest.param((C.eLcDirector, None), Code.VFE_00349, id="flag-none"),
    pytest.param((C.eLcDirector, 1), Code.VFE_00349, id="flag-integer"),
    pytest.param((C.eLcDirector, True, object()), Code.VFE_00350, id="no-task"),
    pytest.param((None, None, object()), Code.VFE_00348, id="first-refusal-only"),
])
def test_operational_state_refusals(guard, reports, codes, args, code):
    reports()
    assert guard._GSetLcOperationalState(*args) is False
    assert reports() == [f"FTL {c}" for c in codes(code)]
    assert not guard.isLcStarted


@pytest.mark.parametrize("args, code", [
    pytest.param((None, None), Code.VFE_00351, id="no-component"),
    pytest.param((C.eFwHub, "entry"), Code.VFE_00352, id="no-entry"),
    pytest.param((C.eFwHub, "fatal", object()), Code.VFE_00353, id="no-task"),
])
def test_failure_refusals(guard, mgr, reports, codes, args, code):
    args = tuple(fatal() if a == "fatal" else a for a in args)
    reports()
    assert guard._GSetLcFailure(*args) is False
    assert reports() == [f"FTL {c}" for c in codes(code)]
    assert mgr.calls == []


@pytest.mark.parametrize("kwargs, expected", [
    pytest.param({}, [True], id="reported"),
    pytest.param({"bInternalCall_": True}, [False], id="internal"),
    pytest.param({"bSkipReply_": True}, [], id="skipped"),
])
def test_failure_report(guard, mgr, kwargs, expected):
    assert guard._GSetLcFailure(C.eFwHub, fatal(), **kwargs) is True
    assert [call[4] for call in mgr.calls] == expected


def test_refused_start_after_the_stop_is_reported_not_fatal(guard, reports, codes):
    assert guard._GSetLcOperationalState(C.eLcDirector, True)
    assert guard._GSetLcOperationalState(C.eLcDirector, False)
    reports()
    assert guard._GSetLcOperationalState(C.eLcDirector, True) is False
    assert reports() == [f"FTL {codes(Code.VFE_00413)[0]}", f"ERR {codes(Code.VUE_00030)[0]}"]


def test_released_guard_records_nothing(guard, mgr, reports):
    guard.CleanUpByOwnerRequest(PASS)
    reports()
    assert guard._GSetLcOperationalState(None, None) is False
    assert guard._GSetLcFailure(None, None) is False
    assert reports() == [] and mgr.calls == []


# ---- Settings

@pytest.mark.parametrize("value", [pytest.param(v, id=repr(v)) for v in (0, -5, 2.5, None, True)])
def test_run_cycle_timespan_refusal(guard, reports, codes, value):
    reports()
    guard._GUpdateRunCycleLoopTimespanMS(value)
    assert reports() == [f"FTL {c}" for c in codes(Code.VFE_00347)]


def test_monitor_hand_over_ignores_what_is_no_monitor(guard, reports):
    reports()
    for thing in (None, object(), 5):
        guard._GSetLcMonitorImpl(thing)
    assert reports() == []


def test_stop_and_join_before_start_do_nothing(guard):
    sem = threading.Semaphore(0)
    guard._GStop(sem)
    guard._GJoin()
    assert not sem.acquire(timeout=0)
    assert "Initialized" in guard.ToString()


# ---- The guard thread

@pytest.mark.parametrize("setup, running", [
    pytest.param(True, True, id="succeeds"),
    pytest.param(False, False, id="fails"),
    pytest.param(SystemExit(3), False, id="raises-system-exit"),
    pytest.param(RuntimeError("boom"), False, id="raises"),
])
def test_setup_outcome(setup, running, capsys):
    mgr = Manager(setup)
    g = make_guard(mgr)
    sem = threading.Semaphore(1)
    sem.acquire()
    runner = Runner()
    assert g._GStart(sem, runner) is True
    started(sem)
    assert g._isGRunning is running
    assert _LcFailure.IsLcErrorFree() is running
    assert mgr.calls[0] == ("HMBS", PASS, "--log_level 3", None)
    assert runner._bS is (setup if isinstance(setup, bool) else None)
    if running:
        stop = threading.Semaphore(0)
        g._GStop(stop)
        assert "PendingStop" in g.ToString() or "Done" in g.ToString()
        assert stop.acquire(timeout=WAIT)
    g._GJoin()
    assert (S.eDone if running else S.eFailed).compactName in g.ToString()
    g.CleanUpByOwnerRequest(PASS)
    assert runner.cleaned == 1
    capsys.readouterr()


def test_guard_thread_is_named_and_inherits_daemon(guard):
    sem = threading.Semaphore(0)
    assert guard._GStart(sem, Runner())
    started(sem)
    names = [t.name for t in threading.enumerate()]
    assert _FwTDbCore.GetText(P.eLogMsg_LcWarden_TID_004) in names
    worker = next(t for t in threading.enumerate() if t.name == _FwTDbCore.GetText(P.eLogMsg_LcWarden_TID_004))
    assert worker.daemon is threading.current_thread().daemon
    guard._GStop(None)


@pytest.mark.parametrize("sem, runner, code", [
    pytest.param(lambda: lockres._Semaphore(1), Runner, Code.VFE_00355, id="framework-semaphore"),
    pytest.param(lambda: object(), Runner, Code.VFE_00355, id="no-semaphore"),
    pytest.param(lambda: threading.Semaphore(0), lambda: None, Code.VFE_00356, id="no-runner"),
])
def test_start_refusals(guard, reports, codes, sem, runner, code):
    reports()
    assert guard._GStart(sem(), runner()) is False
    assert reports() == [f"FTL {c}" for c in codes(code)]
    assert not _LcFailure.IsLcErrorFree()


def test_derived_host_semaphore_is_accepted_and_a_second_start_refused(guard, reports, codes):
    sem = threading.BoundedSemaphore(1)
    sem.acquire()
    assert guard._GStart(sem, Runner())
    started(sem)
    reports()
    assert guard._GStart(threading.Semaphore(0), Runner()) is False
    assert reports() == [f"FTL {c}" for c in codes(Code.VFE_00354)]
    assert guard._isGRunning
    guard._GStop(None)


def test_start_after_a_failure_runs_no_setup(guard, mgr):
    _LcFailure.CheckSetLcSetupFailure(Code.FE_LCSF_002)
    assert guard._GStart(threading.Semaphore(0), Runner()) is False
    assert mgr.calls == []
    assert "Initialized" in guard.ToString()


def test_run_from_start_through_the_coordinated_shutdown_to_join():
    mon = _LcMonitorImpl(PASS, _HCLZ(), _LcXPhaseHistory(PASS))
    mgr = Manager(True, mon)
    g = make_guard(mgr)
    assert g._GSetLcOperationalState(C.eLcDirector, True)
    sem = threading.Semaphore(1)
    sem.acquire()
    assert g._GStart(sem, Runner())
    started(sem)
    assert g._isGRunning
    mon._EnableCoordinatedShutdown(False)
    g._GJoin()
    assert "Done" in g.ToString()
    assert [c for c in mgr.calls if c[0] != "HMBS"] == [("request", SD.eRShutdown), ("finalize", False)]
    assert not mon._isCsdsRunning
    assert g.isLcStopped
    g.CleanUpByOwnerRequest(PASS)
    mon.CleanUpByOwnerRequest(PASS)


class FakeTask:
    """A framework task as the lifecycle state reads it."""

    def __init__(self):
        self.isValid, self.dtaskUID, self.dtaskName = True, 1002, "Task1002"
        self.dHThrd = threading.current_thread()


def test_failure_report_passes_the_task_on(guard, mgr, monkeypatch):
    monkeypatch.setattr(acoretask, "_AbsCoreTask", FakeTask, raising=False)
    task = FakeTask()
    entry = fatal()
    assert guard._GSetLcFailure(C.eFwHub, entry, task)
    assert mgr.calls == [("failure", C.eFwHub, entry, task, True)]
    assert guard.HasLcCompFRC(C.eFwHub, task)


def test_entry_bound_to_a_task_without_the_task_is_refused_by_the_state(guard, mgr, monkeypatch, reports, codes):
    monkeypatch.setattr(acoretask, "_AbsCoreTask", FakeTask, raising=False)
    entry = fatal()
    entry._SetTaskInstance(FakeTask())
    reports()
    assert guard._GSetLcFailure(C.eFwHub, entry) is False
    assert reports()[-1] == f"ERR {codes(Code.VUE_00031)[0]}"
    assert mgr.calls == []


class RaisingManager(Manager):
    """A manager whose shutdown request raises: the guard logs it and goes on."""

    def _TIFOnLcShutdownRequest(self, sdRequest_):
        super()._TIFOnLcShutdownRequest(sdRequest_)
        raise SystemExit(f"refused {sdRequest_.value}")


def test_exception_in_the_shutdown_is_logged_and_the_shutdown_goes_on(capsys):
    mon = _LcMonitorImpl(PASS, _HCLZ(), _LcXPhaseHistory(PASS))
    mgr = RaisingManager(True, mon)
    g = make_guard(mgr)
    assert g._GSetLcOperationalState(C.eLcDirector, True)
    sem = threading.Semaphore(0)
    assert g._GStart(sem, Runner())
    started(sem)
    mon._EnableCoordinatedShutdown(False)
    g._GJoin()
    out = capsys.readouterr().out
    assert "Traceback" in out and "SystemExit: refused 52" in out
    assert [c[0] for c in mgr.calls if c[0] != "HMBS"] == ["request", "finalize"]
    assert "Done" in g.ToString() and g.isLcStopped
    g.CleanUpByOwnerRequest(PASS)
    mon.CleanUpByOwnerRequest(PASS)
