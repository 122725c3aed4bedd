"""The lifecycle state as its owner and its readers see it: the flags and their static
operations, the transition requests, the pre-check record, the queries, the pre-check
refusals, the five rules, the apply step with its published snapshots, the rendering,
the invalid object, the error report in both system-exit modes, and the failure records
with their list as Python code can hold them."""
import threading

import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk import acoretask
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcconsts import _ELcCompID as C
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcphase import (_EFrcRecTaskType, _ELcPhaseFlag as F,
                                                           _ELcPhaseTransReq as R, _FrcRecMgr, _FrcRecord, _LcPhase,
                                                           _TransReqPreCheckResult)
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcxphase import _LcFailure, _LcXPhaseHistory
from velmorrte._zoln._rfw.fwssys.fwcore.logging import vlogapi
from velmorrte._zoln._rfw.fwssys.fwcore.logging.logconsts import _EErrorImpact, _ELogType, _LogConfig, _LogErrorCode
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code
from velmorrte._zoln._rfw.fwssys.fwerrh.lcfrcpanel import _LcFrcPanel
from velmorrte._zoln._rfw.fwssys.fwerrh.logs.errorjournal import _ErrorJournal, _FatalLog
from velmorrte._zoln._rfw.fwtdb.fwphraseid import _EFwPhraseID as P
from velmorrte._zoln._rfw.fwtdb.fwtdbcore import _FwTDbCore

PASS = 4711
# Seconds: the bound of every wait on a test thread. Threads that race for one list took
# over 10 s under the AddressSanitizer tree's debug interpreter on a loaded machine.
WAIT = 60


def text(pid, *values):
    return _FwTDbCore.GetText(pid).format(*values)


class Emblem:
    def __init__(self, core):
        self.isCoreTask = core


class FakeTask:
    """A framework task as the lifecycle state reads it."""

    def __init__(self, uid=1002, core=True, valid=True, thread=None):
        self.isValid, self.dtaskUID, self.dtaskName = valid, uid, f"Task{uid}"
        self.taskEmblem = Emblem(core)
        self.dHThrd = thread if thread is not None else threading.current_thread()


@pytest.fixture(autouse=True)
def framework_tasks(monkeypatch):
    """Makes FakeTask the framework task class, gives published failures a history to
    mark, and leaves no published failure behind."""
    monkeypatch.setattr(acoretask, "_AbsCoreTask", FakeTask, raising=False)
    _LcFailure._SetLcXPhaseHistory(_LcXPhaseHistory(PASS))
    vlogapi._SetVSystemExitStatus(False)
    yield
    vlogapi._SetVSystemExitStatus(None)
    _LcFailure._ClearInstance()


@pytest.fixture
def debug():
    """Release mode off, so the rendering shows the mask."""
    _LogConfig(bRelMode_=False)
    yield
    _LogConfig()._RestoreDefault()


def mask_of(p):
    """The mask as the rendering outside release mode shows it."""
    return int(p.ToString().split("[", 1)[1].split("]", 1)[0], 16)


@pytest.fixture
def system_exit():
    vlogapi._SetVSystemExitStatus(True)


@pytest.fixture
def phase():
    p = _LcPhase(PASS)
    yield p
    p.CleanUpByOwnerRequest(PASS)


def fatal(code=123):
    """A fatal entry as the logging hands it on: with its impact."""
    e = _FatalLog(_ELogType.FTL, code)
    e._SetErrorImpact(_EErrorImpact.eByFatalError)
    return e


def apply(p, *steps):
    """Runs (component, flag) steps and gives their results; a failure gets a new entry."""
    return [p._SetLcPhase(cid, flag, frcError_=fatal() if flag is None else None) for cid, flag in steps]


# ---- Flags

def test_flag_members_and_layout():
    members = list(F.__members__.items())
    assert members[:2] == [("ebfIdle", F.ebfIdle), ("ebfLcStarted", F.ebfLcStarted)] and F.ebfIdle.value == 0
    assert len(members) == 25 and F.ebfMiscCompStopped == 256 and F.ebfLcStopped == 32768 and F.ebfMiscCompFailed == 1 << 23


def test_default_mask():
    m = F.LcDefaultMask()
    assert m is F.ebfIdle and F.IsLcIdle(m) and F.IsLcBitMaskExclusive(m) and not F.IsAnyFailedBitFlagSet(m)
    assert not any(getattr(F, n)(m) for n in PREDICATES)


