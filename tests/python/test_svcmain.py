"""The main service over a real lifecycle monitor, its runnable's state and lifecycle
answers set by the test: construction and clean-up, the shutdown actions, the stored
foreign fatal errors with hand-over, pruning and harvest, the processing feasibility,
the run cycle, the message and progress hooks, the error-handler callback and ceasing
with the coordinated-shutdown gates."""
import threading
import types

import pytest
from rblpeers import Profile, Task

from velmorrte._zoln._rfw.fwssys.assys.fwsscommon import _FwSSCommon
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws import svcmain
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws import svcmainbase as smbm
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.afwfacility import _AbsFwService
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.ipcp.lockres import _Mutex
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskkit import _EFwsID as Sid
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskkit import _EProcessingFeasibilityID as PF
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskkit import _ERunProgressID as RP
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskxsheet import _TaskXSheet
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcconsts import _ELcCompID as C
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcconsts import _ILcDelegate
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcdelegatedefines import _ELcSDRequest as SD
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcmn.lcwatchimpl import _LcMonitorImpl
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcrunflags import _HCLZ
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcxphase import _LcXPhaseHistory
from velmorrte._zoln._rfw.fwssys.fwcore.logging.logconsts import _EErrorImpact as I
from velmorrte._zoln._rfw.fwssys.fwcore.logging.logconsts import _ELogType as T
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EDepInjCmd
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EExecutionCmdID as X
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code
from velmorrte._zoln._rfw.fwssys.fwerrh.logs.errorjournal import _FatalLog
from velmorrte._zoln._rfw.fwssys.fwerrh.pcfaulthandler import _EPcFaultHandlerCBID as CB
from velmorrte._zoln._rfw.fwssys.fwmsg.disp.fwfifo import _FwFifo

Table = _AbsFwService._CFwsTable
PASS = 5
HUB_TASK = object()             # the framework main task the service names in its reports
WAIT_S = 15.0                   # bound of every wait on another thread
GATE_TIMEOUT_S = 5.0            # the gates of a monitor without blocks pass well within it


class Main(svcmain._SvcMain):
    """The main service as a running framework main task in normal mode sees it, with
    every answer of its runnable and lifecycle delegate set by the test; what it asks
    of them is recorded in `calls`, in order."""

    def __init__(self, mon):
        self.running, self.aborting, self.failed, self.cease = True, False, False, False
        self.feasible, self.lcFailure, self.operable, self.normal = True, False, True, True
        self.procErrors, self.startFWCs, self.ceaseTLB, self.calls = X.eContinueOrOK, True, None, []
        super().__init__(mon)

    isRunning = property(lambda self: self.running)
    isAborting = property(lambda self: self.aborting)
    isFailed = property(lambda self: self.failed)
    _isInLcCeaseMode = property(lambda self: self.cease)
    _lcCeaseTLB = property(lambda self: self.ceaseTLB)
    _dTask = property(lambda self: HUB_TASK)

    def _GetProcessingFeasibility(self, errLog_=None):
        return PF.eFeasible if self.feasible else PF.eUnfeasible

    def _PcHasLcAnyFailureState(self):
        return self.lcFailure

    def _PcIsLcOperable(self):
        return self.operable

    def _PcIsLcDelegateModeNormal(self):
        return self.normal() if callable(self.normal) else self.normal

    def _PcNotifyLcFailure(self, failedCompID_, frcError_, atask_=None):
        self.calls.append(("failure", failedCompID_, frcError_, atask_))

    def _ProcErrors(self, bCheckForFEOnly_=False):
        self.calls.append(("procErrors", bCheckForFEOnly_, list(self._GetStoredFFEsList())))
        return self.procErrors

    def _UpdateCeaseTLB(self, bEnding_):
        self.calls.append(("ceaseTLB", bEnding_))

    def _StartFWCs(self):
        self.calls.append(("startFWCs",))
        return self.startFWCs

    def _TearDownExecutable(self):
        self.calls.append(("teardown",))
        return True

    def failures(self):
        return [c[1:] for c in self.calls if c[0] == "failure"]


class PeerTask:
    """Another task, as a stored error names it."""

    def __init__(self, comp=C.eFwDspr, valid=True):
        self.comp, self.isValid = comp, valid

    def GetLcCompID(self):
        return self.comp


def fatal(impact=I.eByFatalError, task=None):
    """A fatal entry of another task with its own mutex; pending while its impact is one."""
    e = _FatalLog(T.FTL)
    if impact is not None:
        e._SetErrorImpact(impact, _Mutex())
    if task is not None:
        e._SetTaskInstance(task)
    return e


def invalid():
    e = fatal()
    e._ForceCleanUp()
    return e


def hand_over(m, *entries):
    return m._SvcMain__ProcFFErrors(lstFFErrors_=list(entries), bOnErrHdlrCallback_=True)


