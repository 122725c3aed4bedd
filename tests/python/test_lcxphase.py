"""The lifecycle's execution phases, KPI ids and phase history, the set-up failure, the
failure record with its snapshot intake and set-up recording, and the result report."""
import re

import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcxphase import (_ELcKpiID, _ELcXPhase, _LcFailure, _LcFailureIFImpl,
                                                            _LcSetupFailure, _LcXPhaseDriver, _LcXPhaseHistory)
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _FwEnum, _FwIntFlag
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as EC
from velmorrte._zoln._rfw.fwtdb.fwphraseid import _EFwPhraseID
from velmorrte._zoln._rfw.fwtdb.fwtdbcore import _FwTDbCore
from velmorrte.api import ILcFailure

P = _ELcXPhase
PASS = 7


class OtherFlag(_FwIntFlag):
    eA = 1


class View:
    """A failure view as the lifecycle state hands one over."""
    errorMessage = "view message"
    errorCode = -10376

    def __str__(self):
        return "view"


FATAL_CODE = re.compile(r"XFTL\((-?\d+)\):|error code (-?\d+)\.")


@pytest.fixture
def reported(capsys):
    """The error codes reported since its last call, in order: a fatal line with its
    text and an internal-check report each give their code."""
    capsys.readouterr()
    return lambda: [int(a or b) for a, b in FATAL_CODE.findall(capsys.readouterr().out)]


@pytest.fixture
def history():
    """A fresh history installed as the process's, with no record published."""
    hist = _LcXPhaseHistory(PASS)
    _LcFailure._ClearInstance()
    _LcFailure._SetLcXPhaseHistory(hist)
    yield hist
    _LcFailure._ClearInstance()


@pytest.fixture
def driver():
    return _LcXPhaseDriver(PASS)


# ---- Phases and KPI ids.

def test_phase_members_are_single_bits_of_a_flag_enumeration():
    assert issubclass(P, _FwIntFlag)
    values = {name: m.value for name, m in P.__members__.items()}
    assert values["eIdle"] == 0 and values["ePreConfigPhase"] == 1 and values["eShutdownPhase"] == 1024
    assert values["eSetupPassed"] == 1 << 16 and values["eJoinPassed"] == 1 << 20
    assert values["eLcSetupFailure"] == 1 << 28 and values["eLcRuntimeFailure"] == 1 << 29
    assert len(values) == 19
    assert P.eRuntimePhase.compactName == "RuntimePhase" and P.eJoinPassed.leftMostBitPosition == 20


def test_kpi_ids_number_from_2411_in_order():
    assert issubclass(_ELcKpiID, _FwEnum)
    members = list(_ELcKpiID)
    assert len(members) == 22
    assert [m.value for m in members] == list(range(2411, 2433))
    assert _ELcKpiID.eFwStartRequest.value == 2411 and _ELcKpiID.eAutoStopEnabledEnd.value == 2432
    assert [_ELcKpiID[n].value for n in ("eLcLogApiOperationalStart", "eLcLogApiOperationalEnd", "eMxtStartStart",
                                          "eLcShutdownEnd")] == [2415, 2416, 2422, 2426]


