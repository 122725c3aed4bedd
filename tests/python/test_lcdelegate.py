"""The lifecycle delegate's Python face: the class on its interface, the construction's
refusals by argument, the neutral answers of a delegate that is not valid, and the
argument handling of its operations. A valid delegate needs the framework main task,
which only C++ tests stand in for here."""
import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.config.fwschoicesimpl import _FwSChoicesImpl
from velmorrte._zoln._rfw.fwssys.fwcore.config.fwstartuprules import _FwStartupRules
from velmorrte._zoln._rfw.fwssys.fwcore.config.fwstartupsetup import _FwStartupSetup
from velmorrte._zoln._rfw.fwssys.fwcore.lc import lcdelegate
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcconsts import _ELcCompID as C, _ELcOperationModeID as M, _ELcScope, _ILcDelegate
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcdelegatedefines import _ELcSDRequest as SD
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcmn.lcwatchimpl import _LcMonitorImpl
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcrunflags import _HCLZ
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcwarden import _LcWarden
from velmorrte._zoln._rfw.fwssys.assys.ifs.tiflcdirector import _TILcManager
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcxphase import _LcFailure, _LcXPhaseHistory
from velmorrte._zoln._rfw.fwssys.fwcore.logging import vlogapi
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code

_LcDelegate = lcdelegate._LcDelegate
PASS = 4343
SCOPE = list(_ELcScope)[-1]


@pytest.fixture(autouse=True)
def fresh_lifecycle():
    """A history to mark and no failure, guard or delegate left behind."""
    _LcFailure._SetLcXPhaseHistory(_LcXPhaseHistory(PASS))
    _LcFailure._ClearInstance()
    vlogapi._SetVSystemExitStatus(False)
    yield
    vlogapi._SetVSystemExitStatus(None)
    _LcFailure._ClearInstance()
    _ILcDelegate._sgltn = None


@pytest.fixture
def parties():
    """A guard, a monitor and a valid start-up configuration, released afterwards."""
    guard = _LcWarden(PASS, _TILcManager(PASS))
    mon = _LcMonitorImpl(PASS, _HCLZ(), _LcXPhaseHistory(PASS))
    rules = _FwStartupRules(PASS)
    setup = _FwStartupSetup(PASS, rules, _FwSChoicesImpl(PASS, rules, []))
    _LcFailure._ClearInstance()
    yield guard, mon, setup
    mon.CleanUpByOwnerRequest(PASS)
    guard.CleanUpByOwnerRequest(PASS)


def make(parties, **changes):
    guard, mon, setup = parties
    args = dict(ppass_=PASS, lcScope_=SCOPE, lcWarden_=guard, lcMon_=mon, startupCfg_=setup, mainXT_=None)
    args.update(changes)
    return _LcDelegate(**args)


def test_the_class_implements_the_interface():
    assert issubclass(_LcDelegate, _ILcDelegate)
    assert lcdelegate._ILcDelegate is _ILcDelegate


@pytest.mark.parametrize("changes, code", [
    pytest.param(dict(lcScope_=1), Code.FE_LCSF_066, id="scope-is-an-integer"),
    pytest.param(dict(lcScope_=None, lcWarden_=None), Code.FE_LCSF_066, id="first-failing-check-only"),
    pytest.param(dict(lcWarden_=None), Code.FE_LCSF_067, id="no-guard"),
    pytest.param(dict(lcMon_=object()), Code.FE_LCSF_068, id="no-monitor"),
    pytest.param(dict(startupCfg_=None), Code.FE_LCSF_069, id="no-setup"),
    pytest.param(dict(), Code.FE_LCSF_072, id="no-task-manager"),
])
def test_refused_construction_records_the_first_failure(parties, codes, changes, code):
    d = make(parties, **changes)
    assert _LcFailure._GetLcFailure().errorCode == codes(code)[0]
    assert _ILcDelegate._sgltn is None
    assert d._PxyGetTaskDirector() is None


def test_a_pass_that_is_no_integer_refuses_the_object(parties, reports, codes):
    reports()
    d = make(parties, ppass_=None)
    assert reports() == [f"FTL {c}" for c in codes(Code.VFE_00486)]
    assert d._PxyGetTaskDirector() is None


def test_arguments_by_position(parties):
    guard, mon, setup = parties
    d = _LcDelegate(PASS, SCOPE, guard, mon, setup, None)
    assert d._PxyGetTaskDirector() is None