@pytest.fixture
def env():
    """The service table with the main service only, a monitor over a published run state."""
    assert _TaskXSheet._DepInjection(_EDepInjCmd.eInject, 50)
    Table._InitTable(lstFwcIDs_=[Sid.eSvcMain])
    before = _FwSSCommon._HMDivCF()
    rs = _HCLZ()
    _FwSSCommon._HMDivCG(rs)
    mon = _LcMonitorImpl(PASS, rs, _LcXPhaseHistory(PASS))
    yield types.SimpleNamespace(mon=mon, rs=rs)
    for svc in Table._HMDivCC():
        svc.CleanUp()
    Table._CleanUpTable()
    mon.CleanUpByOwnerRequest(PASS)
    _FwSSCommon._HMDivCG(before)
    _TaskXSheet._DepInjection(_EDepInjCmd.eDeInject, None)


@pytest.fixture
def m(env, reported):
    svc = Main(env.mon)
    assert reported() == []
    yield svc
    svc.CleanUp()


# ---- Construction, text form, clean-up.

class DummyMonitor(_LcMonitorImpl):
    _isDummyMonitor = True


def released_monitor():
    mon = _LcMonitorImpl(PASS, None, None)
    mon.CleanUpByOwnerRequest(PASS)
    return mon


@pytest.mark.parametrize("make_monitor", [
    pytest.param(lambda env: None, id="none"),
    pytest.param(lambda env: object(), id="no-monitor"),
    pytest.param(lambda env: DummyMonitor(PASS, env.rs, None), id="dummy"),
    pytest.param(lambda env: released_monitor(), id="released"),
])
def test_refused_monitor_builds_no_service(make_monitor, env, reported, codes):
    mon = make_monitor(env)
    svc = Main(mon)
    assert reported() == codes(Code.VFE_00066)
    assert svc._lcMonitorImpl is None and svc._GetStoredFFEsList() is None and svc._isInvalid
    assert Table._GetFwsInstance(Sid.eSvcMain) is None
    svc.CleanUp()
    if isinstance(mon, _LcMonitorImpl) and mon.isValid:
        mon.CleanUpByOwnerRequest(PASS)


def test_constructed_service(m, env):
    assert m._lcMonitorImpl is env.mon and not m._isInvalid
    assert m._GetStoredFFEsList() == [] and m._GetStoredFFEsList() is m._GetStoredFFEsList()
    s = m._SvcMain__s
    assert (s.numTasks, s.numRunningTasks, s.numXTasks, s.numRunningXTasks, s.lifeSignAlarmReport) == (0, 0, 0, 0, None)
    assert Table._GetFwsInstance(Sid.eSvcMain) is m
    assert m._ToString() == smbm._SvcMainBase._ToString(m, False, None)


def test_invalid_after_the_base_releases_nothing(env, reported, codes):
    Table._CleanUpTable()
    Table._InitTable(lstFwcIDs_=[Sid.eSvcDisp])
    svc = Main(env.mon)
    assert reported() == codes(Code.VFE_00067, Code.VFE_00069)
    assert svc._lcMonitorImpl is None and svc._GetStoredFFEsList() is None
    svc.CleanUp()
    assert reported() == []


def test_failed_creation_of_the_services_leaves_no_main_service_registered(env, reported, codes):
    Table._CleanUpTable()
    Table._InitTable(lstFwcIDs_=[Sid.eSvcMain, Sid.eSvcDisp])
    mp = pytest.MonkeyPatch()
    mp.setattr(smbm, "_SvcDispatcher", type("Refusing", (), {"_GetInstance": staticmethod(lambda **kw: None)}))
    try:
        svc = Main(env.mon)
    finally:
        mp.undo()
    assert reported() == codes(Code.VFE_00069, Code.VFE_00069)
    assert svc._lcMonitorImpl is None and svc._isInvalid
    assert Table._GetFwsInstance(Sid.eSvcMain) is None and Table._GetSize() == 0


def test_clean_up_releases_every_stored_entry(env, reported):
    svc = Main(env.mon)
    pending, resolved, gone = fatal(), fatal(I.eNoImpact), invalid()
    hand_over(svc, pending, resolved, gone)
    lst = svc._GetStoredFFEsList()
    svc.CleanUp()
    assert all(e.isInvalid for e in (pending, resolved, gone))
    assert lst == [] and svc._GetStoredFFEsList() is None
    assert (svc._lcMonitorImpl, svc._SvcMain__s) == (None, None)
    assert Table._GetFwsInstance(Sid.eSvcMain) is None and env.mon.isValid
    assert reported() == []


# ---- Shutdown actions.

