"""A runnable's reactions: the error-handler callback, the reaction to a new lifecycle
operation mode with its cease block, whether it watches mode changes, its self check,
the binding of its lifecycle delegate and its client name. The lifecycle side (the
feasibility and failure queries, the cease block) is answered by the test."""
import threading
import time

import pytest

from velmorrte._zoln._rfw.fwssys.assys.fwsscommon import _FwSSCommon
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.absrunner import _AbsRunnable
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk import taskkit
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskxsheet import _TaskXSheet
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcconsts import _ELcOperationModeID as M
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcrunflags import _HCLZ
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EExecutionCmdID as XC
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as EC
from velmorrte._zoln._rfw.fwssys.fwerrh.pcfaulthandler import _EPcFaultHandlerCBID as CB

from rblpeers import Ceasing, Profile, Scr, bound

PF, SCR, CTX = taskkit._EProcessingFeasibilityID, taskkit._ETaskSelfCheckResultID, taskkit._ETaskApiContextID
# The self check's longest wait, with room for a loaded machine.
SELF_CHECK_WAIT = 0.11
SELF_CHECK_SLACK = 2.0


class Reacting(_AbsRunnable):
    """A runnable whose lifecycle side answers from attributes and records the calls."""

    def __init__(self, *args, **kwargs):
        self.feasibility, self.anyFailure, self.compFailure = PF.eFeasible, False, False
        self.calls = []
        super().__init__(*args, **kwargs)

    def _RunExecutable(self, *args, **kwargs):
        return True

    def _GetProcessingFeasibility(self, errLog_=None):
        self.calls.append(("feasibility", errLog_))
        return self.feasibility

    def _PcHasLcAnyFailureState(self):
        self.calls.append("any-failure")
        return self.anyFailure

    def _PcHasLcCompAnyFailureState(self, lcCID_, atask_=None):
        self.calls.append(("comp-failure", atask_ is self._dTask))
        return self.compFailure

    def _PcNotifyLcFailure(self, failedCompID_, frcError_, atask_=None):
        self.calls.append(("notify", frcError_, atask_ is self._dTask))

    def _CreateCeaseTLB(self, bEnding_=False):
        self.calls.append(("create", bEnding_))

    def _UpdateCeaseTLB(self, bEnding_):
        self.calls.append(("update", bEnding_))


class Hooked(Reacting):
    def _ProcFwcErrorHandlerCallback(self, cbID_, curFE_, lstFFE_):
        self.calls.append(("hook", cbID_, curFE_, lstFFE_))
        return self.hookAnswer

    hookAnswer = None


def reacting(cls=Reacting, permission=True, **state):
    card = _TaskXSheet(bFRPermission_=permission)
    return bound(cls, Profile(), rblKwargs={"txCard_": card}, **state)


# ---- Error-handler callback

ENTRY = object()

# (callback id, aborting, feasibility, report permission, result, calls after the feasibility, codes)
CALLBACKS = [
    pytest.param(CB.eProcessFwHubLcFailure, False, None, True, XC.eContinueOrOK, [], [], id="hub-failure-continues"),
    pytest.param(CB.eProcessObservedForeignFatalErrors, True, None, True, XC.eAbortOrFailed, [], [], id="foreign-while-aborting"),
    pytest.param(CB.eAbortTaskDueToLcFailure, False, PF.eFeasible, True, XC.eAbortOrFailed, [("notify", ENTRY, True)], [],
                 id="feasible-reports"),
    pytest.param(CB.eAbortTaskDueToLcFailure, False, PF.eFeasible, False, XC.eAbortOrFailed, [], [EC.VUE_00009],
                 id="feasible-without-permission"),
    pytest.param(CB.eAbortTaskDueToUnexpectedCall, False, PF.eInCeaseMode, True, XC.eAbortOrFailed, [], [], id="cease-mode"),
    pytest.param(CB.eAbortTaskDueToLcFailure, False, PF.eUnfeasible, True, XC.eContinueOrOK, [], [], id="unfeasible-continues"),
    pytest.param(CB.eAbortTaskDueToLcFailure, True, PF.eUnfeasible, True, XC.eAbortOrFailed, [], [],
                 id="unfeasible-while-aborting"),
    pytest.param(CB.eAbortTaskDueToLcFailure, False, PF.eLcCoreInoperable, True, XC.eAbortOrFailed, [], [],
                 id="core-inoperable"),
]


@pytest.mark.parametrize("cbID,aborting,feasibility,permission,result,calls,codes_", CALLBACKS)
def test_built_in_error_rules(reported, codes, cbID, aborting, feasibility, permission, result, calls, codes_):
    rbl, task = reacting(permission=permission, isAborting=aborting)
    if feasibility is not None:
        rbl.feasibility = feasibility
    reported()
    assert rbl._ProcErrorHandlerCallback(cbID, curFE_=ENTRY, lstFFE_=[ENTRY]) is result
    assert reported() == codes(*codes_)
    asked = [] if feasibility is None else [("feasibility", ENTRY)]
    assert rbl.calls == asked + calls


