"""_EBitMask of basekinds2: flag tests, additions and removals on flag enumerations and
integers, and the split of a mask into its bits."""
import enum

import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.types import basekinds2 as bk2
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code

M = bk2._EBitMask


class _EState(enum.IntFlag):
    ebfNone = 0
    ebfIdle = 1
    ebfRun = 2
    ebfStop = 4
    ebfRunOrStop = 6


class _EOther(enum.IntFlag):
    ebfX = 1


IDLE, RUN, STOP = _EState.ebfIdle, _EState.ebfRun, _EState.ebfStop


def test_bit_mask_is_a_unique_int_flag_with_only_enone():
    assert issubclass(M, enum.IntFlag) and M.eNone == 0
    assert [name for name in M.__members__] == ["eNone"]


@pytest.mark.parametrize("mask, flags, any_, expected", [
    pytest.param(IDLE | STOP, [IDLE, STOP], False, True, id="all-set"),
    pytest.param(IDLE | STOP, [IDLE, RUN], False, False, id="one-missing"),
    pytest.param(IDLE, [RUN, IDLE], True, True, id="any-one"),
    pytest.param(IDLE, [], False, True, id="empty-all"),
    pytest.param(IDLE, [], True, False, id="empty-any"),
    pytest.param(IDLE, _EState.ebfNone, False, False, id="zero-never-set"),
    pytest.param(IDLE, [_EState.ebfNone, IDLE], True, True, id="zero-skipped-in-any"),
    pytest.param(STOP, _EState.ebfRunOrStop, False, True, id="multi-bit-shares-one"),
])
def test_enum_flags_set(reported, mask, flags, any_, expected):
    assert M.IsEnumBitFlagSet(mask, flags, bAny_=any_) is expected
    if any_:
        assert M.IsAnyEnumBitFlagSet(mask, flags) is expected
    assert reported() == []


@pytest.mark.parametrize("mask, flags, expected", [
    pytest.param(5, [1, 4], True, id="both-set"),
    pytest.param(5, [1, 2], False, id="one-missing"),
    pytest.param(5, [], True, id="empty"),
    pytest.param(5, STOP, True, id="flag-member-counts-as-integer"),
])
def test_integer_flags_set(mask, flags, expected):
    assert M.IsIntegerBitFlagSet(mask, flags) is expected


@pytest.mark.parametrize("operation, mask, flags, expected", [
    pytest.param(M.AddIntegerBitFlag, 5, [2, 8], 15, id="add-list"),
    pytest.param(M.AddIntegerBitFlag, 5, 2, 7, id="add-single"),
    pytest.param(M.RemoveIntegerBitFlag, 15, [4], 11, id="remove"),
    pytest.param(M.RemoveIntegerBitFlag, 15, _EState.ebfRunOrStop, 9, id="remove-member-clears-its-bits"),
    pytest.param(M.AddEnumBitFlag, IDLE, [RUN, STOP], IDLE | RUN | STOP, id="add-enum"),
    pytest.param(M.RemoveEnumBitFlag, IDLE | RUN, RUN, IDLE, id="remove-enum"),
])
def test_add_and_remove_answer_new_values(operation, mask, flags, expected):
    before = mask
    result = operation(mask, flags)
    assert result == expected and mask == before
    assert type(result) is type(expected)


@pytest.mark.parametrize("mask, expected", [
    pytest.param(0, [], id="zero"),
    pytest.param(11, [1, 2, 8], id="eleven"),
    pytest.param(IDLE | STOP, [1, 4], id="flag-member"),
    pytest.param(-6, [2], id="negative"),
    pytest.param(1 << 70 | 1, [1, 1 << 70], id="beyond-64-bits"),
])
def test_integer_bit_flags_list(mask, expected):
    assert M.GetIntegerBitFlagsList(iBitMask_=mask) == expected


@pytest.mark.parametrize("call, expected, code", [
    pytest.param(lambda: M.AddEnumBitFlag(IDLE, _EOther.ebfX), None, Code.FE_00425, id="add-other-class"),
    pytest.param(lambda: M.RemoveEnumBitFlag(IDLE, _EOther.ebfX), None, Code.FE_00426, id="remove-other-class"),
    pytest.param(lambda: M.IsEnumBitFlagSet(IDLE, _EOther.ebfX), False, Code.FE_00424, id="test-other-class"),
    pytest.param(lambda: M.IsEnumBitFlagSet(IDLE, 1), False, Code.FE_00424, id="test-plain-int"),
    pytest.param(lambda: M.IsEnumBitFlagSet(IDLE, (IDLE,)), False, Code.FE_00424, id="test-tuple"),
    pytest.param(lambda: M.AddEnumBitFlag(IDLE, (IDLE,)), None, Code.FE_00103, id="add-tuple"),
    pytest.param(lambda: M.AddEnumBitFlag(IDLE, [RUN, 1]), None, Code.FE_00103, id="later-flag-loses-earlier"),
    pytest.param(lambda: M.IsEnumBitFlagSet(3, IDLE), False, Code.FE_00103, id="mask-no-flag"),
    pytest.param(lambda: M.IsIntegerBitFlagSet("5", 1), False, Code.FE_00103, id="mask-no-integer"),
    pytest.param(lambda: M.AddIntegerBitFlag(5, [2, 1.0]), None, Code.FE_00103, id="flag-no-integer"),
    pytest.param(lambda: M.GetIntegerBitFlagsList("11"), None, Code.FE_00103, id="list-of-text"),
])
def test_refused_arguments_are_reported(reported, call, expected, code):
    assert call() is expected
    assert reported() == [code.toSInt]


@pytest.mark.parametrize("off", [
    pytest.param(False, id="false"), pytest.param(0, id="zero"), pytest.param(None, id="none"),
    pytest.param("", id="empty-text"),
])
def test_type_match_off_takes_the_other_flag_by_value(reported, off):
    result = M.AddEnumBitFlag(IDLE, _EOther.ebfX, bCheckTypeMatch_=off)
    assert type(result) is _EState and result == IDLE
    assert M.AddEnumBitFlag(IDLE, [_EOther.ebfX, RUN], off) == IDLE | RUN
    assert M.IsEnumBitFlagSet(IDLE, _EOther.ebfX, off) is True
    assert M.IsAnyEnumBitFlagSet(IDLE, [_EOther.ebfX], off) is True
    assert M.RemoveEnumBitFlag(IDLE, _EOther.ebfX, off) == 0
    assert reported() == []


def test_flags_are_taken_by_their_truth_value(reported):
    assert M.AddEnumBitFlag(IDLE, _EOther.ebfX, bCheckTypeMatch_=[1]) is None
    assert M.IsEnumBitFlagSet(IDLE, [RUN, IDLE], True, bAny_="yes") is True
    assert reported() == [Code.FE_00425.toSInt]