@pytest.mark.parametrize("request_, comp, processes, report", [
    pytest.param(SD.eRShutdown, None, False, [], id="shutdown"),
    pytest.param(SD.eRShutdown, C.eFwDspr, False, [], id="shutdown-named"),
    pytest.param(SD.eRPreShutdown, None, True, [], id="pre-shutdown"),
    pytest.param(SD.eRPreShutdown, C.eFwDspr, False, [], id="pre-shutdown-named"),
    pytest.param(SD.eRLcFailure, C.eFwDspr, False, [], id="failure-named"),
    pytest.param(SD.eRLcFailure, None, True, [Code.VFE_00990], id="failure-unnamed"),
])
def test_shutdown_action_steps_by_request(request_, comp, processes, report, m, reported, codes):
    stored = fatal(task=PeerTask())
    hand_over(m, stored)
    assert m._OnProcShutdownAction(request_, failedCompID_=comp) is True
    assert reported() == codes(*report)
    if processes:
        # The error handler first, with the stored entry still there; then the harvest.
        assert m.calls[0] == ("procErrors", True, [stored])
        assert m._GetStoredFFEsList() == []
    else:
        assert m.calls == [] and m._GetStoredFFEsList() == [stored]


@pytest.mark.parametrize("setup, expected", [
    pytest.param(dict(), True, id="goes-on"),
    pytest.param(dict(aborting=True), False, id="was-aborting"),
    pytest.param(dict(procErrors=X.eAbortOrFailed), False, id="errors-abort"),
    pytest.param(dict(procErrors=None), False, id="errors-none-aborts"),
    pytest.param(dict(procErrors=X.eStopOrNOK), True, id="errors-stop"),
    pytest.param(dict(failed=True, running=False), False, id="state-maps-to-abort"),
    pytest.param(dict(running=False), True, id="state-maps-to-stop"),
])
def test_shutdown_action_result(setup, expected, m):
    vars(m).update(setup)
    assert m._OnProcShutdownAction(SD.eRPreShutdown) is expected
    assert [c[0] for c in m.calls] == ["procErrors"]


@pytest.mark.parametrize("ending", [pytest.param(False, id="ceasing"), pytest.param(True, id="ending")])
def test_shutdown_action_updates_the_cease_block_in_cease_mode(ending, m):
    # In cease mode the state maps to abort exactly when the cease block is ending.
    vars(m).update(cease=True, ceaseTLB=types.SimpleNamespace(_isEndingCease=ending))
    assert m._OnProcShutdownAction(SD.eRShutdown) is not ending
    assert m.calls == [("ceaseTLB", ending)]


def test_shutdown_action_on_an_invalid_service_is_refused(m):
    m.CleanUp()
    assert m._OnProcShutdownAction(SD.eRPreShutdown) is False and m.calls == []


# ---- Pruning and hand-over.

@pytest.mark.parametrize("second, released", [
    pytest.param(I.eNoImpact, True, id="resolved-released"),
    pytest.param(I.eNIByFrcLinkage, False, id="frc-linked-dropped"),
    pytest.param(I.eNIByFrcLinkageDueAbortCmd, False, id="frc-linked-abort-dropped"),
])
def test_pruning_keeps_the_pending_entries_in_the_same_list(second, released, m):
    a, b, c = fatal(), fatal(second), invalid()
    hand_over(m, a, b, c)
    lst = m._GetStoredFFEsList()
    m._UpdateSFFEsPS()
    assert lst == [a] and m._GetStoredFFEsList() is lst
    assert a.isValid and b.isInvalid is released


@pytest.mark.parametrize("impacts, left", [
    pytest.param([I.eByFatalError, I.eByUserError, I.eByAbortCmd], 3, id="all-pending"),
    pytest.param([I.eNoImpact, I.eNoImpact], 0, id="all-resolved"),
])
def test_pruning_of_uniform_lists(impacts, left, m):
    entries = [fatal(i) for i in impacts]
    hand_over(m, *entries)
    lst = m._GetStoredFFEsList()
    m._UpdateSFFEsPS()
    assert m._GetStoredFFEsList() is lst and lst == entries[:left]
    assert all(e.isValid for e in entries[:left]) and all(e.isInvalid for e in entries[left:])


def test_hand_over_stores_into_an_empty_list_only(m):
    e1, e2 = fatal(), fatal()
    lst = m._GetStoredFFEsList()
    assert hand_over(m, e1, e2) == X.eContinueOrOK
    assert lst == [e1, e2] and m._GetStoredFFEsList() is lst and m.failures() == []
    assert hand_over(m, fatal()) == X.eContinueOrOK
    assert m.failures() == [(C.eFwHub, None, HUB_TASK)] and lst == [e1, e2]
    assert m._SvcMain__ProcFFErrors(bOnErrHdlrCallback_=True) == X.eContinueOrOK


def test_hand_over_of_nothing_changes_nothing(m):
    assert m._SvcMain__ProcFFErrors(bOnErrHdlrCallback_=True) == X.eContinueOrOK
    assert m._GetStoredFFEsList() == [] and m.failures() == []


def test_processing_without_a_list_reports_it(m, reported, codes):
    m.CleanUp()
    reported()
    m._SvcMain__ProcFFErrors(bIgnoreFeasibility_=True)
    assert m.failures() == [(C.eFwHub, None, HUB_TASK)]
    assert reported() == codes(Code.FE_00028)


# ---- Harvest.

def run_coordinated_shutdown(env):
    env.mon._EnableCoordinatedShutdown()
    assert env.rs._HMLZAG()


