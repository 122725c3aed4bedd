"""The interface of the log-redirection service: every operation does nothing."""
import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.logrd.iflogrdhost import _ILogRDService
from velmorrte._zoln._rfw.fwssys.fwcore.logrd.logpacket import _LogPacket


@pytest.mark.parametrize("name, args", [
    pytest.param("_IsPMEnabled", (), id="is-pm-enabled"),
    pytest.param("_AddLR", (_LogPacket("x"),), id="add"),
    pytest.param("_FlushBacklog", ([_LogPacket("x")], True), id="flush-backlog"),
    pytest.param("_EnablePM", (), id="enable-pm"),
])
def test_every_operation_returns_none(name, args):
    assert getattr(_ILogRDService(), name)(*args) is None


def test_operations_take_exactly_their_arguments():
    with pytest.raises(TypeError):
        _ILogRDService()._AddLR()
    with pytest.raises(TypeError):
        _ILogRDService()._FlushBacklog([])
