"""The log packet as Python code sees it: the record and colour enumerations, the
provider interface, the packet's text and its release."""
import enum

import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.logrd import logpacket
from velmorrte._zoln._rfw.fwssys.fwcore.logrd.logpacket import _EColorCode, _ELRType, _IRDLogRP, _LogPacket

ESC = "\x1b"


@pytest.mark.parametrize("cls", [_ELRType, _EColorCode])
def test_enumerations_are_unique_host_integer_enumerations(cls):
    assert issubclass(cls, enum.IntEnum)
    assert len({m.value for m in cls}) == len(cls)


def test_values_and_comparisons_with_integers():
    assert [(m.name, m.value) for m in _ELRType] == [
        ("LR_FREE", 0), ("LR_TRC", 10), ("LR_DBG", 20), ("LR_INF", 30),
        ("LR_KPI", 40), ("LR_WNG", 50), ("LR_ERR", 60), ("LR_FTL", 70)]
    assert [(m.name, m.value) for m in _EColorCode] == [
        ("NONE", -1), ("END", 0), ("GREEN", 1), ("BLUE", 2), ("RED", 3), ("YELLOW", 4)]
    assert _ELRType.LR_ERR == 60 and _EColorCode.NONE == -1
    assert not hasattr(_ELRType.LR_ERR, "compactName")


@pytest.mark.parametrize("member, free, info, warning, error, fatal", [
    pytest.param(_ELRType.LR_FREE, True, False, False, False, False, id="free"),
    pytest.param(_ELRType.LR_TRC, False, False, False, False, False, id="trace"),
    pytest.param(_ELRType.LR_DBG, False, False, False, False, False, id="debug"),
    pytest.param(_ELRType.LR_INF, False, True, False, False, False, id="info"),
    pytest.param(_ELRType.LR_KPI, False, False, False, False, False, id="kpi"),
    pytest.param(_ELRType.LR_WNG, False, False, True, False, False, id="warning"),
    pytest.param(_ELRType.LR_ERR, False, False, False, True, False, id="error"),
    pytest.param(_ELRType.LR_FTL, False, False, False, True, True, id="fatal"),
])
def test_record_type_predicates(member, free, info, warning, error, fatal):
    assert (member.isFree, member.isInfo, member.isWarning, member.isError, member.isFatal) == (
        free, info, warning, error, fatal)


@pytest.mark.parametrize("member, is_color, is_end, code", [
    pytest.param(_EColorCode.NONE, False, False, _EColorCode.NONE, id="none"),
    pytest.param(_EColorCode.END, False, True, ESC + "[0m", id="end"),
    pytest.param(_EColorCode.GREEN, True, False, ESC + "[32m", id="green"),
    pytest.param(_EColorCode.BLUE, True, False, ESC + "[34m", id="blue"),
    pytest.param(_EColorCode.RED, True, False, ESC + "[31m", id="red"),
    pytest.param(_EColorCode.YELLOW, True, False, ESC + "[33m", id="yellow"),
])
def test_colour_codes(member, is_color, is_end, code):
    assert (member.isColor, member.isEnd) == (is_color, is_end)
    assert member.code == code
    assert [member.isGreen, member.isBlue, member.isRed, member.isYellow].count(True) == (1 if is_color else 0)


def test_none_answers_itself_as_its_code():
    assert _EColorCode.NONE.code is _EColorCode.NONE


def test_provider_interface_answers_nothing_and_adds_no_field():
    provider = _IRDLogRP()
    assert (provider._recStr, provider._logPacket, provider._CleanUpLE()) == (None, None, None)
    assert _IRDLogRP.__slots__ == () and not hasattr(provider, "__dict__")


def test_text_packet_with_the_defaults():
    text = "a line"
    packet = _LogPacket(text)
    assert (packet._recColor, packet._recType) == (_EColorCode.NONE, _ELRType.LR_FREE)
    assert packet._recToStr == text and packet._recItem == text


def test_arguments_by_keyword():
    packet = _LogPacket(rec_="x", logType_=_ELRType.LR_WNG, color_=_EColorCode.YELLOW)
    assert (packet._recColor, packet._recType) == (_EColorCode.YELLOW, _ELRType.LR_WNG)


class Provider(_IRDLogRP):
    __slots__ = ("released", "text")

    def __init__(self, text=None):
        super().__init__()
        self.released = 0
        self.text = text

    @property
    def _recStr(self):
        return self.text

    def _CleanUpLE(self):
        self.released += 1


def test_provider_items_answer_with_their_own_text():
    provider = Provider("provided")
    packet = _LogPacket(provider, _EColorCode.RED, _ELRType.LR_ERR)
    assert packet._recItem is provider and packet._recToStr == "provided"
    assert _LogPacket(_IRDLogRP())._recToStr is None


@pytest.mark.parametrize("log_type, released", [
    pytest.param(_ELRType.LR_FREE, 1, id="free"),
    pytest.param(_ELRType.LR_INF, 1, id="info"),
    pytest.param(_ELRType.LR_WNG, 1, id="warning"),
    pytest.param(_ELRType.LR_ERR, 0, id="error"),
    pytest.param(_ELRType.LR_FTL, 0, id="fatal"),
])
def test_release_takes_a_provider_below_error_along_once(log_type, released):
    provider = Provider("p")
    packet = _LogPacket(provider, _EColorCode.BLUE, log_type)
    packet._CleanUp()
    packet._CleanUp()
    assert provider.released == released
    assert (packet._recColor, packet._recItem, packet._recType) == (None, None, None)


def test_packet_without_item_keeps_colour_and_type():
    packet = _LogPacket(None, _EColorCode.GREEN, _ELRType.LR_KPI)
    packet._CleanUp()
    assert (packet._recColor, packet._recItem, packet._recType) == (_EColorCode.GREEN, None, _ELRType.LR_KPI)


def test_refused_release_passes_through_and_leaves_the_packet():
    class Refusing(_IRDLogRP):
        def _CleanUpLE(self):
            raise RuntimeError("refused")

    packet = _LogPacket(Refusing(), _EColorCode.YELLOW, _ELRType.LR_WNG)
    with pytest.raises(RuntimeError, match="refused"):
        packet._CleanUp()
    assert packet._recColor == _EColorCode.YELLOW and isinstance(packet._recItem, Refusing)


def test_any_other_item_is_kept_as_it_is():
    item = object()
    packet = _LogPacket(item)
    assert packet._recItem is item and packet._recToStr is None
    packet._CleanUp()
    assert packet._recItem is None


@pytest.mark.parametrize("kwargs", [
    pytest.param({"color_": "red"}, id="colour-text"),
    pytest.param({"logType_": 61}, id="type-no-member"),
])
def test_colour_and_type_are_members(kwargs):
    with pytest.raises(TypeError):
        _LogPacket("x", **kwargs)


def test_module_holds_its_four_names():
    assert {"_ELRType", "_EColorCode", "_IRDLogRP", "_LogPacket"} <= set(dir(logpacket))