def test_harvest_reports_each_clone_while_the_coordinated_shutdown_runs(m, env):
    dispatcher, manager = PeerTask(C.eFwDspr), PeerTask(C.eProcMgr)
    e1, e2 = fatal(task=dispatcher), fatal(task=manager)
    hand_over(m, e1, e2)
    run_coordinated_shutdown(env)
    assert m._SvcMain__ProcFFErrors(bIgnoreFeasibility_=True) == X.eContinueOrOK
    reports = m.failures()
    assert [(comp, task) for comp, _, task in reports] == [(C.eFwDspr, dispatcher), (C.eProcMgr, manager)]
    clones = [clone for _, clone, _ in reports]
    assert all(c.isInvalid for c in clones) and clones[0] is not e1 and clones[1] is not e2
    assert e1.isValid and e2.isValid and m._GetStoredFFEsList() == []


@pytest.mark.parametrize("task", [
    pytest.param(None, id="no-task"),
    pytest.param(PeerTask(valid=False), id="invalid-task"),
])
def test_harvest_names_an_unknown_task_as_misc_component(task, m, env):
    hand_over(m, fatal(task=task))
    run_coordinated_shutdown(env)
    m._SvcMain__ProcFFErrors(bIgnoreFeasibility_=True)
    assert [(comp, t) for comp, _, t in m.failures()] == [(C.eMiscComp, HUB_TASK)]


def test_harvest_without_coordinated_shutdown_reports_nothing_and_empties_the_list(m):
    e1, e2 = fatal(task=PeerTask()), fatal(task=PeerTask())
    hand_over(m, e1, e2)
    m._SvcMain__ProcFFErrors(bIgnoreFeasibility_=True)
    assert m.failures() == [] and m._GetStoredFFEsList() == []
    assert e1.isValid and e2.isValid


@pytest.mark.parametrize("first, released", [
    pytest.param(I.eNoImpact, True, id="resolved"),
    pytest.param(I.eNIByFrcLinkage, False, id="frc-linked"),
])
def test_pruning_then_harvest(first, released, m, env):
    a, b = fatal(first, task=PeerTask()), fatal(task=PeerTask(C.eProcMgr))
    hand_over(m, a, b)
    run_coordinated_shutdown(env)
    m._SvcMain__ProcFFErrors(bIgnoreFeasibility_=True)
    assert a.isInvalid is released and b.isValid
    (comp, clone, _), = m.failures()
    assert comp == C.eProcMgr and clone.isInvalid and m._GetStoredFFEsList() == []


DISPATCH_ROUNDS = 100