PREDICATES = ["IsLcStarted", "IsTMgrStarted", "IsFwHubStarted", "IsMainXTaskStarted", "IsLcStopped", "IsTMgrStopped",
              "IsFwHubStopped", "IsMainXTaskStopped", "IsLcFailed", "IsTMgrFailed", "IsFwCompFailed", "IsFwHubFailed",
              "IsUThreadFailed", "IsXTaskFailed", "IsMainXTaskFailed", "IsMiscCompFailed"]


@pytest.mark.parametrize("name", PREDICATES)
def test_group_predicate_tests_its_own_flag(name):
    flag = F["ebf" + name[2:].replace("TMgr", "TMgr")]
    assert getattr(F, name)(flag) and not getattr(F, name)(F(int(flag) << 1 if flag < F.ebfMiscCompFailed else 1))


@pytest.mark.parametrize("mask, idle, exclusive, failed", [
    pytest.param(F.ebfLcStarted, False, True, False, id="one-bit"),
    pytest.param(F.ebfLcStarted | F.ebfTMgrStarted, False, False, False, id="two-bits"),
    pytest.param(F.ebfLcStopped, False, True, False, id="lc-stopped"),
    pytest.param(F(65535), False, False, False, id="all-started-and-stopped"),
    pytest.param(F.ebfLcFailed, False, True, True, id="lc-failed"),
    pytest.param(F.ebfMiscCompFailed, False, True, True, id="misc-failed"),
    pytest.param(0, True, True, False, id="plain-zero"),
])
def test_integer_comparisons(mask, idle, exclusive, failed):
    assert (F.IsLcIdle(mask), F.IsLcBitMaskExclusive(mask), F.IsAnyFailedBitFlagSet(mask)) == (idle, exclusive, failed)


def test_bit_operations_return_new_values():
    m = F.AddLcBitFlag(F.ebfIdle, F.ebfLcStarted)
    assert m == F.ebfLcStarted and F.IsLcStarted(m) and F.IsLcBitMaskExclusive(m)
    assert not F.IsLcBitMaskExclusive(F.AddLcBitFlag(m, F.ebfTMgrStarted))
    assert F.RemoveLcBitFlag(m, F.ebfTMgrStopped) == m
    assert not any(F.IsLcBitFlagSet(x, F.ebfIdle) for x in (F.ebfIdle, m, F(65535)))


def test_checked_operations_report(reported, codes):
    reported()
    assert F.IsLcStarted(0) is False and reported()  # bad use of a plain integer
    assert F.AddLcBitFlag(F.ebfIdle, _EFrcRecTaskType.eByThrd) is None
    assert codes(Code.FE_00425)[0] in reported()


# ---- Transition requests

GROUPS = {"Lc": (C.eLcDirector, C.eLcDMgr, C.eLcPxy), "TMgr": (C.eTMgr,),
          "FwSrv": (C.eFwSrv, C.eFwHub, C.eFwDspr, C.eProcMgr, C.eFwLogRD, C.eTmrMgr),
          "XTask": (C.eXTask, C.eUThrd, C.eMainXTask),
          "MiscComp": (C.eMiscComp, C.eFwRbl, C.eUserRbl, C.eUTRbl, C.eFwThrd)}
CONVERSIONS = [pytest.param(cid, flag, R[f"e{g}{kind}"], id=f"{cid.name}-{kind}")
               for g, cids in GROUPS.items() for cid in cids
               for flag, kind in ((None, "Failed"), (True, "Started"), (False, "Stopped"))]


@pytest.mark.parametrize("cid, flag, req", CONVERSIONS)
def test_conversion_table(cid, flag, req):
    assert R._ConvertFromLcCompID(cid, flag) is req


def test_request_values_follow_the_leaders():
    for g, cids in GROUPS.items():
        leader = cids[0].value
        assert (R[f"e{g}Failed"], R[f"e{g}Started"], R[f"e{g}Stopped"]) == (leader, -leader, -leader - 1)


@pytest.mark.parametrize("cid, flag, req", [
    pytest.param(C.eTMgr, 0, R.eTMgrStopped, id="zero-stops"),
    pytest.param(C.eTMgr, "", R.eTMgrStopped, id="empty-text-stops"),
    pytest.param(C.eTMgr, 1, R.eTMgrStarted, id="one-starts"),
    pytest.param(-7411, None, None, id="plain-integer"),
])
def test_conversion_by_truth(cid, flag, req):
    assert R._ConvertFromLcCompID(cid, flag) is req