@pytest.mark.parametrize("value,query,excl,expected", [
    pytest.param(P(0), "IsIdle", False, True, id="idle-zero"),
    pytest.param(P(0), "IsIdle", True, True, id="idle-zero-exclusively"),
    pytest.param(P.eConfigPhase, "IsIdle", False, False, id="idle-not-config"),
    pytest.param(P.eRuntimePhase | P.eSetupPassed, "IsRuntimePhase", False, True, id="runtime-in-mask"),
    pytest.param(P.eRuntimePhase | P.eSetupPassed, "IsRuntimePhase", True, False, id="runtime-not-alone"),
    pytest.param(P.eRuntimePhase | P.eSetupPassed, "IsSetupPassed", False, True, id="setup-passed-in-mask"),
    pytest.param(P.eRuntimePhase | P.eSetupPassed, "IsSetupPassed", True, False, id="setup-passed-not-alone"),
    pytest.param(P.eRuntimePhase, "IsRuntimePhase", True, True, id="runtime-alone"),
    pytest.param(P.eMxtAutoStartPhase, "IsMxtAutoStartPhase", False, True, id="mxt-auto"),
    pytest.param(P.eMxtPostStartPhase, "IsMxtPostStartPhase", True, True, id="mxt-post"),
    pytest.param(P.eMxtStartPassed, "IsMxtStartPassed", False, True, id="mxt-passed"),
    pytest.param(P.eShutdownPassed, "IsShutdownPassed", False, True, id="shutdown-passed"),
    pytest.param(P.eStopPassed, "IsStopPassed", True, True, id="stop-passed"),
    pytest.param(P.eJoinPassed | P.eStopPassed, "IsJoinPassed", False, True, id="join-passed"),
    pytest.param(P.eLcSetupFailure, "IsLcSetupFailure", True, True, id="setup-failure"),
    pytest.param(P.eLcRuntimeFailure, "IsLcRuntimeFailure", False, True, id="runtime-failure"),
    pytest.param(P.eLcSetupFailure, "IsLcRuntimeFailure", False, False, id="not-runtime-failure"),
])
def test_phase_queries(value, query, excl, expected):
    assert getattr(value, query)(excl) is expected
    if not excl:
        assert getattr(value, query)() is expected


BOTH_FAILURES = P.eLcSetupFailure | P.eLcRuntimeFailure


@pytest.mark.parametrize("value,prop,expected", [
    pytest.param(P.eRuntimePhase | P.eSetupPassed, "hasPassedSetupPhase", True, id="setup-passed"),
    pytest.param(BOTH_FAILURES, "isFailureFree", False, id="both-failures-not-free"),
    pytest.param(BOTH_FAILURES, "hasLcSetupFailure", True, id="both-have-setup"),
    pytest.param(BOTH_FAILURES, "hasLcRuntimeFailure", True, id="both-have-runtime"),
    pytest.param(BOTH_FAILURES, "isFailureState", False, id="both-no-single-marker"),
    pytest.param(P.eLcSetupFailure, "isFailureState", True, id="setup-failure-state"),
    pytest.param(P.eLcSetupFailure, "isFailureFree", False, id="setup-failure-not-free"),
    pytest.param(P.eSetupPassed, "isFailureState", False, id="setup-passed-no-failure-state"),
    pytest.param(P.eSetupPassed, "isFailureFree", True, id="setup-passed-free"),
    pytest.param(P.eMxtAutoStartPhase, "isTransitionalMxtStartPhase", True, id="mxt-auto-transitional"),
    pytest.param(P.eMxtPostStartPhase, "isTransitionalMxtStartPhase", True, id="mxt-post-transitional"),
    pytest.param(P.eMxtAutoStartPhase | P.eMxtPostStartPhase, "isTransitionalMxtStartPhase", False, id="mxt-both"),
    pytest.param(P.eMxtAutoStartPhase | P.eConfigPhase, "isTransitionalMxtStartPhase", False, id="mxt-with-other"),
    pytest.param(P.eStopPassed, "hasPassedStopPhase", True, id="stop"),
    pytest.param(P.eJoinPassed, "hasPassedShutdownPhase", False, id="join-not-shutdown"),
    pytest.param(P.eMxtStartPassed, "hasPassedMxtStartPhase", True, id="mxt-start"),
    pytest.param(P.eJoinPassed, "hasPassedJoinPhase", True, id="join"),
])
def test_phase_properties(value, prop, expected):
    assert getattr(value, prop) is expected


def test_mask_operations_leave_their_arguments_alone():
    mask = P.eConfigPhase
    added = P.AddLcExecutionState(mask, P.eRuntimePhase)
    assert mask == P.eConfigPhase and added == P.eConfigPhase | P.eRuntimePhase and type(added) is P
    assert P.RemoveLcExecutionState(P.eConfigPhase, P.eRuntimePhase) == P.eConfigPhase
    removed = P.RemoveLcExecutionState(added, P.eRuntimePhase)
    assert removed == P.eConfigPhase and P.RemoveLcExecutionState(removed, P.eRuntimePhase) == P.eConfigPhase
    assert P.AddLcExecutionState(mask, P.eIdle) == mask
    assert not any(P.IsLcExecutionStateSet(m, P.eIdle) for m in (P(0), P.eConfigPhase, added))
    assert P.IsLcExecutionStateSet(added, [P.eConfigPhase, P.eRuntimePhase])


