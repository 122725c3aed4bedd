"""The lifecycle vocabulary: scopes, operation modes, component ids with their groups
and display names, and the static target scope."""
import enum

import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcconsts import _ELcCompID, _ELcOperationModeID, _ELcScope, _LcConfig
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _FwIntEnum
from velmorrte._zoln._rfw.fwtdb.fwphraseid import _EFwPhraseID
from velmorrte._zoln._rfw.fwtdb.fwtdbcore import _FwTDbCore

C = _ELcCompID
S = _ELcScope


@pytest.mark.parametrize("cls,count", [pytest.param(S, 4, id="scope"), pytest.param(_ELcOperationModeID, 5, id="opmode"),
                                       pytest.param(C, 18, id="compid")])
def test_enumerations_are_unique_framework_integer_enumerations(cls, count):
    assert issubclass(cls, _FwIntEnum) and issubclass(cls, enum.IntEnum)
    assert len(cls) == count and len({m.value for m in cls}) == count


def test_values_in_definition_order():
    assert [(m.name, m.value) for m in S] == [("eIdle", 0), ("ePreIPC", 1), ("eSemiIPC", 2), ("eFullIPC", 3)]
    assert [m.value for m in _ELcOperationModeID] == [-2, -1, 0, 1, 2]
    assert [m.name for m in C][:5] == ["eLcDirector", "eTMgr", "eFwSrv", "eXTask", "eMiscComp"]
    assert _ELcOperationModeID.eIdle == -1 and S.eIdle == 0 and _ELcOperationModeID.eIdle is not S.eIdle


# (member, isIdle, isPreIPC, isIPC, isSemiIPC, isFullIPC)
SCOPES = [
    pytest.param(S.eIdle, True, False, False, False, False, id="idle"),
    pytest.param(S.ePreIPC, False, True, False, False, False, id="pre-ipc"),
    pytest.param(S.eSemiIPC, False, False, True, True, False, id="semi-ipc"),
    pytest.param(S.eFullIPC, False, False, True, False, True, id="full-ipc"),
]


@pytest.mark.parametrize("s,idle,pre,ipc,semi,full", SCOPES)
def test_scope_properties(s, idle, pre, ipc, semi, full):
    assert (s.isIdle, s.isPreIPC, s.isIPC, s.isSemiIPC, s.isFullIPC) == (idle, pre, ipc, semi, full)
    assert s.lcTransitionalOrder == s.value
    assert s.compactName == s.name[1:]


# (member, value, group, display text id)
COMPS = [
    pytest.param(C.eLcDirector, -7311, C.eLcDirector, "eELcCompID_LcDirector", id="lcdirector"),
    pytest.param(C.eLcDMgr, -7312, C.eLcDirector, "eELcCompID_LcDMgr", id="lcdmgr"),
    pytest.param(C.eLcPxy, -7313, C.eLcDirector, "eELcCompID_LcPxy", id="lcpxy"),
    pytest.param(C.eTMgr, -7411, C.eTMgr, "eELcCompID_TMgr", id="tmgr"),
    pytest.param(C.eFwSrv, -7511, C.eFwSrv, "eELcCompID_FwSrv", id="fwsrv"),
    pytest.param(C.eFwHub, -7512, C.eFwSrv, "eELcCompID_FwHub", id="fwhub"),
    pytest.param(C.eFwDspr, -7513, C.eFwSrv, "eELcCompID_FwDspr", id="fwdspr"),
    pytest.param(C.eProcMgr, -7514, C.eFwSrv, "eELcCompID_ProcMgr", id="procmgr"),
    pytest.param(C.eFwLogRD, -7515, C.eFwSrv, "eELcCompID_FwLogRD", id="fwlogrd"),
    pytest.param(C.eTmrMgr, -7516, C.eFwSrv, "eELcCompID_TmrMgr", id="tmrmgr"),
    pytest.param(C.eXTask, -7611, C.eXTask, "eELcCompID_XTask", id="xtask"),
    pytest.param(C.eUThrd, -7612, C.eXTask, "eELcCompID_UserThrd", id="uthrd"),
    pytest.param(C.eMainXTask, -7613, C.eXTask, "eELcCompID_XMainTask", id="mainxtask"),
    pytest.param(C.eMiscComp, -7711, C.eMiscComp, "eELcCompID_MiscComp", id="misccomp"),
    pytest.param(C.eFwRbl, -7712, C.eMiscComp, "eELcCompID_FwRbl", id="fwrbl"),
    pytest.param(C.eUserRbl, -7713, C.eMiscComp, "eELcCompID_UserRbl", id="userrbl"),
    pytest.param(C.eUTRbl, -7714, C.eMiscComp, "eELcCompID_UTRbl", id="utrbl"),
    pytest.param(C.eFwThrd, -7715, C.eMiscComp, "eELcCompID_FwThrd", id="fwthrd"),
]


@pytest.mark.parametrize("c,value,group,text", COMPS)
def test_component_ids(c, value, group, text):
    assert c == value and C(value) is c
    assert c.lcCompGroupID is group
    assert c.compactName == _FwTDbCore.GetText(getattr(_EFwPhraseID, text))
    assert c.isXtask == (group is C.eXTask)
    assert c.isMainXtask == (c is C.eMainXTask)
    assert c.isUThread == (c is C.eUThrd)
    assert c.isFwHub == (c is C.eFwHub)
    assert c.isTaskManager == (c is C.eTMgr)


def test_target_scope_is_full_ipc_from_the_first_call_on():
    assert _LcConfig.ToString() == _FwTDbCore.GetText(_EFwPhraseID.eLcConfig_ToString).format("FullIPC")
    assert _LcConfig.GetTargetScope() is S.eFullIPC
    assert _LcConfig.GetTargetScope() is S.eFullIPC