@pytest.mark.parametrize("call, neutral", [
    pytest.param(lambda d: d._PxyIsLcDelegateModeNormal(), False, id="mode-normal"),
    pytest.param(lambda d: d._PxyIsLcDelegateModeShutdown(), False, id="mode-shutdown"),
    pytest.param(lambda d: d._PxyIsLcMonShutdownEnabled(), False, id="monitor-shutdown"),
    pytest.param(lambda d: d._PxyGetLcDelegateOperationMode(), M.eIdle, id="operation-mode"),
    pytest.param(lambda d: d._PxyIsLcDelegateInfoAvailable(), False, id="info-available"),
    pytest.param(lambda d: d._PxyIsLcOperable(), False, id="operable"),
    pytest.param(lambda d: d._PxyIsLcCoreOperable(), False, id="core-operable"),
    pytest.param(lambda d: d._PxyIsMainXTaskStarted(), False, id="main-started"),
    pytest.param(lambda d: d._PxyIsMainXTaskStopped(), False, id="main-stopped"),
    pytest.param(lambda d: d._PxyIsMainXTaskFailed(), False, id="main-failed"),
    pytest.param(lambda d: d._PxyIsTaskDirectorAvailable(), False, id="manager-available"),
    pytest.param(lambda d: d._PxyIsTaskDirectorFailed(), False, id="manager-failed"),
    pytest.param(lambda d: d._PxyHasLcAnyFailureState(), False, id="any-failure"),
    pytest.param(lambda d: d._PxyHasLcCompAnyFailureState(C.eFwHub), False, id="component-failure"),
    pytest.param(lambda d: d._PxyHasLcCompAnyFailureState(lcCID_=C.eFwHub, atask_=None), False, id="component-failure-kw"),
    pytest.param(lambda d: d._PxyGetLcFrcPanel(), None, id="panel"),
    pytest.param(lambda d: d._PxyGetLcCompFrcView(C.eFwHub), None, id="component-view"),
    pytest.param(lambda d: d._PxyGetCurProxyInfo(), None, id="proxy-info"),
    pytest.param(lambda d: d._PxyGetTaskDirector(), None, id="manager"),
    pytest.param(lambda d: d._PxyGetTTaskDirector(), None, id="t-manager"),
    pytest.param(lambda d: d._PxySetLcOperationalState(C.eFwHub, True, None), False, id="operational-state"),
    pytest.param(lambda d: d._PxySetLcOperationalState(lcCID_=1, bStartStopFlag_=1, atask_=object()), False,
                 id="operational-state-any-arguments"),
    pytest.param(lambda d: d._PxyNotifyLcFailure(C.eFwHub, None), None, id="failure"),
    pytest.param(lambda d: d._PxyNotifyLcFailure(failedCompID_=5, frcError_="x", atask_=1), None,
                 id="failure-any-arguments"),
    pytest.param(lambda d: d._PxyFinalizeSetup(), False, id="finalise"),
    pytest.param(lambda d: d._PxyJoinFwHub(), [], id="join"),
    pytest.param(lambda d: d._PxyJoinFwHub(mainXtUID_=2**70), [], id="join-huge-uid"),
    pytest.param(lambda d: d._PxyOnProcSDRequest(SD.eRPreShutdown), False, id="request"),
    pytest.param(lambda d: d._PxyOnProcSDRequest(object(), bPrvRequestReply_=True), False, id="request-no-member"),
    pytest.param(lambda d: d._PxyCheckSDRequest(SD.eRShutdown), False, id="request-check"),
    pytest.param(lambda d: d._PxyCheckSetCurSDPhase(SD.eRShutdown, failedCompID_=None), None, id="phase-setting"),
    pytest.param(lambda d: d._ToString(), "", id="text"),
])
def test_an_invalid_delegate_answers_neutrally_without_a_report(parties, reports, call, neutral):
    d = make(parties, lcWarden_=None)
    reports()
    assert call(d) == neutral
    assert reports() == []


def test_start_on_an_invalid_delegate_starts_nothing(parties):
    d = make(parties, lcWarden_=None)
    assert d._PxyStartFwHub() is False
    assert not _LcFailure.IsLcErrorFree()


def test_owner_release_of_a_refused_delegate_does_nothing(parties):
    d = make(parties, lcWarden_=None)
    d.CleanUpByOwnerRequest(PASS)
    d.CleanUp()
    assert d._PxyGetLcDelegateOperationMode() == M.eIdle


@pytest.mark.parametrize("call", [
    pytest.param(lambda d: d._PxyJoinFwHub("1"), id="join-uid-not-an-integer"),
    pytest.param(lambda d: d._PxyHasLcCompAnyFailureState(), id="component-missing"),
    pytest.param(lambda d: d._PxySetLcOperationalState(C.eFwHub, True), id="task-missing"),
    pytest.param(lambda d: d._PxyCheckSDRequest(), id="request-missing"),
])
def test_argument_errors_are_type_errors(parties, call):
    d = make(parties, lcWarden_=None)
    with pytest.raises(TypeError):
        call(d)


def test_construction_needs_all_six_arguments(parties):
    guard, mon, setup = parties
    with pytest.raises(TypeError):
        _LcDelegate(PASS, SCOPE, guard, mon, setup)