def test_shutdown_actions_while_the_main_task_reports_failures(m, env):
    """The delegate passes each reported failure on at once, as a shutdown action under
    its API lock, while the guard dispatches shutdown actions under the same lock: neither
    thread waits for the other, and every stored entry is reported exactly once."""
    api = threading.RLock()
    run_coordinated_shutdown(env)
    reports = []

    def notify(failedCompID_, frcError_, atask_=None):
        with api:
            reports.append(failedCompID_)
            m._OnProcShutdownAction(SD.eRPreShutdown)

    m._PcNotifyLcFailure = notify
    start = threading.Barrier(2, timeout=WAIT_S)

    def main_task():
        start.wait()
        for _ in range(DISPATCH_ROUNDS):
            hand_over(m, fatal(task=PeerTask()))
            m._SvcMain__ProcFFErrors(bIgnoreFeasibility_=True)

    def guard():
        start.wait()
        for _ in range(DISPATCH_ROUNDS):
            with api:
                m._OnProcShutdownAction(SD.eRPreShutdown)

    threads = [threading.Thread(target=body, daemon=True) for body in (main_task, guard)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(WAIT_S)
    assert not any(t.is_alive() for t in threads)
    assert m._GetStoredFFEsList() == []
    # A hand-over into a list not yet harvested is refused and reported as the main
    # task's own failure; every one stored is reported as its task's.
    assert reports.count(C.eFwDspr) == DISPATCH_ROUNDS - reports.count(C.eFwHub)
    assert set(reports) <= {C.eFwDspr, C.eFwHub}


# ---- Processing feasibility.

@pytest.mark.parametrize("setup, kwargs, by_mr, expected, report", [
    pytest.param(dict(), {}, True, X.eContinueOrOK, None, id="main-runner"),
    pytest.param(dict(), {}, False, X.eStopOrNOK, None, id="not-main-runner"),
    pytest.param(dict(aborting=True), {}, False, X.eAbortOrFailed, None, id="not-main-runner-aborting"),
    pytest.param(dict(cease=True), {}, False, X.eAbortOrFailed, None, id="not-main-runner-ceasing"),
    pytest.param(dict(lcFailure=True), {}, True, X.eStopOrNOK, None, id="failure-main-runner"),
    pytest.param(dict(lcFailure=True), {}, False, X.eStopOrNOK, None, id="failure-not-main-runner"),
    pytest.param(dict(feasible=False), {}, False, X.eContinueOrOK, None, id="not-feasible"),
    pytest.param(dict(), dict(curFE_="fe"), True, X.eContinueOrOK, Code.FE_00026, id="error-without-reason"),
    pytest.param(dict(), dict(cbID_=CB.eAbortTaskDueToLcFailure), True, X.eContinueOrOK, Code.FE_00027,
                 id="reason-not-accepted"),
    pytest.param(dict(), dict(cbID_=CB.eAbortTaskDueToUnexpectedCall), True, X.eContinueOrOK, None,
                 id="unexpected-call-accepted"),
    pytest.param(dict(), dict(cbID_=CB.eProcessObservedForeignFatalErrors), False, X.eStopOrNOK, None,
                 id="foreign-errors-accepted"),
])
def test_feasibility(setup, kwargs, by_mr, expected, report, m, env, reported, codes):
    vars(m).update(setup)
    if by_mr:
        env.mon._ActivateCsdsByMR(50)
    if kwargs.get("curFE_") == "fe":
        kwargs = dict(curFE_=fatal())
    assert m._SvcMain__CheckProcessingFeasiblity(**kwargs) == expected
    assert m.failures() == ([(C.eFwHub, None, HUB_TASK)] if report else [])
    assert reported() == (codes(report) if report else [])


class ClaimsInvalid(Main):
    _isInvalid = True


@pytest.mark.parametrize("make", [
    pytest.param(lambda env: Main(env.mon), id="cleaned-up"),
    pytest.param(lambda env: ClaimsInvalid(env.mon), id="override"),
])
def test_feasibility_of_an_invalid_service_is_abort(make, env):
    svc = make(env)
    if type(svc) is Main:
        svc.CleanUp()
    assert svc._SvcMain__CheckProcessingFeasiblity() == X.eAbortOrFailed
    svc.CleanUp()


def test_processing_that_is_not_feasible_leaves_the_list(m):
    e = fatal()
    hand_over(m, e)
    assert m._SvcMain__ProcFFErrors() == X.eContinueOrOK
    assert m._GetStoredFFEsList() == [e]


# ---- Run cycle.

def test_cycle_ends_when_the_coordinated_shutdown_is_enabled(m, env):
    env.mon._EnableCoordinatedShutdown()
    _AbsFwService._HMDrsBB(False)
    assert m._RunExecutable() is False
    assert m._fwSSM._HCDRS__c == 0 and m.calls == []


def test_cycle_with_engaged_gate_only_steps_it(m, env):
    _AbsFwService._HMDrsBB(False)
    hand_over(m, fatal())
    m._SvcMain__s.lifeSignAlarmReport = "kept"
    for step in (1, 2, 3):
        assert m._RunExecutable() is True
        assert m._fwSSM._HCDRS__c == step
    assert env.mon._isCsdsIdle and len(m._GetStoredFFEsList()) == 1
    assert m._SvcMain__s.lifeSignAlarmReport == "kept"


def test_first_regular_cycle_activates_the_coordinated_shutdown_for_the_main_runner(m, env):
    assert m._RunExecutable() is True
    assert env.mon._isCsdsByMR and env.mon._lcMonRunPhaseFreqMS == m._xcard.runPhaseFreqMS
    env.mon._ActivateCsdsByMR(None)
    env.mon._ActivateCsdsByMR(7)
    assert m._RunExecutable() is True
    assert env.mon._lcMonRunPhaseFreqMS == 7


@pytest.mark.parametrize("setup, expected", [
    pytest.param(dict(feasible=False, running=False), False, id="stop"),
    pytest.param(dict(feasible=False, running=False, failed=True), None, id="abort"),
])
def test_cycle_ends_with_the_foreign_error_processing(setup, expected, m):
    vars(m).update(setup)
    m._SvcMain__s.lifeSignAlarmReport = "kept"
    assert m._RunExecutable() is expected
    assert m._SvcMain__s.lifeSignAlarmReport == "kept"


def test_cycle_of_a_service_no_longer_running_skips_the_summary(m, env):
    env.mon._ActivateCsdsByMR(50)
    m.running = False
    m._SvcMain__s.lifeSignAlarmReport = "kept"
    assert m._RunExecutable() is False
    assert m._SvcMain__s.lifeSignAlarmReport == "kept"


def test_cycle_refreshes_the_summary(m, env):
    env.mon._ActivateCsdsByMR(50)
    m._SvcMain__s.lifeSignAlarmReport = "old"
    assert m._RunExecutable() is True
    assert m._SvcMain__s.lifeSignAlarmReport is None and m._SvcMain__s.unchangedCounter == 1


class KeptRunning(svcmain._SvcMain):
    """A main service that keeps the runnable's state properties: its driving task answers."""

    def _GetProcessingFeasibility(self, errLog_=None):
        return PF.eFeasible

    def _PcHasLcAnyFailureState(self):
        return False


class DrivingTask:
    """Stands in for the framework main task: running or not; anything else unset."""

    def __init__(self, running, failed=False):
        self.isRunning, self.isFailed = running, failed
        self.ceaseTLBState = types.SimpleNamespace(_isNone=True)

    def __getattr__(self, name):
        return None


@pytest.mark.parametrize("task, expected", [
    pytest.param(DrivingTask(True), True, id="running"),
    pytest.param(DrivingTask(False), False, id="stopped"),
    pytest.param(DrivingTask(False, failed=True), None, id="failed"),
])
def test_cycle_of_a_service_keeping_the_state_properties_asks_its_task(task, expected, env):
    svc = KeptRunning(env.mon)
    try:
        svc._AbsRunnable__ft = task
        env.mon._ActivateCsdsByMR(50)
        assert svc._RunExecutable() is expected
    finally:
        svc._AbsRunnable__ft = None
        svc.CleanUp()


RUNS = 3  # the overriding run hook's cycles, the last of which stops the run


class OverridesTheRunHook(Main):
    """A main service whose class overrides the run hook, run by its own run phase: the
    C++ cycle the framework's class takes must leave the override to be called."""

    def __init__(self, mon):
        self.runs = 0
        super().__init__(mon)

    def _OnRunProgressNotification(self, eRunProgressID_):
        return True

    def _RunExecutable(self, *args, **kwargs):
        self.runs += 1
        return self.runs < RUNS


class EndingTask(Task):
    """The driving task of a run that ends outside cease mode, without cease block."""

    ceaseTLBState = types.SimpleNamespace(_isNone=True, _isPrepareCeasing=False, _isEnterCeasing=False, _isEndingCease=False,
                                          _isDeceased=False)

    def __init__(self, profile, **state):
        super().__init__(profile, **state)
        del self.ceaseTLBState  # the class's

    def CreateLcCeaseTLB(self, md_, bEnding_):
        return None


def test_run_phase_calls_the_run_hook_a_subclass_overrides(env):
    svc = OverridesTheRunHook(env.mon)
    profile = Profile(iq=_FwFifo.CreateInstance(8), xq=_FwFifo.CreateInstance(8))
    svc._RblSetTaskProfile(profile)
    task = EndingTask(profile, isRunning=True, isStarted=True)
    svc._RblSetTask(task)
    ends = threading.Timer(WAIT_S, lambda: setattr(task, "isRunning", False))  # a skipped override ends the run here
    ends.start()
    try:
        svc._Run(None)
    finally:
        ends.cancel()
        svc.CleanUp()
    assert svc.runs == RUNS


def counted(answer, asked):
    def hook(*args, **kwargs):
        asked.append(args)
        return answer
    return hook


@pytest.mark.parametrize("hook, answer", [
    pytest.param("_GetProcessingFeasibility", PF.eFeasible, id="feasibility"),
    pytest.param("_PcIsLcCoreOperable", True, id="lifecycle-query"),
])
@pytest.mark.parametrize("on_instance", [pytest.param(False, id="class"), pytest.param(True, id="instance")])
def test_cycle_with_nothing_stored_still_asks_an_overridden_feasibility_hook(hook, answer, on_instance, env):
    asked = []
    overrides = {} if on_instance else {hook: counted(answer, asked)}
    svc = type("Overriding", (svcmain._SvcMain,), overrides)(env.mon)
    try:
        if on_instance:
            setattr(svc, hook, counted(answer, asked))
        env.mon._ActivateCsdsByMR(50)
        for _ in range(PASS):
            svc._RunExecutable()
        assert svc._GetStoredFFEsList() == [] and len(asked) == PASS
    finally:
        svc.CleanUp()


# ---- Message and progress hooks.

@pytest.mark.parametrize("hook, code", [
    pytest.param("_ProcessInternalMsg", Code.VFE_00070, id="internal"),
    pytest.param("_ProcessExternalMsg", Code.VFE_00071, id="external"),
])
@pytest.mark.parametrize("running", [True, False])
def test_message_hooks(hook, code, running, m, reported, codes):
    m.running = running
    msg = {"kept": 1}
    assert getattr(m, hook)(msg) is running
    assert getattr(m, hook)(msg, callback_=None) is running and msg == {"kept": 1}
    assert reported() == []
    assert getattr(m, hook)(msg, print) is None
    assert reported() == codes(code)


@pytest.mark.parametrize("operable, arg, expected, report", [
    pytest.param(False, RP.eReadyToRun, None, [], id="not-operable"),
    pytest.param(False, 220, None, [], id="not-operable-wrong-type"),
    pytest.param(True, 220, None, [Code.VFE_00072], id="wrong-type"),
    pytest.param(True, None, None, [Code.VFE_00072], id="none"),
    pytest.param(True, RP.eExecuteSetupDone, True, [], id="setup-done"),
    pytest.param(True, RP.eRunDone, True, [], id="run-done"),
])
def test_run_progress_without_start(operable, arg, expected, report, m, env, reported, codes):
    m.operable = operable
    assert m._OnRunProgressNotification(arg) is expected
    assert reported() == codes(*report)
    assert m.calls == [] and env.mon._isCsdsIdle


@pytest.mark.parametrize("started, expected", [pytest.param(True, True, id="started"),
                                               pytest.param(False, None, id="start-fails")])
def test_ready_to_run_waits_for_normal_mode_then_starts_the_services(started, expected, m, env):
    answers = iter([False, False, True])
    m.normal, m.startFWCs = lambda: next(answers), started
    assert m._OnRunProgressNotification(RP.eReadyToRun) is expected
    assert m.calls == [("startFWCs",)]
    assert env.mon._isCsdsByMR and env.mon._lcMonRunPhaseFreqMS == m._xcard.runPhaseFreqMS


def test_ready_to_run_ends_when_the_coordinated_shutdown_is_enabled_meanwhile(m, env):
    polls = []

    def normal():
        polls.append(1)
        if len(polls) == 2:
            env.mon._EnableCoordinatedShutdown()
        return False

    m.normal = normal
    assert m._OnRunProgressNotification(RP.eReadyToRun) is False
    assert len(polls) == 2 and m.calls == []


# ---- Error-handler callback.

def test_callback_with_foreign_errors_hands_them_over(m, env):
    env.mon._ActivateCsdsByMR(50)
    e1, e2 = fatal(), fatal()
    assert m._ProcFwcErrorHandlerCallback(CB.eProcessObservedForeignFatalErrors, lstFFE_=[e1, e2]) == X.eContinueOrOK
    assert m._GetStoredFFEsList() == [e1, e2] and m.failures() == []


@pytest.mark.parametrize("reason", [CB.eProcessFwHubLcFailure, CB.eAbortTaskDueToUnexpectedCall])
def test_callback_for_the_main_tasks_own_error_notifies_its_failure(reason, m, env):
    env.mon._ActivateCsdsByMR(50)
    fe = fatal()
    assert m._ProcFwcErrorHandlerCallback(reason, curFE_=fe) == X.eContinueOrOK
    assert m.failures() == [(C.eFwHub, fe, HUB_TASK)]


def test_callback_returns_the_feasibility_answer_and_does_nothing_else(m):
    assert m._ProcFwcErrorHandlerCallback(CB.eProcessObservedForeignFatalErrors, lstFFE_=[fatal()]) == X.eStopOrNOK
    assert m._GetStoredFFEsList() == [] and m.failures() == []


# ---- Ceasing.

class CeaseBlock:
    def __init__(self, m, mon):
        self.m, self.mon = m, mon

    def UpdateCeaseState(self, bEnding_):
        self.m.calls.append(("ceaseState", bEnding_, self.mon._isCsdsRunning))


@pytest.fixture
def ceasing(m, env):
    m.cease, m.ceaseTLB = True, CeaseBlock(m, env.mon)
    return m


def cease_calls(m):
    """The calls of the cease steps; the tear-down processes errors after its hook."""
    return [c for c in m.calls if c[0] != "procErrors"]


def test_prepare_ceasing_on_a_released_service_does_nothing(ceasing):
    ceasing.CleanUp()
    assert ceasing._PrepareCeasing() is None and ceasing.calls == []


def test_prepare_ceasing_outside_cease_mode_does_nothing(ceasing):
    ceasing.cease = False
    assert ceasing._PrepareCeasing() is None and ceasing.calls == []


def test_prepare_ceasing_not_managed_by_the_main_runner_runs_no_gate(ceasing, env):
    env.mon._EnableCoordinatedShutdown()
    assert not env.mon._isCsdsManagedByMR
    assert ceasing._PrepareCeasing() is None
    assert cease_calls(ceasing) == [("teardown",), ("ceaseState", True, True)]


def test_prepare_ceasing_without_cease_block_tears_down_only(ceasing, env):
    env.mon._EnableCoordinatedShutdown()
    ceasing.ceaseTLB = None
    ceasing._PrepareCeasing()
    assert cease_calls(ceasing) == [("teardown",)]


def test_prepare_ceasing_runs_the_three_gates_then_stops_and_tears_down(ceasing, env):
    mon = env.mon
    mon._ActivateCsdsByMR(50)
    mon._EnableCoordinatedShutdown()
    assert mon._isCsdsManagedByMR

    def request_shutdown():
        # The shutdown gate waits for its request, which comes after the pre-shutdown gate.
        while not mon._isCsdsPreShutdownGateOpened and not done.is_set():
            done.wait(0.005)
        mon._HMDivCD(SD.eRShutdown)

    done = threading.Event()
    requester = threading.Thread(target=request_shutdown, daemon=True)
    requester.start()
    ceasing._PrepareCeasing()
    done.set()
    requester.join(WAIT_S)
    assert not requester.is_alive()
    assert mon._isCsdsPreShutdownGateOpened and mon._isCsdsShutdownGateOpened
    assert cease_calls(ceasing) == [("teardown",), ("ceaseState", True, False)]
    assert env.rs._HMLZAJ()


def test_gates_after_the_coordinated_shutdown_stopped_are_skipped(ceasing, env):
    mon = env.mon
    mon._ActivateCsdsByMR(50)
    mon._EnableCoordinatedShutdown()
    mon._HMDivCD(SD.eRShutdown)  # the pre-shutdown gate refuses a current shutdown request and stops
    ceasing._PrepareCeasing()
    assert not mon._isCsdsShutdownGateOpened and not mon._isCsdsRunning
    assert cease_calls(ceasing) == [("teardown",), ("ceaseState", True, False)]


def test_cease_iteration_does_nothing(m):
    assert [m._RunCeaseIteration() for _ in range(3)] == [None, None, None] and m.calls == []


# ---- The runnable's and the delegate client's own operations.

class Delegate(_ILcDelegate):
    """A lifecycle delegate that records the failures passed to it."""

    def __init__(self):
        super().__init__(1)
        self.failures = []

    def _PxyNotifyLcFailure(self, failedCompID_, frcError_, atask_=None):
        self.failures.append((failedCompID_, frcError_, atask_))


def test_reports_reach_the_lifecycle_delegate_through_the_client(env):
    svc = svcmain._SvcMain(env.mon)
    delegate = Delegate()
    svc._PcSetLcDelegate(delegate)
    task = PeerTask(C.eProcMgr)
    hand_over(svc, fatal(task=task))
    run_coordinated_shutdown(env)
    svc._SvcMain__ProcFFErrors(bIgnoreFeasibility_=True)
    (comp, clone, atask), = delegate.failures
    assert comp == C.eProcMgr and atask is task and clone.isInvalid
    # The error handler of a service whose task never ran refuses: the action aborts.
    assert svc._OnProcShutdownAction(SD.eRPreShutdown) is False
    svc.CleanUp()


class AnsweringDelegate(_ILcDelegate):
    """A lifecycle delegate of the host answering the client's state queries as set."""

    def __init__(self, shutdown=False, core=True, failure=False):
        super().__init__(1)
        self.shutdown, self.core, self.failure = shutdown, core, failure

    def _PxyIsLcDelegateModeShutdown(self):
        return self.shutdown

    def _PxyIsLcCoreOperable(self):
        return self.core

    def _PxyHasLcAnyFailureState(self):
        return self.failure

    def _PxyGetLcCompFrcView(self, *args, **kwargs):
        return None


class AnswersItself(svcmain._SvcMain):
    """Overrides the client's state queries, answering as set whatever its delegate says."""

    def __init__(self, mon, shutdown=False, core=True, failure=False):
        self.answers = dict(shutdown=shutdown, core=core, failure=failure)
        super().__init__(mon)

    def _PcIsLcDelegateModeShutdown(self):
        return self.answers["shutdown"]

    def _PcIsLcCoreOperable(self):
        return self.answers["core"]

    def _PcHasLcAnyFailureState(self):
        return self.answers["failure"]


@pytest.mark.parametrize("answers, feasibility, check", [
    pytest.param({}, PF.eFeasible, X.eContinueOrOK, id="normal"),
    pytest.param(dict(shutdown=True), PF.eLcDelegateUnavailable, X.eStopOrNOK, id="delegate-shut-down"),
    pytest.param(dict(core=False), PF.eLcCoreInoperable, X.eStopOrNOK, id="core-inoperable"),
    pytest.param(dict(failure=True), PF.eFeasible, X.eStopOrNOK, id="failure-state"),
])
@pytest.mark.parametrize("override", [pytest.param(False, id="plain"), pytest.param(True, id="override")])
def test_state_queries_answer_alike_in_cpp_and_through_an_override(answers, feasibility, check, override, env):
    """A plain service asks its delegate in C++; a class overriding the queries is asked
    through them, its delegate saying the opposite: the same feasibility and check (an
    unfeasible processing ends as the state of a service without a task maps: Stop)."""
    svc = AnswersItself(env.mon, **answers) if override else svcmain._SvcMain(env.mon)
    delegate = AnsweringDelegate()
    try:
        svc._PcSetLcDelegate(delegate)  # bound in normal mode: a delegate shut down is refused
        for query, answer in answers.items():
            setattr(delegate, query, not answer if override else answer)
        env.mon._ActivateCsdsByMR(50)
        assert svc._GetProcessingFeasibility() == feasibility
        assert svc._SvcMain__CheckProcessingFeasiblity() == check
    finally:
        svc.CleanUp()


# ---- Module and factory.

def test_module_binds_its_names():
    for name in ("_ssshare", "logapi", "vlogapi", "_LogConfig", "_AbsCoreTask", "_TaskKit", "_ERunProgressID",
                 "_SvcMainBase", "_AbsRunnable", "_EPcFaultHandlerCBID", "_EExecutionCmdID", "_ELcCompID",
                 "_ELcSDRequest", "_LcMonitorImpl", "_TlbSummary", "_LcStopCoordinator", "_CommonDefines",
                 "override", "_AbsSlotsObject", "_EFwErrorCode", "_FatalLog", "_EFwPhraseID", "_FwTDbCore"):
        assert getattr(svcmain, name) is not None, name
    assert issubclass(svcmain._SvcMain, smbm._SvcMainBase)
