"""The stand-ins the task and thread profiles bind: the callable wrapper, the timer names
and the subsystem switches."""
import pytest

from velmorrte._zoln._rfw.fwssys.assys.fwsscommon import _FwSSCommon
from velmorrte._zoln._rfw.fwssys.fwcore.base import fwticker
from velmorrte._zoln._rfw.fwssys.fwcore.base.fwinvocable import _FwInvocable


@pytest.mark.parametrize("target,valid", [
    pytest.param(print, True, id="callable"),
    pytest.param(5, False, id="not-callable"),
    pytest.param(None, False, id="none"),
])
def test_invocable_validity(target, valid):
    inv = _FwInvocable(target)
    assert inv.isValid is valid
    inv.CleanUp()
    assert inv.isValid is False


def test_timer_names_and_switches():
    assert isinstance(fwticker._FwTicker, type) and isinstance(fwticker._FwTickerProfile, type)
    assert _FwSSCommon._IsSubsysTmrDisabled() is False and _FwSSCommon._IsSubsysMsgDisabled() is False