@pytest.mark.parametrize("op,result,code", [
    pytest.param("IsLcExecutionStateSet", False, EC.FE_00424, id="test"),
    pytest.param("AddLcExecutionState", None, EC.FE_00425, id="add"),
    pytest.param("RemoveLcExecutionState", None, EC.FE_00426, id="remove"),
])
def test_mask_operations_refuse_a_flag_of_another_enumeration(reported, codes, op, result, code):
    assert getattr(P, op)(P.eConfigPhase, OtherFlag.eA) == result
    assert reported() == codes(code)


# ---- The history.

def test_new_history(history):
    assert history.isValid and history.isFailureFree and history.IsLcExecutionStateSet(P.ePreConfigPhase)
    assert not any(getattr(history, name) for name in dir(_LcXPhaseHistory) if name.startswith("has"))
    assert str(history) == "" and history.ToString() == ""


@pytest.mark.parametrize("phase,use_driver,op,code,after", [
    pytest.param(P.eConfigPhase, False, "_AddExecutionState", EC.VFE_00325, False, id="add-without-driver"),
    pytest.param(P.eConfigPhase, True, "_AddExecutionState", None, True, id="add-with-driver"),
    pytest.param(P.eLcSetupFailure, False, "_AddExecutionState", None, True, id="add-failure-marker"),
    pytest.param(P.eLcRuntimeFailure, False, "_AddExecutionState", None, True, id="add-runtime-marker"),
    pytest.param(P.ePreConfigPhase, False, "_RemoveExecutionState", EC.VFE_00326, True, id="remove-without-driver"),
    pytest.param(P.ePreConfigPhase, True, "_RemoveExecutionState", None, False, id="remove-with-driver"),
    pytest.param(P.eStopPhase, True, "_RemoveExecutionState", None, False, id="remove-unrecorded"),
    pytest.param(P.ePreConfigPhase, True, "_AddExecutionState", None, True, id="add-recorded-again"),
])
def test_history_driver_rule(history, driver, reported, codes, phase, use_driver, op, code, after):
    reported()
    getattr(history, op)(phase, driver if use_driver else None)
    assert reported() == (codes(code) if code else [])
    assert history.IsLcExecutionStateSet(phase) is after


def test_failure_markers_and_plain_integers(history, reported):
    history._AddExecutionState(P.eLcSetupFailure)
    assert not history.isFailureFree and history.hasLcSetupFailure and not history.hasLcRuntimeFailure
    for op in ("_AddExecutionState", "_RemoveExecutionState"):
        getattr(history, op)(int(P.eSetupPassed), None)
    assert not history.IsLcExecutionStateSet(P.eSetupPassed) and not history.IsLcExecutionStateSet(1)
    assert reported() == []


def test_a_driver_is_known_by_its_class(history):
    class ManagerLike(_LcXPhaseDriver):
        def __init__(self):  # never hands its pass on
            pass
    history._AddExecutionState(P.eConfigPhase, ManagerLike())
    assert history.IsLcExecutionStateSet(P.eConfigPhase)


def test_removing_set_up_passed_needs_a_driver(history, driver, reported, codes):
    history._AddExecutionState(P.eSetupPassed, driver)
    history._RemoveExecutionState(P.eSetupPassed)
    assert reported() == codes(EC.VFE_00326) and history.hasPassedSetupPhase


@pytest.mark.parametrize("recorded,config,boost,custom", [
    pytest.param([P.eConfigPhase, P.eSemiBoostPhase], True, False, False, id="semi-boost"),
    pytest.param([P.eConfigPhase, P.eSemiBoostPhase, P.eCustomSetupPhase], True, True, False, id="custom-set-up"),
    pytest.param([P.eConfigPhase, P.eRuntimePhase], True, True, True, id="runtime"),
    pytest.param([P.eSetupPassed], True, True, True, id="set-up-passed"),
    pytest.param([], False, False, False, id="pre-config-only"),
])
def test_passed_transitional_phases(history, driver, recorded, config, boost, custom):
    for phase in recorded:
        history._AddExecutionState(phase, driver)
    assert (history.hasPassedConfigPhase, history.hasPassedBoostPhase, history.hasPassedCustomSetupPhase) == \
        (config, boost, custom)