def test_request_kinds_and_names():
    for r in R:
        kinds = (r.isStartTransitionRequest, r.isStopTransitionRequest, r.isFailureTransitionRequest)
        assert kinds.count(True) == 1, r
        assert r.compactName == _FwTDbCore.GetText(P[f"eLcPhaseImpl_ELcPhaseTransReq_{r.name[1:]}"])


def test_reporter_kinds():
    assert [(n, m.value) for n, m in _EFrcRecTaskType.__members__.items()] == [("eByHThrd", 0), ("eByThrd", 1),
                                                                                  ("eByTsk", 2)]


def test_pre_check_record_keeps_its_arguments_in_order():
    args = [object() for _ in range(13)]
    r = _TransReqPreCheckResult(*args)
    names = ["absTask", "fatalError", "lcTrans", "lcCompID", "paramsStr", "paramsCurStateStr", "ebfRequest",
             "ebfCpFailed", "ebfCpStopped", "ebfRequestInv", "bStopSeeded", "bFailSeeded", "bRequestSeeded"]
    assert [getattr(r, n) for n in names] == args


# ---- Queries

QUERIES = ["isLcOperable", "isLcCoreOperable", "isLcStarted", "isTaskManagerStarted", "isFwHubStarted",
           "isMainXTaskStarted", "isLcStopped", "isTaskManagerStopped", "isFwHubStopped", "isMainXTaskStopped",
           "isLcFailed", "isTaskManagerFailed", "isFwCompFailed", "isFwHubFailed", "isUThreadFailed", "isXTaskFailed",
           "isMainXTaskFailed", "isMiscCompFailed", "isLcStartedExclusive", "hasLcAnyFailureState", "_isLcIdle"]


def truths(p):
    return {q for q in QUERIES if getattr(p, q)}


@pytest.mark.parametrize("steps, expected", [
    pytest.param([], {"_isLcIdle"}, id="new"),
    pytest.param([(C.eLcDirector, True)], {"isLcStarted", "isLcStartedExclusive", "isLcCoreOperable", "isLcOperable"},
                 id="lc-started"),
    pytest.param([(C.eTMgr, True)], {"isTaskManagerStarted", "isLcCoreOperable", "isLcOperable"}, id="tmgr-started"),
    pytest.param([(C.eLcDirector, True), (C.eTMgr, True), (C.eFwHub, True)],
                 {"isLcStarted", "isTaskManagerStarted", "isFwHubStarted", "isLcCoreOperable", "isLcOperable"},
                 id="three-started"),
    pytest.param([(C.eLcDirector, True), (C.eTMgr, True), (C.eFwHub, True), (C.eXTask, None)],
                 {"isLcStarted", "isTaskManagerStarted", "isFwHubStarted", "isLcCoreOperable", "isXTaskFailed",
                  "hasLcAnyFailureState"}, id="three-started-xtask-failed"),
    pytest.param([(C.eLcDirector, False)], {"isLcStopped"}, id="lc-stopped"),
])
def test_queries(phase, steps, expected):
    assert all(apply(phase, *steps))
    assert truths(phase) == expected


INVALID_TRUE = {"isLcStopped", "isFwHubStopped", "isMainXTaskStopped", "isLcFailed", "isFwCompFailed",
                "isFwHubFailed", "hasLcAnyFailureState"}


def test_invalid_object_gives_fixed_answers():
    p = _LcPhase(PASS)
    assert apply(p, (C.eTMgr, None)) == [True]
    p.CleanUp()  # banned
    assert p._isLcIdle is False and p.isTaskManagerFailed
    p.CleanUpByOwnerRequest(PASS + 1)  # wrong pass
    assert p.isTaskManagerFailed
    p.CleanUpByOwnerRequest(PASS)
    assert truths(p) == INVALID_TRUE
    assert p.lcFrcPanel is None and p.GetLcCompFrcView(C.eTMgr) is None and p.HasLcCompFRC(C.eTMgr) is False
    assert p._SetLcPhase(C.eLcDirector, True) is False
    assert p._ToString() is None and p.ToString() == ""
    p.CleanUpByOwnerRequest(PASS)
    assert truths(p) == INVALID_TRUE


# ---- Failure views

