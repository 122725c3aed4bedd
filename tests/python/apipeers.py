"""The framework as the API's queries see it: available while an API director is
published, and what the logging prints outside release mode."""
import threading

import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.logging.logconsts import _ELogLevel, _LogConfig
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EDepInjCmd
from velmorrte._zoln._rfw.fwssys.fwctrl.fwapidir import _FwApiDirector
from velmorrte._zoln._rfw.fwssys.fwctrl.fwapidirap import _FwApiDirectorAP

PASS = 4711


@pytest.fixture
def framework_available():
    """An API director published with its lock, as a started framework leaves it;
    withdrawn afterwards."""
    director = _FwApiDirector(PASS)
    director._FwCNSetFwApiLock(threading.RLock())
    director._FwCNPublishFwApiDirector()
    assert _FwApiDirectorAP._APIsFwApiDirected()
    yield director
    director.CleanUpByOwnerRequest(PASS)
    _FwApiDirectorAP._DepInjection(_EDepInjCmd.eDontCare)


@pytest.fixture
def printed(capsys):
    """Release mode off, so that warnings print too; a function that gives the lines
    printed since its last call."""
    _LogConfig(bRelMode_=False, eLogLevel_=_ELogLevel.eTrace)
    capsys.readouterr()
    yield lambda: capsys.readouterr().out.splitlines()
    _LogConfig()._RestoreDefault()
