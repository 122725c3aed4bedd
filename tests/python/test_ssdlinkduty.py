"""The IPC deputy stand-in registers the token manager at the finalize of the full IPC
scope, with the runtime configuration's policy on exception tracking of child processes."""
import pytest

SCRIPT = """
from velmorrte.api import ERtePolicyID
from velmorrte._zolna._rfwa.fwrtesetup import _FwRteSetup
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.ssdlinkduty import _SSDeputyIPC
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcconsts import _ELcScope
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EDepInjCmd
from velmorrte._zoln._rfw.fwssys.fwmp.pxs.pxstdirector import _FwPxsTokenMgr, _PxsTokenGuide
if {disable}:
    _FwRteSetup._ConfigureRtePolicy(ERtePolicyID.eDisableExceptionTrackingOfChildProcesses)
deputy = _SSDeputyIPC(1)
assert deputy._ProcDeputyCmd(_ELcScope.eSemiIPC, _EDepInjCmd.eFinalize, None) is True
assert deputy._ProcDeputyCmd(_ELcScope.eFullIPC, _EDepInjCmd.eInject, None) is True
assert _PxsTokenGuide._mstr is None
assert deputy._ProcDeputyCmd(_ELcScope.eFullIPC, _EDepInjCmd.eFinalize, None) is True
assert _FwPxsTokenMgr.IsXcpTrackingDisabled() is {tracking}
assert deputy._ProcDeputyCmd(_ELcScope.eFullIPC, _EDepInjCmd.eFinalize, None) is True
"""


@pytest.mark.parametrize("disable, tracking", [pytest.param(False, True, id="tracking-on"),
                                               pytest.param(True, False, id="tracking-off")])
def test_finalize_of_full_ipc_registers_the_token_manager(run_fresh, disable, tracking):
    run_fresh(SCRIPT.format(disable=disable, tracking=tracking))


SILENT_SCRIPT = """
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.ssdlinkduty import _SSDeputyIPC
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcconsts import _ELcScope
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcxphase import _LcFailure
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EDepInjCmd

class IPCConfig:
    isSilentFwLogLevel = {silent}

_SSDeputyIPC(1)._ProcDeputyCmd(_ELcScope.eFullIPC, _EDepInjCmd.eInject, IPCConfig())
_LcFailure._PrintLcResult()
"""


@pytest.mark.parametrize("silent", [pytest.param(True, id="silent"), pytest.param(False, id="loud")])
def test_injection_hands_the_silent_log_level_to_the_lifecycle_result(run_fresh, silent):
    printed = run_fresh(SILENT_SCRIPT.format(silent=silent)).stdout
    assert ("Lifecycle result: SUCCEEDED" in printed) is not silent


TMGR_SCRIPT = """
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.ssdlinkduty import _SSDeputyIPC
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk import taskdirector
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcconsts import _ELcScope
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EDepInjCmd

deputy = _SSDeputyIPC(1)
assert taskdirector._TaskDirector() is None
assert deputy._ProcDeputyCmd(_ELcScope.ePreIPC, _EDepInjCmd.eInject, None) is True
mgr = taskdirector._TaskDirector()
assert type(mgr).__name__ == "_TaskDirectorImpl" and taskdirector._TaskManager._theTMgrImpl is mgr
assert mgr._GetCurTask() is not None  # the stepping thread is enclosed
assert deputy._ProcDeputyCmd(_ELcScope.eSemiIPC, _EDepInjCmd.eInject, None) is True
assert deputy._ProcDeputyCmd(_ELcScope.ePreIPC, _EDepInjCmd.eDeInject, None) is True
assert taskdirector._TTaskDirector() is mgr
assert deputy._ProcDeputyCmd(_ELcScope.eIdle, _EDepInjCmd.eDeInject, None) is True
assert taskdirector._TaskDirector() is None and taskdirector._TaskManager._theTMgrImpl is None
"""


def test_scope_steps_build_and_clean_up_the_task_manager(run_fresh):
    run_fresh(TMGR_SCRIPT)