def in_thread(fn):
    box = []
    t = threading.Thread(target=lambda: box.append(fn()))
    t.start()
    t.join(WAIT)
    assert not t.is_alive()
    return box[0]


def test_failure_views(phase):
    assert apply(phase, (C.eTMgr, None), (C.eFwHub, None)) == [True, True]
    first, view_b = phase.lcFrcPanel, phase.GetLcCompFrcView(C.eFwHub)
    assert first.lcCompID is C.eTMgr and view_b.lcCompID is C.eFwHub and phase.HasLcCompFRC(C.eFwHub)
    assert phase.lcFrcPanel is not first and phase.GetLcCompFrcView(C.eFwHub) is not view_b
    assert in_thread(lambda: phase.HasLcCompFRC(C.eFwHub)) is False
    assert in_thread(lambda: phase.GetLcCompFrcView(C.eFwHub)) is None
    assert phase.HasLcCompFRC(C.eFwDspr) is False


def test_search_adopts_a_plain_thread_record(phase):
    assert apply(phase, (C.eXTask, None)) == [True]
    assert phase.lcFrcPanel.isReportedByPyThread
    task = FakeTask(uid=1010)
    assert phase.HasLcCompFRC(C.eXTask, task)
    view = phase.lcFrcPanel
    assert not view.isReportedByPyThread and view.isReportedByCoreTask and view.dtaskUID == 1010


def test_search_without_component_is_misuse(phase, reported, codes):
    reported()
    assert phase.HasLcCompFRC(None) is False
    assert reported() == codes(Code.VFE_00413)


# ---- Pre-check refusals

def refusal(pid, case, p, cid, flag, ferr, task):
    params = text(P.eLcPhaseImpl_UpdateLcPhase_PreCheckSetRequest_FmtStr_01, "0x0", cid.compactName, str(flag),
                  R._ConvertFromLcCompID(cid, flag).compactName, type(ferr).__name__, type(task).__name__)
    return text(pid, case, params)


@pytest.mark.parametrize("cid, flag, ferr, task, case", [
    pytest.param(C.eTMgr, True, None, object(), 1, id="task-no-core-task"),
    pytest.param(C.eTMgr, True, None, FakeTask(valid=False), 1, id="task-invalid"),
    pytest.param(C.eTMgr, None, None, None, 2, id="failure-without-entry"),
    pytest.param(C.eTMgr, None, _ErrorJournal(_ELogType.ERR, 5), None, 2, id="failure-with-error-entry"),
    pytest.param(C.eTMgr, 1, None, None, 3, id="flag-no-boolean"),
    pytest.param(C.eTMgr, True, "entry", None, 3, id="start-with-entry"),
])
def test_pre_check_refusals(phase, system_exit, cid, flag, ferr, task, case):
    with pytest.raises(SystemExit) as caught:
        phase._SetLcPhase(cid, flag, frcError_=ferr, atask_=task)
    assert caught.value.args == (refusal(P.eLogMsg_LcPhaseImpl_TID_014, case, phase, cid, flag, ferr, task),)
    assert phase._isLcIdle


def test_pre_check_refusals_without_system_exit(phase, reported, codes):
    reported()
    assert phase._SetLcPhase(-7411, True) is False
    assert phase._SetLcPhase(C.eLcPxy, True) is False
    assert reported() == codes(Code.VFE_00413, Code.VFE_00413)
    assert phase._isLcIdle


def test_plain_integer_component_names_its_type(phase, system_exit):
    with pytest.raises(SystemExit) as caught:
        phase._SetLcPhase(-7411, True)
    assert caught.value.args == (text(P.eLogMsg_LcPhaseImpl_TID_013, "int"),)


def test_untracked_lifecycle_member_is_refused(phase, system_exit):
    with pytest.raises(SystemExit) as caught:
        phase._SetLcPhase(C.eLcDMgr, False)
    assert caught.value.args == (text(P.eLogMsg_LcPhaseImpl_TID_009, 1, R.eLcStopped.compactName,
                                      C.eLcDMgr.compactName),)


# ---- Rules

