"""The error-code enumeration as Python sees it: an IntEnum of 987 unique members with its queries."""
import enum
import importlib
import itertools

import pytest

MODULE = "velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes"
OFFSET = 32768


@pytest.fixture(scope="module")
def codes():
    return importlib.import_module(MODULE)._EFwErrorCode


def prefix_of(name):
    return "FE_LCSF_" if name.startswith("FE_LCSF_") else name.split("_", 1)[0] + "_"


def test_module_defines_only_the_enumeration():
    module = importlib.import_module(MODULE)
    assert [name for name in vars(module) if not name.startswith("__")] == ["_EFwErrorCode"]


def test_class_is_a_unique_int_enum_with_five_groups_in_order(codes):
    assert codes.__bases__ == (enum.IntEnum,)
    assert codes.__module__ == MODULE
    members = list(codes)
    assert len(members) == len(codes.__members__) == 987  # no aliases
    assert enum.unique(codes) is codes
    runs = [(prefix, sum(1 for _ in run)) for prefix, run in itertools.groupby(members, key=lambda m: prefix_of(m.name))]
    assert runs == [("FE_LCSF_", 90), ("VFE_", 514), ("VUE_", 30), ("FE_", 176), ("UE_", 177)]
    assert members[0] is codes.FE_LCSF_001 and members[-1] is codes.UE_00275


def test_offset_is_a_private_constant_and_no_member(codes):
    assert codes._EFwErrorCode__FE_OFFSET == OFFSET
    assert type(codes._EFwErrorCode__FE_OFFSET) is int
    assert "_EFwErrorCode__FE_OFFSET" not in codes.__members__
    assert all(m.value != OFFSET for m in codes)


WORKED = [
    ("FE_LCSF_001", 36769, "0x8FA1", 4001),
    ("FE_LCSF_999", 4999 + OFFSET, "0x9387", 4999),
    ("VFE_00567", 6567 + OFFSET, "0x99A7", 6567),
    ("VFE_00932", 6568 + OFFSET, "0x99A8", 6568),
    ("VFE_00963", 6599 + OFFSET, "0x99C7", 6599),
    ("VFE_00965", 6600 + OFFSET, "0x99C8", 6600),
    ("VFE_00995", 6630 + OFFSET, "0x99E6", 6630),
    ("VUE_00002", 8002, "0x1F42", 8002),
    ("VUE_00040", 8040, "0x1F68", 8040),
    ("FE_00001", 10001 + OFFSET, "0xA711", 10001),
    ("UE_00001", 20001, "0x4E21", 20001),
    ("UE_00275", 20275, "0x4F33", 20275),
]


@pytest.mark.parametrize("name, value, text, net", WORKED, ids=[row[0] for row in WORKED])
def test_worked_values(codes, name, value, text, net):
    member = codes[name]
    assert member.value == value and member == value
    assert (member.toStr, member.toInt, member.toSInt) == (text, net, -net)
    assert member._EFwErrorCode__netValue == net


def test_queries_hold_for_every_member(codes):
    for member in codes:
        net = member.value - OFFSET if member.value > OFFSET else member.value
        assert member.toInt == member._EFwErrorCode__netValue == net, member.name
        assert member.toSInt == -net < 0, member.name
        assert member.toStr == "0x{0:04X}".format(member.value), member.name
        assert (member.value > OFFSET) == (prefix_of(member.name) in ("FE_LCSF_", "VFE_", "FE_")), member.name
    assert len({m.toInt for m in codes}) == 987


def test_members_behave_as_their_full_value(codes):
    member = codes.FE_LCSF_001
    assert isinstance(member, int) and member + 0 == 36769
    assert hash(member) == hash(36769) and f"{member}" == "36769"
    assert codes.UE_00001 < codes.FE_00001


def test_lookup_by_full_value_not_by_net_value(codes):
    assert codes(36769) is codes.FE_LCSF_001
    assert codes(20001) is codes.UE_00001  # a user member's net value is its value
    for net in (4001, 6568, 10001):
        with pytest.raises(ValueError):
            codes(net)


@pytest.mark.parametrize("net", [6577, 6580, 6597, 6609, 6610, 6615, 6618, 6624, 6626])
def test_vfe_net_values_left_unused(codes, net):
    with pytest.raises(ValueError):
        codes(net + OFFSET)


@pytest.mark.parametrize(
    "name",
    ["FE_LCSF_015", "FE_LCSF_100", "FE_LCSF_998", "VFE_00011", "VFE_00568", "VFE_00931", "VFE_00964",
     "VFE_00996", "VUE_00001", "VUE_00006", "FE_00003", "FE_00017", "FE_00933", "UE_00010", "UE_00243",
     "UE_00276"],
)
def test_gaps_are_no_members(codes, name):
    assert not hasattr(codes, name)
    with pytest.raises(KeyError):
        codes[name]