@pytest.mark.parametrize("phase,recorded,expected,code", [
    pytest.param(P.ePreConfigPhase, [], False, EC.VFE_00327, id="pre-config-out-of-range"),
    pytest.param(P.eJoinPhase, [], False, EC.VFE_00327, id="join-out-of-range"),
    pytest.param(P(0), [], False, EC.VFE_00327, id="idle-out-of-range"),
    pytest.param(P.eRuntimePhase, [P.eRuntimePhase], True, None, id="runtime-reached"),
    pytest.param(P.eRuntimePhase, [P.eMxtPostStartPhase], False, None, id="runtime-not-reached"),
    pytest.param(P.eMxtPostStartPhase, [P.eMxtStartPassed], True, None, id="mxt-post-start-passed"),
    pytest.param(P.eMxtPostStartPhase, [P.eSetupPassed], False, None, id="mxt-post-needs-start-passed"),
    pytest.param(P.eConfigPhase, [P.eFullBoostPhase], True, None, id="later-phase-recorded"),
])
def test_transitional_test(history, driver, reported, codes, phase, recorded, expected, code):
    for p in recorded:
        history._AddExecutionState(p, driver)
    reported()
    assert history._HasPassedTransitionalExecutionState(phase) is expected
    assert reported() == (codes(code) if code else [])


@pytest.mark.parametrize("set_up_passed,expected", [pytest.param(False, False, id="no-band"),
                                                    pytest.param(True, True, id="no-band-set-up-passed")])
def test_transitional_test_without_any_transitional_phase(history, driver, set_up_passed, expected):
    history._RemoveExecutionState(P.ePreConfigPhase, driver)
    if set_up_passed:
        history._AddExecutionState(P.eSetupPassed, driver)
    assert history._HasPassedTransitionalExecutionState(P.eConfigPhase) is expected


def test_teardown_needs_every_passed_marker(history, driver):
    for phase in (P.eSetupPassed, P.eStopPassed, P.eShutdownPassed):
        history._AddExecutionState(phase, driver)
        assert not history.hasPassedTeardownPhase
    history._AddExecutionState(P.eJoinPassed, driver)
    assert history.hasPassedTeardownPhase


def test_history_released_by_its_owner_only(driver):
    hist = _LcXPhaseHistory(PASS)
    hist._AddExecutionState(P.eRuntimePhase, driver)
    hist.CleanUp()
    hist.CleanUpByOwnerRequest(PASS + 1)
    assert hist.isValid and hist.hasReachedRuntimePhase
    hist.CleanUpByOwnerRequest(PASS)
    assert not hist.isValid and hist.isFailureFree and not hist.hasReachedRuntimePhase
    hist._AddExecutionState(P.eLcSetupFailure)
    assert hist.isFailureFree and not hist.IsLcExecutionStateSet(P.ePreConfigPhase)


# ---- The set-up failure.

@pytest.mark.parametrize("code,msg,stored_code,stored_msg,report", [
    pytest.param(EC.FE_LCSF_039, None, -4039, "-", None, id="member-no-message"),
    pytest.param(-12, "failed", -12, "failed", None, id="negative-integer"),
    pytest.param(7, "m", -4999, "m", EC.FE_LCSF_999, id="positive"),
    pytest.param(0, "m", -4999, "m", EC.FE_LCSF_999, id="zero"),
    pytest.param(None, "m", -4999, "m", EC.FE_LCSF_999, id="none"),
    pytest.param("code", "m", -4999, "m", EC.FE_LCSF_999, id="text"),
    pytest.param(True, "m", -4999, "m", EC.FE_LCSF_999, id="boolean"),
    pytest.param(-(2 ** 63), "m", -4999, "m", EC.FE_LCSF_999, id="anonymous"),
    pytest.param(-1, "   ", -1, "-", EC.VFE_00329, id="blank-message"),
    pytest.param(-1, 42, -1, "42", EC.VFE_00328, id="number-message"),
    pytest.param(-1, "  lead", -1, "  lead", None, id="leading-blanks-kept"),
])
def test_set_up_failure_normalises_code_and_message(reported, codes, code, msg, stored_code, stored_msg, report):
    reported()
    sf = _LcSetupFailure(code, msg)
    assert (sf.isValid, sf.errorCode, sf.errorMessage) == (True, stored_code, stored_msg)
    assert reported() == (codes(report) if report else [])