@pytest.mark.parametrize("before, request_, result, mask", [
    pytest.param([(C.eLcDirector, False)], (C.eTMgr, True), False, F.ebfLcStopped, id="lc-stopped-start"),
    pytest.param([(C.eLcDirector, False)], (C.eTMgr, False), False, F.ebfLcStopped, id="lc-stopped-stop"),
    pytest.param([(C.eLcDirector, False)], (C.eTMgr, None), False, F.ebfLcStopped, id="lc-stopped-failure"),
    pytest.param([(C.eTMgr, None)], (C.eTMgr, True), False, F.ebfTMgrFailed, id="start-after-failure"),
    pytest.param([(C.eTMgr, False)], (C.eTMgr, True), False, F.ebfTMgrStopped, id="start-after-stop"),
    pytest.param([(C.eFwDspr, None)], (C.eFwDspr, True), False, F.ebfFwCompFailed, id="start-after-comp-failure"),
    pytest.param([(C.eTMgr, False)], (C.eTMgr, False), False, F.ebfTMgrStopped, id="second-stop"),
    pytest.param([(C.eTMgr, None)], (C.eTMgr, False), True, F.ebfTMgrFailed | F.ebfTMgrStopped,
                 id="stop-after-failure"),
    pytest.param([], (C.eXTask, True), True, F.ebfIdle, id="xtask-start-ignored"),
    pytest.param([], (C.eFwDspr, False), True, F.ebfIdle, id="component-stop-ignored"),
    pytest.param([], (C.eMiscComp, True), True, F.ebfIdle, id="misc-start-ignored"),
    pytest.param([(C.eTMgr, True)], (C.eTMgr, True), True, F.ebfTMgrStarted, id="repeated-start-ignored"),
    pytest.param([(C.eTMgr, None)], (C.eTMgr, None), True, F.ebfTMgrFailed, id="second-tmgr-failure-ignored"),
    pytest.param([(C.eXTask, None)], (C.eXTask, None), False, F.ebfXTaskFailed, id="same-xtask-fails-again"),
    pytest.param([], (C.eTMgr, False), True, F.ebfTMgrStopped, id="stop-without-start"),
])
def test_rule_matrix(phase, debug, before, request_, result, mask):
    assert all(apply(phase, *before))
    assert apply(phase, request_) == [result]
    assert mask_of(phase) == int(mask)


@pytest.mark.parametrize("before, request_, pid", [
    pytest.param([(C.eLcDirector, False)], (C.eTMgr, None), P.eLogMsg_LcPhaseImpl_TID_004, id="lc-stopped"),
    pytest.param([(C.eTMgr, None)], (C.eTMgr, True), P.eLogMsg_LcPhaseImpl_TID_005, id="start"),
    pytest.param([(C.eTMgr, False)], (C.eTMgr, False), P.eLogMsg_LcPhaseImpl_TID_006, id="stop"),
])
def test_rule_violation_raises_with_its_text(phase, before, request_, pid):
    assert all(apply(phase, *before))
    state_before = phase.ToString()
    vlogapi._SetVSystemExitStatus(True)
    with pytest.raises(SystemExit) as caught:
        apply(phase, request_)
    assert caught.value.args[0].startswith(_FwTDbCore.GetText(pid).split("{0}")[0])
    assert phase.ToString() == state_before
    assert in_thread(lambda: phase._isLcIdle) is False  # the lock is free again


# ---- Applying and publishing

def test_start_then_stop_publishes_each_change(phase, debug):
    assert phase._SetLcPhase(C.eTMgr, True)
    assert _LcFailure._GetCurrentLcPhase() == phase.ToString() and _LcFailure._GetCurrentLcFRC() is None
    assert mask_of(phase) == F.ebfTMgrStarted
    assert phase._SetLcPhase(C.eTMgr, False)
    assert mask_of(phase) == F.ebfTMgrStopped and _LcFailure._GetCurrentLcPhase() == phase.ToString()


def test_ignored_request_publishes_nothing(phase):
    assert phase._SetLcPhase(C.eTMgr, True)
    published = _LcFailure._GetCurrentLcPhase()
    assert phase._SetLcPhase(C.eXTask, True) and phase._SetLcPhase(C.eTMgr, True)
    assert _LcFailure._GetCurrentLcPhase() == published


def test_failure_stores_a_clone_and_links_the_entry(phase, debug):
    assert phase._SetLcPhase(C.eTMgr, True)
    entry = fatal(321)
    assert phase._SetLcPhase(C.eTMgr, None, frcError_=entry)
    assert entry.errorImpact == _EErrorImpact.eNIByFrcLinkage
    view = _LcFailure._GetCurrentLcFRC()
    assert view.lcCompID is C.eTMgr and view.errorCode == 321
    assert mask_of(phase) == F.ebfTMgrFailed


