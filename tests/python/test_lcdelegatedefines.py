"""Shutdown requests and the delegate's operation-mode mask with its conversions."""
import enum

import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcconsts import _ELcOperationModeID as O
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcdelegatedefines import _ELcOpModeBitFlag as M
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcdelegatedefines import _ELcSDRequest as R
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _FwEnum, _FwIntFlag
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode

OtherFlag = enum.IntFlag("OtherFlag", {"eA": 1, "eB": 4})


@pytest.mark.parametrize("r,fail,pre,sd", [pytest.param(R.eRLcFailure, True, False, False, id="failure"),
                                           pytest.param(R.eRPreShutdown, False, True, False, id="pre-shutdown"),
                                           pytest.param(R.eRShutdown, False, False, True, id="shutdown")])
def test_shutdown_requests(r, fail, pre, sd):
    assert issubclass(R, _FwEnum) and not isinstance(r, int)
    assert (r.isFailureHandling, r.isPreShutdown, r.isShutdown) == (fail, pre, sd)
    assert r.compactName == r.name[1:]


def test_request_values_and_mask_members():
    assert [(m.name, m.value) for m in R] == [("eRLcFailure", 40), ("eRPreShutdown", 51), ("eRShutdown", 52)]
    assert issubclass(M, _FwIntFlag)
    assert [M.ebfIdle, M.ebfLcNormal, M.ebfLcPreShutdown, M.ebfLcShutdown] == [0, 1 << O.eLcNormal, 1 << O.eLcPreShutdown,
                                                                               1 << O.eLcShutdown]
    assert M.DefaultMask() == M.ebfIdle == 0 and type(M.DefaultMask()) is M


# value -> (_toLcOperationModeID, _toLcShutdownRequest, IsNormal, IsPreShutdown, IsShutdown)
MASKS = [
    pytest.param(0, O.eIdle, None, False, False, False, id="0-idle"),
    pytest.param(1, O.eLcNormal, None, True, False, False, id="1-normal"),
    pytest.param(2, O.eLcPreShutdown, R.eRPreShutdown, False, True, False, id="2-pre-shutdown"),
    pytest.param(3, O.eIdle, None, True, True, False, id="3-normal-pre"),
    pytest.param(4, O.eLcShutdown, R.eRShutdown, False, False, True, id="4-shutdown"),
    pytest.param(5, O.eIdle, None, True, False, True, id="5-normal-shutdown"),
    pytest.param(6, O.eIdle, None, False, True, True, id="6-pre-shutdown"),
    pytest.param(7, O.eIdle, None, True, True, True, id="7-all"),
]


@pytest.mark.parametrize("value,mode,request_,normal,pre,sd", MASKS)
def test_mask_conversions_and_tests(value, mode, request_, normal, pre, sd):
    mask = M(value)
    assert mask._toLcOperationModeID is mode
    assert mask._toLcShutdownRequest is request_
    assert (M.IsNormal(mask), M.IsPreShutdown(mask), M.IsShutdown(mask)) == (normal, pre, sd)
    assert M.IsBitFlagSet(mask, M.ebfIdle) is False
    assert M.AddBitFlag(mask, M.ebfIdle) == mask and M.RemoveBitFlag(mask, M.ebfIdle) == mask


def test_add_and_remove_give_new_masks():
    both = M.AddBitFlag(M.ebfLcNormal, M.ebfLcShutdown)
    assert both == 5 and type(both) is M
    left = M.RemoveBitFlag(both, M.ebfLcNormal)
    assert left is M.ebfLcShutdown and left._toLcShutdownRequest is R.eRShutdown
    assert M.RemoveBitFlag(left, M.ebfLcPreShutdown) is M.ebfLcShutdown


@pytest.mark.parametrize("member,name", [pytest.param(M.ebfLcPreShutdown, "LcPreShutdown", id="pre-shutdown"),
                                         pytest.param(M.ebfLcShutdown, "LcShutdown", id="shutdown"),
                                         pytest.param(M.ebfLcNormal, "LcNormal", id="normal"),
                                         pytest.param(M.ebfIdle, "Idle", id="idle")])
def test_compact_name_drops_the_flag_prefix(member, name):
    assert member.compactName == name


@pytest.mark.parametrize("call,neutral,code", [
    pytest.param(lambda: M.IsBitFlagSet(M.ebfLcNormal, OtherFlag.eA), False, _EFwErrorCode.FE_00424, id="test"),
    pytest.param(lambda: M.AddBitFlag(M.ebfLcNormal, OtherFlag.eA), None, _EFwErrorCode.FE_00425, id="add"),
    pytest.param(lambda: M.RemoveBitFlag(M.ebfLcNormal, OtherFlag.eA), None, _EFwErrorCode.FE_00426, id="remove"),
])
def test_a_flag_of_another_type_is_refused_by_the_bit_mask(call, neutral, code, reported):
    assert call() is neutral
    assert reported() == [code.toSInt]