# The set-up failure codes the lifecycle records, by number: ranges as "first-last".
RECORDED_SETUP_CODES = ("001-014 025-047 049-054 056-063 065-076 079 081-099 102-104 107 109 110 999")


def _numbers(spec):
    for part in spec.split():
        first, _, last = part.partition("-")
        yield from range(int(first), int(last or first) + 1)


@pytest.mark.parametrize("nnn", [pytest.param(n, id=f"{n:03d}") for n in _numbers(RECORDED_SETUP_CODES)])
def test_each_recorded_set_up_code_exists_and_is_stored_negated(nnn):
    member = EC[f"FE_LCSF_{nnn:03d}"]
    assert member.toSInt == -(4000 + nnn) and _LcSetupFailure(member).errorCode == -(4000 + nnn)


def test_every_set_up_failure_code_is_stored_as_its_negative_net_value():
    members = [m for m in EC if m.name.startswith("FE_LCSF_")]
    assert len(members) >= 90 and EC.FE_LCSF_999 in members
    for member in members:
        assert _LcSetupFailure(member).errorCode == -(4000 + int(member.name[-3:])), member.name


def test_cleared_set_up_failure_and_its_text_form():
    sf = _LcSetupFailure(EC.FE_LCSF_039, "why")
    assert sf.ToString() == "LcSetupFailure[-4039] why" == str(sf)
    sf._ClearLcFailure()
    assert (sf.isValid, sf.errorCode, sf.errorMessage, sf.ToString(), str(sf)) == (False, None, None, None, "")


def test_failure_object_implements_the_api_interface():
    f = _LcFailureIFImpl("state", "msg", -4039)
    assert isinstance(f, ILcFailure) and (str(f), f.errorMessage, f.errorCode) == ("state", "msg", -4039)


# ---- The failure record.

def test_failure_record_at_module_load(run_fresh):
    run_fresh("""
        from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcxphase import _LcFailure as F
        assert F.IsLcErrorFree() and not F.IsLcNotErrorFree()
        assert not F.IsConfigPhasePassed() and not F.IsSetupPhasePassed()
        assert F._GetLcFailure() is None and F._GetCurrentLcFRC() is None and F._GetCurrentLcPhase() is None
        assert F._GetLcXPhaseHistory() is None and F.AsStr() == ""
        rec = F(3, True)                  # no history needed
        assert rec.isValid and not F.IsLcErrorFree() and not F.IsLcNotErrorFree()
        F._ClearInstance()
        assert not rec.isValid and F(2) is not None and F._GetLcFailure() is None   # refused: no history
        F.CheckSetLcSetupFailure(-5, "no history")   # recorded all the same, no phase marked
        assert F._GetLcFailure().errorCode == -5
    """)


def test_history_with_a_failure_marker_but_no_record(history):
    history._AddExecutionState(P.eLcRuntimeFailure)
    assert not _LcFailure.IsLcErrorFree() and _LcFailure.IsLcNotErrorFree() and _LcFailure._GetLcFailure() is None


@pytest.mark.parametrize("arg,code", [pytest.param(0, EC.VFE_00335, id="zero"),
                                      pytest.param(-3, EC.VFE_00335, id="negative"),
                                      pytest.param("three", EC.VFE_00335, id="text"),
                                      pytest.param(None, EC.VFE_00335, id="none")])
def test_record_refuses_what_is_no_failure(history, reported, codes, arg, code):
    reported()
    rec = _LcFailure(arg)
    assert not rec.isValid and _LcFailure._GetLcFailure() is None and str(rec) == ""
    assert reported() == codes(code, code)