def test_failure_with_a_clone_keeps_its_impact(phase):
    clone = fatal(7).Clone()
    impact = clone.errorImpact
    assert phase._SetLcPhase(C.eTMgr, None, frcError_=clone)
    assert clone.errorImpact == impact


def test_oldest_record_stays_published(phase):
    assert apply(phase, (C.eXTask, None), (C.eTMgr, None)) == [True, True]
    assert _LcFailure._GetCurrentLcFRC().lcCompID is C.eXTask


def test_further_group_member_failure_is_applied(phase, reported):
    reported()
    t1, t2 = FakeTask(1002), FakeTask(1003, thread=threading.Thread())
    assert phase._SetLcPhase(C.eXTask, None, frcError_=fatal(), atask_=t1)
    assert phase._SetLcPhase(C.eXTask, None, frcError_=fatal(), atask_=t2)
    assert reported() == []
    assert phase.HasLcCompFRC(C.eXTask, t2) and phase.HasLcCompFRC(C.eXTask, t1)
    assert phase.ToString().count(text(P.eLcPhaseImpl_FrcList_ToString_002, 1)) == 1
    assert phase._SetLcPhase(C.eXTask, None, frcError_=fatal(), atask_=t2) is False  # that task failed already


# ---- Rendering

def test_idle_rendering(phase):
    idle = text(P.eLcPhaseImpl_ToString_01)
    _LogConfig(bRelMode_=True)
    assert phase.ToString() == text(P.eLcPhaseImpl_ToString_03, idle)
    _LogConfig(bRelMode_=False)
    assert phase.ToString() == text(P.eLcPhaseImpl_ToString_02, "0x0", idle)
    _LogConfig()._RestoreDefault()


def test_started_rendering(phase, debug):
    assert all(apply(phase, (C.eLcDirector, True), (C.eTMgr, True), (C.eFwHub, True)))
    sep = _FwTDbCore.GetText(P.eMisc_Shared_FmtStr_027)
    hub = R.eFwSrvStarted.compactName.replace(_FwTDbCore.GetText(P.eMisc_Shared_Name_Srv),
                                              _FwTDbCore.GetText(P.eMisc_Shared_Name_Main), 1)
    body = " " + R.eLcStarted.compactName + sep + R.eTMgrStarted.compactName + sep + hub
    assert phase.ToString() == text(P.eLcPhaseImpl_ToString_02, "0xb", body)
    assert phase.ToString(True) == phase.ToString()


def test_failed_rendering_and_compact_form(phase, debug):
    assert all(apply(phase, (C.eTMgr, None), (C.eTMgr, False), (C.eUThrd, True)))
    full = phase.ToString()
    sep = _FwTDbCore.GetText(P.eMisc_Shared_FmtStr_027)
    line = text(P.eLcPhaseImpl_ToString_02, hex(F.ebfTMgrFailed | F.ebfTMgrStopped | F.ebfUThreadStarted),
                sep + R.eTMgrFailed.compactName) + text(P.eLcPhaseImpl_ToString_04, 123)
    assert full == line + "\n\t" + phase.lcFrcPanel.ToString()
    assert phase.ToString(True) == full  # a failure forces the full form


@pytest.mark.parametrize("code, shown", [
    pytest.param(1234, 1234, id="plain-integer"),
    pytest.param(Code.FE_00376, int(Code.FE_00376), id="error-code-member"),
    pytest.param(True, 1, id="boolean"),
    pytest.param("E42", "-", id="text"),
    pytest.param(_LogErrorCode._GetAnonymousErrorCode(), "-", id="anonymous"),
])
def test_first_failure_code_is_shown_as_its_integer(phase, code, shown):
    assert phase._SetLcPhase(C.eTMgr, None, frcError_=fatal(code))
    state = phase.ToString().split("\n", 1)[0]
    assert state.endswith(text(P.eLcPhaseImpl_ToString_04, shown))
    assert _LcFailure._GetCurrentLcPhase().split("\n", 1)[0] == state


# ---- The error report

def test_raise_exception_modes(reported, codes):
    reported()
    assert _LcPhase._RaiseException("why") is None
    assert reported() == codes(Code.VFE_00413)
    vlogapi._SetVSystemExitStatus(True)
    for msg in ("why", ""):
        with pytest.raises(SystemExit) as caught:
            _LcPhase._RaiseException(msg)
        assert caught.value.args == (msg,)


