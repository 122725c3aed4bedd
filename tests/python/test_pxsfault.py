"""The exceptions of the process exchange: byte-budgeted parts, text form, pickling."""
import pickle

import pytest

from velmorrte._zoln._rfw.fwssys.fwmp.pxs.pxsfault import _PxsException, _PxsPSException, _PxsTSException
from velmorrte._zoln._rfw.fwtdb.fwphraseid import _EFwPhraseID
from velmorrte._zoln._rfw.fwtdb.fwtdbcore import _FwTDbCore

DEFAULT_MSG = _FwTDbCore.GetText(_EFwPhraseID.eLogMsg_PxsException_TID_001)
UNPICKLABLE = _FwTDbCore.GetText(_EFwPhraseID.eLogMsg_PxsException_TID_016)
TRACKING_BUDGET = 9728


def psize(value):
    return len(pickle.dumps(value))


@pytest.fixture
def class_budget():
    """Sets the class-wide budget for one test, then restores it."""
    saved = _PxsException._PxsException__MAX_XPS
    yield _PxsException._DepInjection
    _PxsException._DepInjection(saved)


class Unpicklable(Exception):
    def __reduce__(self):
        raise TypeError("no pickling here")


class BadText(Unpicklable):
    def __str__(self):
        raise ValueError("no text here")


def fields(xcp):
    return xcp.message, xcp.code, xcp.reason, xcp.reasonType


def test_parts_live_in_the_instance_dict_under_mangled_names():
    xcp = _PxsTSException(msg_="m", code_=47, maxXPS_=TRACKING_BUDGET)
    assert {k: v for k, v in vars(xcp).items()} == {
        "_PxsException__msg": "m", "_PxsException__code": 47, "_PxsException__rsn": None, "_PxsException__rsnt": None}
    assert xcp.args == ("_PxsTSException",)
    assert issubclass(_PxsPSException, _PxsException) and issubclass(_PxsException, Exception)


@pytest.mark.parametrize("budget", [pytest.param(None, id="none"), pytest.param(0, id="zero"),
                                    pytest.param(-5, id="negative"), pytest.param("9728", id="text")])
def test_without_a_budget_nothing_is_lost(class_budget, budget):
    class_budget(budget)
    cause = ValueError("x" * 20000)
    xcp = _PxsPSException(msg_="  read failed\n", code_=48, xcp_=cause)
    assert fields(xcp) == ("read failed", 48, str(cause), ValueError)
    assert xcp.isCausedByException
    assert xcp.args == ("_PxsPSException",)
    assert str(_PxsPSException()) == _FwTDbCore.GetText(_EFwPhraseID.eLogMsg_PxsException_TID_002).format(
        "PxsPSException", "-", DEFAULT_MSG)


@pytest.mark.parametrize("budget, with_cause, message_kept, reason_kept", [
    pytest.param(256, False, False, False, id="256-records-only-the-code"),
    pytest.param(257, False, True, False, id="257-no-cause"),
    pytest.param(767, True, False, False, id="767-with-cause"),
    pytest.param(768, True, True, True, id="768-with-cause"),
])
def test_budget_thresholds(budget, with_cause, message_kept, reason_kept):
    cause = KeyError("k") if with_cause else None
    xcp = _PxsTSException(msg_="m", code_=47, xcp_=cause, maxXPS_=budget)
    assert xcp.code == 47
    assert (xcp.message is not None, xcp.reason is not None) == (message_kept, reason_kept)
    assert (xcp.reasonType is not None) == reason_kept


def test_a_budget_below_the_dots_ends_the_fitting():
    xcp = _PxsTSException(msg_="a message longer than the few bytes left", code_=47, maxXPS_=257)
    assert xcp.message == "..."


@pytest.mark.parametrize("code, recorded", [pytest.param(True, True, id="bool"), pytest.param(45, True, id="int"),
                                            pytest.param("45", False, id="text"), pytest.param(4.5, False, id="float")])