def test_record_refuses_a_cleared_set_up_failure(history, reported, codes):
    sf = _LcSetupFailure(-1, "x")
    sf._ClearLcFailure()
    reported()
    assert not _LcFailure(sf).isValid and reported() == codes(EC.VFE_00334, EC.VFE_00334)


def test_second_record_is_refused(history, reported, codes):
    first = _LcFailure(2)
    reported()
    second = _LcFailure(5)
    assert reported() == codes(EC.VFE_00332, EC.VFE_00332)
    assert first.isValid and not second.isValid
    _LcFailure._SetCurrentLcPhase("s", View(), 4)
    assert str(first) == "s"


def test_snapshot_creates_updates_and_drops_the_runtime_record(history, reported):
    _LcFailure._SetCurrentLcPhase("T", View(), 3)
    assert history.hasLcRuntimeFailure and not _LcFailure.IsLcErrorFree()
    f = _LcFailure._GetLcFailure()
    assert isinstance(f, ILcFailure) and (str(f), f.errorMessage, f.errorCode) == ("T", "view message", -10376)
    assert _LcFailure.AsStr() == "T"
    _LcFailure._SetCurrentLcPhase("T2", None, 4)            # no view: the record stays as it is
    assert _LcFailure._GetCurrentLcFRC() is None and _LcFailure._GetCurrentLcPhase() == "T2"
    assert _LcFailure._GetLcFailure() is not None
    view = View()
    _LcFailure._SetCurrentLcPhase("T3", view, 5)
    assert _LcFailure._GetCurrentLcFRC() is view
    _LcFailure._SetCurrentLcPhase("T4", view, 0)            # no failure records left: dropped
    assert _LcFailure._GetLcFailure() is None and _LcFailure.AsStr() == ""
    assert reported() == []


def test_snapshot_with_no_failure_records_while_none_is_published(history, reported, codes):
    reported()
    _LcFailure._SetCurrentLcPhase("T", View(), 0)
    assert reported() == codes(EC.VFE_00335, EC.VFE_00335, EC.VFE_00978, EC.VFE_00978)
    assert _LcFailure._GetLcFailure() is None and history.hasLcRuntimeFailure and not _LcFailure.IsLcErrorFree()


def test_snapshot_against_a_set_up_failure_record(history, reported, codes):
    _LcFailure.CheckSetLcSetupFailure(EC.FE_LCSF_039, "setup")
    reported()
    _LcFailure._SetCurrentLcPhase("T", View(), 2)
    assert reported() == codes(EC.VFE_00977, EC.VFE_00977)
    f = _LcFailure._GetLcFailure()
    assert (str(f), f.errorMessage, f.errorCode) == ("T", "setup", -4039)


def test_clear_instance_and_installation(history):
    _LcFailure._ClearInstance()                              # nothing published: nothing happens
    _LcFailure._SetLcXPhaseHistory(None)
    _LcFailure._SetLcXPhaseHistory("no history")
    assert _LcFailure._GetLcXPhaseHistory() is history
    _LcFailure.CheckSetLcSetupFailure(EC.FE_LCSF_039)
    assert _LcFailure.AsStr().startswith("LcSetupFailure[-4039]")
    _LcFailure._ClearInstance()
    assert _LcFailure.AsStr() == "" and _LcFailure(1).isValid


def test_phase_queries_follow_the_history(history, driver):
    assert not _LcFailure.IsConfigPhasePassed() and not _LcFailure.IsSetupPhasePassed()
    history._AddExecutionState(P.eSemiBoostPhase, driver)
    assert _LcFailure.IsConfigPhasePassed() and not _LcFailure.IsSetupPhasePassed()
    history._AddExecutionState(P.eSetupPassed, driver)
    assert _LcFailure.IsSetupPhasePassed()
    history.CleanUpByOwnerRequest(PASS)
    assert _LcFailure.IsLcErrorFree() and not _LcFailure.IsConfigPhasePassed()


# ---- Recording set-up failures.