@pytest.mark.parametrize("answer", [pytest.param(True, id="boolean"), pytest.param(None, id="none"),
                                    pytest.param(XC.eStopOrNOK, id="command")])
def test_the_hook_answers_unchanged(answer):
    rbl, task = reacting(Hooked)
    rbl.hookAnswer = answer
    entries = [ENTRY]
    assert rbl._ProcErrorHandlerCallback(CB.eProcessObservedForeignFatalErrors, lstFFE_=entries) is answer
    assert rbl.calls == [("hook", CB.eProcessObservedForeignFatalErrors, None, entries)]


def test_invalid_runnable_is_answered_by_the_unfeasible_row():
    rbl = _AbsRunnable.__new__(type("Invalid", (Reacting,), {}))
    Reacting.__init__(rbl, doSkipSetup_=True)
    assert rbl._isInvalid and not rbl._isProvidingProcFwcErrorHandlerCallback
    rbl.feasibility = PF.eUnfeasible
    assert rbl._ProcErrorHandlerCallback(CB.eAbortTaskDueToUnexpectedCall) is XC.eContinueOrOK


# ---- Lifecycle operation modes

# (mode, aborting, in cease mode, feasibility, any failure, component failure, result, cease-block call)
MODES = [
    pytest.param(M.eLcNormal, False, False, PF.eFeasible, False, False, XC.eContinueOrOK, None, id="normal"),
    pytest.param(M.eIdle, False, False, PF.eFeasible, False, False, XC.eContinueOrOK, None, id="idle"),
    pytest.param(7, False, False, PF.eFeasible, False, False, XC.eContinueOrOK, None, id="other-value"),
    pytest.param(M.eLcCeaseMode, False, False, PF.eFeasible, False, False, XC.eStopOrNOK, ("create", False), id="cease-creates"),
    pytest.param(M.eLcCeaseMode, True, False, PF.eFeasible, False, False, XC.eAbortOrFailed, ("create", True),
                 id="cease-while-aborting"),
    pytest.param(M.eLcShutdown, False, True, PF.eFeasible, False, False, XC.eStopOrNOK, ("update", False),
                 id="shutdown-advances"),
    pytest.param(M.eLcShutdown, True, True, PF.eFeasible, False, False, XC.eAbortOrFailed, ("update", True),
                 id="shutdown-advances-aborting"),
    pytest.param(M.eLcShutdown, False, False, PF.eFeasible, False, False, XC.eStopOrNOK, ("create", True),
                 id="shutdown-creates-ending"),
    pytest.param(M.eLcPreShutdown, False, False, PF.eFeasible, False, False, XC.eStopOrNOK, ("create", False),
                 id="pre-shutdown-without-failures"),
    pytest.param(M.eLcPreShutdown, False, False, PF.eFeasible, True, False, XC.eStopOrNOK, ("create", False),
                 id="pre-shutdown-failure-elsewhere"),
    pytest.param(M.eLcPreShutdown, False, False, PF.eFeasible, True, True, XC.eAbortOrFailed, ("create", True),
                 id="pre-shutdown-own-failure"),
    pytest.param(M.eLcPreShutdown, False, True, PF.eInCeaseMode, True, True, XC.eAbortOrFailed, ("update", True),
                 id="pre-shutdown-in-cease-mode"),
    pytest.param(M.eLcPreShutdown, False, False, PF.eOwnLcCompFailureSet, False, False, XC.eAbortOrFailed, ("create", True),
                 id="pre-shutdown-own-component-failed"),
    pytest.param(M.eLcPreShutdown, False, False, PF.eLcCoreInoperable, False, False, XC.eAbortOrFailed, ("create", True),
                 id="pre-shutdown-unfeasible"),
    pytest.param(M.eLcPreShutdown, True, False, PF.eFeasible, True, True, XC.eAbortOrFailed, ("create", True),
                 id="pre-shutdown-while-aborting"),
]


@pytest.mark.parametrize("mode,aborting,ceasing,feasibility,anyFailure,compFailure,result,block", MODES)
def test_lifecycle_mode_reaction(mode, aborting, ceasing, feasibility, anyFailure, compFailure, result, block):
    rbl, task = reacting(isAborting=aborting, ceaseTLBState=Ceasing(none=not ceasing))
    rbl.feasibility, rbl.anyFailure, rbl.compFailure = feasibility, anyFailure, compFailure
    assert rbl._HMPKME(mode) is result
    assert [c for c in rbl.calls if c[0] in ("create", "update")] == ([] if block is None else [block])


def test_own_component_failure_is_not_asked_about_failure_states():
    rbl, task = reacting()
    rbl.feasibility = PF.eOwnLcCompFailureSet
    rbl._HMPKME(M.eLcPreShutdown)
    assert "any-failure" not in rbl.calls