def renamed(req, old, new):
    return req.compactName.replace(_FwTDbCore.GetText(old), _FwTDbCore.GetText(new), 1)


@pytest.mark.parametrize("cid, flag, item", [
    pytest.param(C.eFwDspr, None, lambda: R.eFwSrvFailed.compactName, id="components-failed"),
    pytest.param(C.eUThrd, None, lambda: renamed(R.eXTaskFailed, P.eMisc_Shared_Name_XTask, P.eMisc_Shared_Name_UThread),
                 id="plain-threads-failed"),
    pytest.param(C.eXTask, None, lambda: R.eXTaskFailed.compactName, id="app-tasks-failed"),
    pytest.param(C.eMainXTask, True,
                 lambda: renamed(R.eXTaskStarted, P.eMisc_Shared_Name_XTask, P.eMisc_Shared_Name_MainXTask),
                 id="main-app-task-started"),
    pytest.param(C.eMiscComp, None, lambda: R.eMiscCompFailed.compactName, id="other-components-failed"),
    pytest.param(C.eUThrd, True, lambda: "", id="plain-thread-start-shows-nothing"),
])
def test_group_rows(phase, cid, flag, item):
    assert apply(phase, (cid, flag)) == [True]
    sep = _FwTDbCore.GetText(P.eMisc_Shared_FmtStr_027)
    _LogConfig(bRelMode_=True)
    line = phase.ToString(True)
    _LogConfig()._RestoreDefault()
    assert line.split("\n")[0].startswith(text(P.eLcPhaseImpl_ToString_03, (sep + item()) if item() else ""))


# ---- Failure records

THREADS, ADDS = 4, 200  # a list shared by threads: each thread adds ADDS records


def clone(code=123):
    return fatal(code).Clone()


def records(*steps):
    """A list with a record per (component, code) step, added from this thread."""
    m = _FrcRecMgr()
    assert [m.AddFrcRecord(cid, clone(code)) for cid, code in steps] == [True] * len(steps)
    return m


@pytest.fixture(params=["new", "cleaned-up"])
def empty_list(request):
    m = records((C.eTMgr, 1)) if request.param == "cleaned-up" else _FrcRecMgr()
    m.CleanUp()
    return m


def test_empty_list_answers_nothing(empty_list):
    m = empty_list
    assert (m.size, m.firstFrcRecord, m.FindFrcRecord(C.eTMgr), m.ToString()) == (0, None, None, None)
    m.CleanUp()
    assert m.size == 0 and str(m) == ""


def test_list_takes_records_again_after_clean_up():
    m = records((C.eTMgr, 1))
    m.CleanUp()
    assert m.AddFrcRecord(C.eFwHub, clone(2)) and (m.size, m.firstFrcRecord.errorCode) == (1, 2)


def test_search_finds_the_later_record_and_first_is_the_oldest():
    m = records((C.eTMgr, 1), (C.eTMgr, 2))
    assert (m.size, m.FindFrcRecord(C.eTMgr).errorCode, m.firstFrcRecord.errorCode) == (2, 2, 1)


@pytest.mark.parametrize("cids", [
    pytest.param((C.eTMgr,), id="one-record"),
    pytest.param((C.eTMgr, C.eFwHub, C.eXTask), id="three-records"),
])
def test_list_text(cids):
    m = records(*[(cid, code) for code, cid in enumerate(cids, 1)])
    own = [m.FindFrcRecord(cid).ToString() for cid in cids]
    expected = own[0] + "".join((text(P.eLcPhaseImpl_FrcList_ToString_001) if i == 1 else "")
                                + text(P.eLcPhaseImpl_FrcList_ToString_002, i) + own[i] for i in range(1, len(own)))
    assert m.ToString() == expected and str(m) == expected


def test_plain_thread_record_matches_from_its_thread_only():
    m = records((C.eTMgr, 1))
    rec = m.firstFrcRecord
    assert isinstance(rec, _FrcRecord) and rec.isReportedByPyThread and rec._isFFE is False
    assert rec._IsMatching(C.eTMgr) and not rec._IsMatching(C.eFwHub)
    assert in_thread(lambda: m.FindFrcRecord(C.eTMgr)) is None