def test_first_set_up_failure_wins(history, reported):
    reported()
    _LcFailure.CheckSetLcSetupFailure(EC.FE_LCSF_039)
    default = _FwTDbCore.GetText(_EFwPhraseID.eLogMsg_LcFailure_TID_001)
    f = _LcFailure._GetLcFailure()
    assert history.hasLcSetupFailure and (f.errorCode, f.errorMessage) == (-4039, default)
    _LcFailure.CheckSetLcSetupFailure(EC.FE_LCSF_040, "later")
    f = _LcFailure._GetLcFailure()
    assert (f.errorCode, f.errorMessage) == (-4039, default) and reported() == []


@pytest.mark.parametrize("code,msg,stored,report", [
    pytest.param(7, "m", (-4999, "m"), [EC.FE_LCSF_999], id="bad-code"),
    pytest.param(EC.FE_LCSF_041, _EFwPhraseID.eLogMsg_LcFailure_TID_005, None, [], id="text-id-message"),
])
def test_recorded_code_and_message(history, reported, codes, code, msg, stored, report):
    reported()
    _LcFailure.CheckSetLcSetupFailure(code, msg)
    f = _LcFailure._GetLcFailure()
    expected = stored or (-4041, _FwTDbCore.GetText(msg))
    assert (f.errorCode, f.errorMessage) == expected and reported() == codes(*report)


def test_set_up_failure_after_the_set_up_passed(history, driver, reported, codes):
    history._AddExecutionState(P.eSetupPassed, driver)
    reported()
    _LcFailure.CheckSetLcSetupFailure(EC.FE_LCSF_046, "late")
    assert reported() == codes(EC.VFE_00338) and _LcFailure._GetLcFailure().errorCode == -4046


def test_set_up_failure_against_a_runtime_record(history, reported, codes):
    _LcFailure._SetCurrentLcPhase("T", View(), 1)
    reported()
    _LcFailure.CheckSetLcSetupFailure(EC.FE_LCSF_039, "refused")
    assert reported() == codes(EC.VFE_00337, EC.VFE_00337)
    assert _LcFailure._GetLcFailure().errorCode == -10376
    _LcFailure.CheckSetLcSetupFailure(EC.FE_LCSF_039, "forced", True)
    assert reported() == codes(EC.VFE_00337, EC.VFE_00337)


def test_forced_update_takes_the_prepared_message(history, reported):
    _LcFailure.CheckSetLcSetupFailure(EC.FE_LCSF_039, "first")
    _LcFailure.CheckSetLcSetupFailure(EC.FE_LCSF_040, _EFwPhraseID.eLogMsg_LcFailure_TID_005, True)
    f = _LcFailure._GetLcFailure()
    assert (f.errorCode, f.errorMessage) == (-4040, _FwTDbCore.GetText(_EFwPhraseID.eLogMsg_LcFailure_TID_005))
    _LcFailure.CheckSetLcSetupFailure(EC.FE_LCSF_041, None, True)
    assert _LcFailure._GetLcFailure().errorMessage == _FwTDbCore.GetText(_EFwPhraseID.eLogMsg_LcFailure_TID_001)
    assert reported() == []


def test_configuration_reports_its_set_up_failures_here(run_fresh):
    result = run_fresh("""
        from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcxphase import _LcFailure as F, _LcXPhaseHistory
        from velmorrte._zoln._rfw.fwssys.fwcore.config.fwschoicesimpl import _FwSChoicesImpl as Options
        from velmorrte._zoln._rfw.fwssys.fwcore.config.fwstartuprules import _FwStartupRules
        F._SetLcXPhaseHistory(_LcXPhaseHistory(1))
        bad = _FwStartupRules(1); bad.CleanUpByOwnerRequest(1)
        Options(1, bad, [])
        f = F._GetLcFailure()
        print("recorded", f.errorCode)
    """)
    assert "recorded -4009" in result.stdout


# ---- The result report.