def test_invalid_runnable_aborts_without_a_cease_block():
    rbl, task = reacting()
    rbl.CleanUp()
    del rbl.calls[:]
    assert rbl._HMPKME(M.eLcCeaseMode) is XC.eAbortOrFailed and rbl.calls == []


class Phase:
    def __init__(self, running=False, stopping=False):
        self.isRunning, self.isStopping = running, stopping


@pytest.mark.parametrize("phase,watching", [pytest.param(None, False, id="no-phase"),
                                            pytest.param(Phase(), False, id="pending-or-done"),
                                            pytest.param(Phase(running=True), True, id="running"),
                                            pytest.param(Phase(stopping=True), True, id="stopping")])
def test_mode_changes_watched_while_running_or_stopping(phase, watching):
    rbl, task = reacting(dtaskPhaseID=phase)
    assert rbl._PcIsMonitoringLcModeChange() is watching
    assert Reacting()._PcIsMonitoringLcModeChange() is False


def test_client_name():
    rbl, task = reacting()
    assert rbl._PcClientName() == "RunnableTsk1042"


# ---- Self check

@pytest.fixture
def run_state():
    before = _FwSSCommon._HMDivCF()
    rs = _HCLZ()
    _FwSSCommon._HMDivCG(rs)
    yield rs
    _FwSSCommon._HMDivCG(before)


STARTED = {"isStarted": True}
# (task state, result: a self-check id, or "stored" for the stored answer)
SELF_CHECKS = [
    pytest.param(dict(STARTED, isRunning=True), SCR.eScrOK, id="running"),
    pytest.param(dict(STARTED, _selfCheckResult=Scr(True)), "stored", id="stored-verdict-stays"),
    pytest.param({}, "stored", id="not-started"),
    pytest.param(dict(STARTED, isRunning=True, ceaseTLBState=Ceasing(none=False)), SCR.eScrStop, id="cease-mode"),
    pytest.param(dict(STARTED, isAborting=True), SCR.eScrAbort, id="aborting"),
    pytest.param(dict(STARTED, isFailed=True), SCR.eScrAbort, id="failed"),
    pytest.param(dict(STARTED, taskApiContext=CTX.eTeardown), SCR.eScrOK, id="teardown"),
    pytest.param(STARTED, SCR.eScrStop, id="stopped"),
]


@pytest.mark.parametrize("state,result", SELF_CHECKS)
def test_self_check(state, result):
    rbl, task = reacting(**state)
    answer = rbl._PcSelfCheck()
    assert answer is (task._selfCheckResult if result == "stored" else result)


def test_self_check_of_an_invalid_runnable_stops():
    rbl, task = reacting(isStarted=True, isRunning=True)
    rbl.CleanUp()
    assert rbl._PcSelfCheck() is SCR.eScrStop


def test_self_check_waits_for_a_running_task_during_a_coordinated_shutdown(run_state):
    run_state._HMLZBC(bCsdsEnabled_=True)
    rbl, task = reacting(isStarted=True, isRunning=True)
    t0 = time.perf_counter()
    assert rbl._PcSelfCheck() is SCR.eScrOK
    took = time.perf_counter() - t0
    assert SELF_CHECK_WAIT * 0.9 <= took < SELF_CHECK_WAIT * SELF_CHECK_SLACK + 0.5


def test_self_check_wait_ends_when_the_task_stops(run_state):
    run_state._HMLZBC(bCsdsEnabled_=True)
    rbl, task = reacting(isStarted=True, isRunning=True, isAborting=False)
    barrier = threading.Barrier(2, timeout=5)

    def stop():
        barrier.wait()
        time.sleep(0.02)
        task.isRunning, task.isAborting = False, True

    thread = threading.Thread(target=stop)
    thread.start()
    barrier.wait()
    assert rbl._PcSelfCheck() is SCR.eScrAbort
    thread.join(5)


# ---- Delegate

class Delegate:
    pass


class Conn:
    def __init__(self):
        self.handed = []

    def _PcSetLcDelegate(self, lcPxy_, bForceUnset_=False):
        self.handed.append((lcPxy_, bForceUnset_))


def test_set_delegate_keeps_the_first_and_hands_it_to_the_connection(monkeypatch):
    rbl, task = reacting()
    bound_ = []
    monkeypatch.setattr(type(rbl), "_PcIsLcDelegateSet", lambda self: bool(bound_))
    base = _AbsRunnable.__mro__[[c.__name__ for c in _AbsRunnable.__mro__].index("_LcDelegateClient")]
    monkeypatch.setattr(base, "_PcSetLcDelegate", lambda self, lcPxy_, bForceUnset_=False: bound_.append(lcPxy_))
    conn = Conn()
    rbl._AbsRunnable__utc = conn
    first = Delegate()
    rbl._PcSetLcDelegate(first)
    rbl._PcSetLcDelegate(Delegate(), bForceUnset_=True)
    assert bound_ == [first] and conn.handed == [(rbl, False)]