def test_task_record_describes_the_task_thread():
    task = FakeTask(uid=1010)                    # runs on this thread
    m = _FrcRecMgr()
    assert in_thread(lambda: m.AddFrcRecord(C.eXTask, clone(), task))
    rec = m.firstFrcRecord
    assert rec.hostThreadName == threading.current_thread().name and rec.isReportedByCoreTask
    assert rec._IsMatching(C.eXTask) and in_thread(lambda: rec._IsMatching(C.eXTask)) is False
    assert in_thread(lambda: rec._IsMatching(C.eXTask, task)) is True


def test_search_naming_a_task_adopts_the_record_of_its_thread():
    m = records((C.eXTask, 1))
    elsewhere = FakeTask(uid=1011, thread=threading.Thread())
    assert m.FindFrcRecord(C.eXTask, elsewhere) is None and m.firstFrcRecord.isReportedByPyThread
    rec = m.FindFrcRecord(C.eXTask, FakeTask(uid=1010))
    assert not rec.isReportedByPyThread and rec.isReportedByCoreTask and rec.dtaskUID == 1010


@pytest.mark.parametrize("task", [
    pytest.param(object(), id="no-task"),
    pytest.param(FakeTask(valid=False), id="invalid-task"),
])
def test_search_naming_no_valid_task_changes_nothing(task):
    m = records((C.eXTask, 1))
    assert m.FindFrcRecord(C.eXTask, task) is None and not m.firstFrcRecord._IsMatching(C.eXTask, task)
    assert m.firstFrcRecord.isReportedByPyThread


def test_search_without_component_reports_misuse(reported, codes):
    m = records((C.eTMgr, 1))
    reported()
    assert m.FindFrcRecord(None) is None
    assert reported() == codes(Code.VFE_00413)


@pytest.mark.parametrize("cid, entry", [
    pytest.param(C.eTMgr, fatal, id="fatal-entry-no-clone"),
    pytest.param(C.eTMgr, lambda: _ErrorJournal(_ELogType.ERR, 5), id="error-entry"),
    pytest.param(None, clone, id="no-component"),
])
def test_add_refuses_what_is_no_fatal_clone(reported, codes, cid, entry):
    m = _FrcRecMgr()
    reported()
    assert m.AddFrcRecord(cid, entry()) is False and m.size == 0
    assert reported() == codes(Code.VFE_00408, Code.VFE_00413)


def test_record_key_is_its_component_and_thread():
    m = records((C.eTMgr, 1))
    rec = m.firstFrcRecord
    assert rec.__hash__() == _FrcRecord(C.eTMgr, clone(2)).__hash__() != _FrcRecord(C.eFwHub, clone(2)).__hash__()
    m.CleanUp()
    assert rec.__hash__() is None and not rec._IsMatching(C.eTMgr)


def test_view_is_a_detached_copy():
    m = records((C.eTMgr, 7))
    view = m.firstFrcRecord._CloneFrcView()
    m.CleanUp()
    assert type(view) is _LcFrcPanel and view.isValid
    assert (view.lcCompID, view.errorCode, view.isReportedByPyThread) == (C.eTMgr, 7, True)


def test_list_shared_by_threads_keeps_every_record(run_fresh):
    # A tiny switch interval lets the threads interleave inside one search; a list that
    # did not guard itself crashed or hung here. Run apart, so that cannot harm the session.
    run_fresh(f"""
        import sys, threading
        from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcconsts import _ELcCompID as C
        from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcphase import _FrcRecMgr
        from velmorrte._zoln._rfw.fwssys.fwcore.logging.logconsts import _EErrorImpact, _ELogType
        from velmorrte._zoln._rfw.fwssys.fwerrh.logs.errorjournal import _FatalLog

        def clone():
            e = _FatalLog(_ELogType.FTL, 5)
            e._SetErrorImpact(_EErrorImpact.eByFatalError)
            return e.Clone()

        sys.setswitchinterval(1e-6)
        m, start, added = _FrcRecMgr(), threading.Barrier({THREADS}), []

        def run():
            start.wait({WAIT})
            for _ in range({ADDS}):
                added.append(m.AddFrcRecord(C.eTMgr, clone()))
                m.FindFrcRecord(C.eTMgr)          # reads the list while the others append

        threads = [threading.Thread(target=run) for _ in range({THREADS})]
        for t in threads:
            t.start()
        for t in threads:
            t.join({WAIT})
        assert not any(t.is_alive() for t in threads)
        assert added == [True] * {THREADS * ADDS} and m.size == {THREADS * ADDS}, (len(added), m.size)
    """)
