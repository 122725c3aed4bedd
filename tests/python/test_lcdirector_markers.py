"""The lifecycle manager's stop and join markers as Python sees them: the first request
of a kind keeps its origin, the two markers are apart, and a cleaned-up record answers
no request and takes none."""
import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcdirector import _LcManager

_LcSDHelper = _LcManager._LcSDHelper


def _state(m):
    return (m._isStopRequestSubmitted, m._isInternalStopRequestSubmitted, m._isJoinRequestSubmitted)


@pytest.mark.parametrize(
    "requests, expected",
    [
        pytest.param([], (False, False, False), id="fresh"),
        pytest.param([("stop", True)], (True, True, False), id="internal-stop"),
        pytest.param([("stop", True), ("stop", False)], (True, True, False), id="internal-stop-stays-internal"),
        pytest.param([("stop", False), ("stop", True)], (True, False, False), id="api-stop-stays-api"),
        pytest.param([("join", True)], (False, False, True), id="join-leaves-stop-alone"),
        pytest.param([("stop", 0), ("join", "yes")], (True, False, True), id="origin-by-truth-value"),
    ],
)
def test_first_request_of_a_kind_keeps_its_origin(requests, expected):
    m = _LcSDHelper()
    for kind, internal in requests:
        getattr(m, "_SetStopRequest" if kind == "stop" else "_SetJoinRequest")(internal)
    assert _state(m) == expected


def test_markers_hold_minus_one_for_internal_and_one_for_api_requests():
    m = _LcSDHelper()
    m._SetStopRequest(True)
    m._SetJoinRequest()
    assert (m._LcSDHelper__iSR, m._LcSDHelper__iJR) == (-1, 1)


def test_cleaned_up_markers_answer_nothing_and_take_nothing():
    m = _LcSDHelper()
    m._SetStopRequest()
    m.CleanUp()
    m._SetStopRequest(True)
    m._SetJoinRequest(True)
    assert _state(m) == (False, False, False)
    assert (m._LcSDHelper__iSR, m._LcSDHelper__iJR, m._LcSDHelper__bAS) == (None, None, None)