def test_code_only_from_an_integer(code, recorded):
    assert _PxsTSException(code_=code, maxXPS_=TRACKING_BUDGET).code == (code if recorded else None)


@pytest.mark.parametrize("msg, stored", [
    pytest.param("  spaced\n", "spaced", id="stripped"),
    pytest.param("   ", DEFAULT_MSG, id="blank"),
    pytest.param(123, DEFAULT_MSG, id="number"),
    pytest.param(None, DEFAULT_MSG, id="none"),
])
def test_message_text(msg, stored):
    assert _PxsTSException(msg_=msg, maxXPS_=TRACKING_BUDGET).message == stored


def test_long_message_is_cut_to_its_budget_with_a_cause():
    long_text = "word " * 2000
    with_cause = _PxsTSException(msg_=long_text, xcp_=KeyError("k"), maxXPS_=TRACKING_BUDGET)
    assert with_cause.message.endswith("...") and psize(with_cause.message) <= 512
    without = _PxsTSException(msg_=long_text, maxXPS_=psize(long_text.strip()) + 256)
    assert without.message == long_text.strip()


def test_small_cause_is_kept_itself():
    cause = KeyError("k")
    xcp = _PxsTSException(msg_="m", code_=47, xcp_=cause, maxXPS_=TRACKING_BUDGET)
    assert xcp.reason is cause and xcp.reasonType is KeyError
    suffix = _FwTDbCore.GetText(_EFwPhraseID.eLogMsg_PxsException_TID_003).format("KeyError", cause)
    assert str(xcp).endswith(suffix)


def test_large_cause_becomes_its_cut_text():
    xcp = _PxsTSException(msg_="m", xcp_=ValueError("v" * 20000), maxXPS_=TRACKING_BUDGET)
    assert isinstance(xcp.reason, str) and xcp.reason.endswith("...")
    assert xcp.reasonType is ValueError


def test_a_text_is_no_cause():
    xcp = _PxsTSException(msg_="m", xcp_="not an exception", maxXPS_=TRACKING_BUDGET)
    assert (xcp.reason, xcp.reasonType, xcp.isCausedByException) == (None, None, False)


def test_message_of_exactly_its_budget_leaves_no_room_for_the_cause():
    msg = next("a" * n for n in range(400, 600) if psize("a" * n) == 512)
    xcp = _PxsTSException(msg_=msg, code_=47, xcp_=KeyError("k"), maxXPS_=768)
    assert (xcp.message, xcp.reason, xcp.reasonType) == (msg, None, None)


@pytest.mark.parametrize("cause, budget", [
    pytest.param(Unpicklable("u"), TRACKING_BUDGET, id="unpicklable"),
    pytest.param(BadText("b"), TRACKING_BUDGET, id="unpicklable-bad-text"),
    pytest.param(BadText("b"), None, id="bad-text-no-budget"),
])
def test_building_never_raises_on_a_bad_cause(class_budget, cause, budget):
    class_budget(None)
    xcp = _PxsTSException(msg_="m", code_=47, xcp_=cause, maxXPS_=budget)
    assert xcp.reason == f"{type(cause).__name__} {UNPICKLABLE}"
    assert xcp.reasonType is type(cause)


def test_serialize_round_trip():
    xcp = _PxsTSException(msg_="m", code_=47, xcp_=KeyError("k"), maxXPS_=TRACKING_BUDGET)
    loaded = pickle.loads(xcp._Serialize())
    assert type(loaded) is _PxsTSException and loaded.args == ("_PxsTSException",)
    assert (loaded.message, loaded.code, loaded.reasonType) == ("m", 47, KeyError)
    xcp.code = lambda: None
    assert xcp._Serialize() is None


def test_injected_budget_serves_every_class(class_budget):
    class_budget(TRACKING_BUDGET)
    cause = KeyError("k")
    assert _PxsPSException(msg_="m", code_=48, xcp_=cause).reason is cause
    class_budget(1000)
    assert _PxsException._PxsException__MAX_XPS == 1000
