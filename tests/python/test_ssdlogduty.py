"""The logging deputy as Python code sees it: a deputy of the logging subsystem up to
PreIPC, its refusals, and the scope steps that set the logging up and take the
published log director down."""
import pytest

from lctasks import PASS, Delegate, startup_setup
from velmorrte._zoln._rfw.fwssys.fwcore.config.fwssyssetup import _SSConfigIPC, _SSConfigLogging
from velmorrte._zoln._rfw.fwssys.fwcore.config.fwstartuprules import _FwStartupRules
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcconsts import _ELcScope as L
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcssysenvoy import _LcSSysEnvoy
from velmorrte._zoln._rfw.fwssys.fwcore.logging.alogdirector import _AbsLogDirector
from velmorrte._zoln._rfw.fwssys.fwcore.logging.logdirector import _LogDirector
from velmorrte._zoln._rfw.fwssys.fwcore.logging.ssdlogduty import _SSDeputyLogging
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EDepInjCmd as D, _ESubSysID
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code

State = _LcSSysEnvoy._ELcSSysEnvoyState


def logging_config():
    setup = startup_setup()
    return _SSConfigLogging(PASS, _FwStartupRules(PASS, True), setup)


def test_new_deputy():
    d = _SSDeputyLogging(PASS)
    assert isinstance(d, _LcSSysEnvoy)
    assert (d.deputyID, d.highestScope, d._deputyState) == (_ESubSysID.eLogging, L.ePreIPC, State.eIdle)


@pytest.mark.parametrize("cmd,config,code", [
    pytest.param(1, "logging", Code.VFE_00468, id="command-no-member"),
    pytest.param(1, None, Code.VFE_00468, id="command-checked-first"),
    pytest.param(D.eInject, None, Code.VFE_00469, id="no-configuration"),
    pytest.param(D.eFinalize, "ipc", Code.VFE_00469, id="configuration-of-another-subsystem"),
])
def test_refused_commands(cmd, config, code, reported, codes):
    configs = {"logging": logging_config, "ipc": lambda: _SSConfigIPC(PASS, _FwStartupRules(PASS, True), startup_setup())}
    cfg = configs[config]() if config else None
    reported()
    assert _SSDeputyLogging(PASS)._ProcDeputyCmd(L.ePreIPC, cmd, cfg) is False
    assert reported() == codes(code)


def test_finalize_applies_nothing():
    assert _SSDeputyLogging(PASS)._ProcDeputyCmd("any scope", D.eFinalize, logging_config()) is True


def test_steps_up_and_down_take_the_published_director_down():
    d, cfg = _SSDeputyLogging(PASS), logging_config()
    assert d.ProcLcScopeUpdateRequest(L.ePreIPC, L.eIdle, cfg) is True
    assert d._deputyState is State.eInjected
    director = _LogDirector._GetInstance(Delegate(), startup_setup())
    assert _AbsLogDirector.GetInstance() is director
    assert d.ProcLcScopeUpdateRequest(L.eIdle, L.ePreIPC, cfg) is True
    assert d._deputyState is State.eDeInjected
    assert _AbsLogDirector.GetInstance() is None and not director.isValid


def test_owner_release():
    d = _SSDeputyLogging(PASS)
    d.CleanUpByOwnerRequest(PASS)
    assert d.deputyID is None
    assert d.ProcLcScopeUpdateRequest(L.ePreIPC, L.eIdle, logging_config()) is False