REPORT = """
    from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcxphase import _LcFailure as F, _LcXPhaseHistory, _ELcXPhase as P
    from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EDepInjCmd
    from velmorrte._zoln._rfw.fwtdb.fwtdbcore import _FwTDbCore
    from velmorrte._zoln._rfw.fwssys.fwcore.logrd.logrdbroker import _LogRDBroker
    _LogRDBroker._GetInstance()._AActivate()
    _LogRDBroker._GetInstance()._ADeactivate(True, False, None)  # the console without colours
    class View:
        errorMessage = "view message"
        errorCode = -10376
    hist = _LcXPhaseHistory(1)
    F._SetLcXPhaseHistory(hist)
    def mark(text):
        print("@@", text, flush=True)
"""
LONG = "-" * 80
SHORT = "-" * 5


def blocks(stdout):
    """The output between the marks, by mark."""
    parts = re.split(r"^@@ (.*)$", stdout, flags=re.M)
    return dict(zip(parts[1::2], parts[2::2]))


def test_green_report_once_then_forced(run_fresh):
    out = blocks(run_fresh(REPORT + """
    F._SetCurrentLcPhase("state line", None, 0)
    mark("first"); F._PrintLcResult()
    mark("second"); F._PrintLcResult()
    mark("forced"); F._PrintLcResult(True)
    mark("end")
    """).stdout)
    expected = f"\n{LONG}\nLifecycle result: SUCCEEDED\n{SHORT} \tstate line\n{SHORT}\n{LONG}\n"
    assert expected in out["first"] and out["second"] == "\n" and expected in out["forced"]


def test_red_report_with_state_lines(run_fresh):
    out = blocks(run_fresh(REPORT + """
    F._SetCurrentLcPhase("one\\ntwo\\nthree", View(), 1)
    mark("report"); F._PrintLcResult()
    mark("end")
    """).stdout)
    body = f"Lifecycle result: FAILED\n{SHORT} \tone\n{SHORT} two\n{SHORT} three\n{SHORT}\n{LONG}"
    assert body in out["report"]


def test_red_report_without_state_text(run_fresh):
    out = blocks(run_fresh(REPORT + """
    F.CheckSetLcSetupFailure(-4039, "why")
    mark("report"); F._PrintLcResult()
    mark("end")
    """).stdout)
    assert f"Lifecycle result: FAILED\n{SHORT} \tLcSetupFailure[-4039] why\n" in out["report"]


def test_silent_mode_suppresses_only_success(run_fresh):
    out = blocks(run_fresh(REPORT + """
    F._DepInjection(_EDepInjCmd.eInject, True)
    mark("silent"); F._PrintLcResult()
    mark("forced"); F._PrintLcResult(True)
    mark("end")
    """).stdout)
    assert out["silent"] == "\n" and "Lifecycle result: SUCCEEDED" in out["forced"]


def test_silent_mode_is_off_until_injected(run_fresh):
    out = blocks(run_fresh(REPORT + """
    F._DepInjection(_EDepInjCmd.eReInject, True)
    mark("report"); F._PrintLcResult()
    mark("end")
    """).stdout)
    assert "Lifecycle result: SUCCEEDED" in out["report"]


@pytest.mark.parametrize("make,printed", [
    pytest.param('F.CheckSetLcSetupFailure(-4039, "why")', True, id="set-up-record"),
    pytest.param('F._SetCurrentLcPhase("state", View(), 1)', False, id="runtime-record"),
])
def test_report_without_text_database(run_fresh, make, printed):
    out = blocks(run_fresh(REPORT + f"""
    {make}
    _FwTDbCore._DestroyDB()
    mark("report"); F._PrintLcResult()
    mark("again"); F._PrintLcResult()
    mark("end")
    """).stdout)
    # Without texts the set-up failure's own text form is all there is: an empty line.
    assert out["report"] == ("\n\n" if printed else "\n") and out["again"] == "\n"


def test_inconsistent_result_is_reported_and_never_green(run_fresh):
    out = blocks(run_fresh(REPORT + """
    hist._AddExecutionState(P.eLcRuntimeFailure)
    mark("report"); F._PrintLcResult()
    mark("end")
    """).stdout)
    assert "Lifecycle result: FAILED" in out["report"] and "SUCCEEDED" not in out["report"]
    assert f"{EC.VFE_00976.toSInt}." in out["report"]
