"""The IPC deputy stand-in applies its subsystem's entities at the scope steps: the
PreIPC ones on entering PreIPC, the task manager on entering SemiIPC, the token manager
of the process exchange at the finalize of the full IPC scope (with the runtime
configuration's policy on exception tracking of child processes) and the API gate last;
a step down undoes its step up in reverse."""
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
from velmorrte._zolng._rfwg.gbind import _GII, _HCAAFH
deputy = _SSDeputyIPC(1)
assert deputy._ProcDeputyCmd(_ELcScope.eSemiIPC, _EDepInjCmd.eFinalize, None) is True
assert deputy._ProcDeputyCmd(_ELcScope.eFullIPC, _EDepInjCmd.eInject, None) is True
assert _PxsTokenGuide._mstr is None and _GII._Mlogapi is None
assert deputy._ProcDeputyCmd(_ELcScope.eFullIPC, _EDepInjCmd.eFinalize, None) is True
assert _FwPxsTokenMgr.IsXcpTrackingDisabled() is {tracking}
assert _GII._Mlogapi is not None and _HCAAFH._HCAAFH__ApiXtor is not None  # the API gate set up last
assert deputy._ProcDeputyCmd(_ELcScope.eFullIPC, _EDepInjCmd.eFinalize, None) is True
"""


@pytest.mark.parametrize("disable, tracking", [pytest.param(False, True, id="tracking-on"),
                                               pytest.param(True, False, id="tracking-off")])
def test_finalize_of_full_ipc_registers_the_token_manager(run_fresh, disable, tracking):
    run_fresh(SCRIPT.format(disable=disable, tracking=tracking))


SILENT_SCRIPT = """
from velmorrte._zoln._rfw.fwssys.fwcore.config.fwschoicesimpl import _FwSChoicesImpl
from velmorrte._zoln._rfw.fwssys.fwcore.config.fwssyssetup import _SSConfigSupervisor
from velmorrte._zoln._rfw.fwssys.fwcore.config.fwstartuprules import _FwStartupRules
from velmorrte._zoln._rfw.fwssys.fwcore.config.fwstartupsetup import _FwStartupSetup
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.ssdlinkduty import _SSDeputyIPC
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcconsts import _ELcScope
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcxphase import _LcFailure
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EDepInjCmd

rules = _FwStartupRules(1)
options = _FwSChoicesImpl(1, rules, ["--fw-log-level", "fatal" if {silent} else "warning"])
config = _SSConfigSupervisor(1, rules, _FwStartupSetup(1, rules, options)).subsystemConfigIPC
deputy = _SSDeputyIPC(1)
assert deputy._ProcDeputyCmd(_ELcScope.ePreIPC, _EDepInjCmd.eInject, config) is True
_LcFailure._PrintLcResult()
assert deputy._ProcDeputyCmd(_ELcScope.ePreIPC, _EDepInjCmd.eDeInject, None) is True  # leaves no state to the exit
"""


@pytest.mark.parametrize("silent", [pytest.param(True, id="silent"), pytest.param(False, id="loud")])
def test_injection_hands_the_silent_log_level_to_the_lifecycle_result(run_fresh, silent):
    printed = run_fresh(SILENT_SCRIPT.format(silent=silent)).stdout
    assert ("Lifecycle result: SUCCEEDED" in printed) is not silent


TMGR_SCRIPT = """
import io, contextlib, threading
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.afwfacility import _AbsFwService
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskkit import _EFwsID
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.ssdlinkduty import _SSDeputyIPC
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk import taskdirector
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcconsts import _ELcScope
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EDepInjCmd

deputy = _SSDeputyIPC(1)
results = []
def up():  # on a thread of its own, as the guard thread runs the start-up
    results.append(deputy._ProcDeputyCmd(_ELcScope.ePreIPC, _EDepInjCmd.eInject, None))
    results.append(taskdirector._TaskDirector() is None)
    results.append(deputy._ProcDeputyCmd(_ELcScope.eSemiIPC, _EDepInjCmd.eInject, None))
    results.append(taskdirector._TaskDirector()._GetCurTask() is not None)  # the start-up thread: this one
guard = threading.Thread(target=up)
guard.start()
guard.join(30)
assert results == [True, True, True, True], results
table = _AbsFwService._CFwsTable
assert table._IsDefinedFws(_EFwsID.eSvcDisp) and table._GetSize(False) > 0  # defined at PreIPC
mgr = taskdirector._TaskDirector()
assert type(mgr).__name__ == "_TaskDirectorImpl" and taskdirector._TaskManager._theTMgrImpl is mgr
assert deputy._ProcDeputyCmd(_ELcScope.eFullIPC, _EDepInjCmd.eInject, None) is True
assert deputy._ProcDeputyCmd(_ELcScope.eSemiIPC, _EDepInjCmd.eDeInject, None) is True
assert taskdirector._TaskDirector() is mgr
assert deputy._ProcDeputyCmd(_ELcScope.ePreIPC, _EDepInjCmd.eDeInject, None) is True
assert taskdirector._TaskDirector() is None and taskdirector._TaskManager._theTMgrImpl is None
assert table._GetSize(False) == 0
printed = io.StringIO()
with contextlib.redirect_stdout(printed):
    table._SetFwsInst(_EFwsID.eSvcDisp, None)  # a service unregistering after the table went
assert printed.getvalue() == "" and table._GetSize(False) == 0
assert deputy._ProcDeputyCmd(_ELcScope.ePreIPC, _EDepInjCmd.eDeInject, None) is True  # nothing left to undo
"""


def test_scope_steps_build_and_clean_up_the_task_manager(run_fresh):
    run_fresh(TMGR_SCRIPT)


PMI_SCRIPT = """
import threading
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.svcprocdirector import _SvcProcDirector
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.ssdlinkduty import _SSDeputyIPC
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcconsts import _ELcScope as S
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EDepInjCmd as C
from velmorrte._zoln._rfw.fwssys.fwmp.xprocesslink import _XProcessLink

deputy = _SSDeputyIPC(1)
results = []
def up():
    results.append(deputy._ProcDeputyCmd(S.ePreIPC, C.eInject, None))
    results.append(deputy._ProcDeputyCmd(S.eSemiIPC, C.eInject, None))
    results.append(deputy._ProcDeputyCmd(S.eFullIPC, C.eInject, None))
    results.append(_XProcessLink._PmiForm())
    results.append(deputy._ProcDeputyCmd(S.eFullIPC, C.eFinalize, None))
    results.append(deputy._ProcDeputyCmd(S.eFullIPC, C.eFinalize, None))  # a repeated finalize changes nothing
guard = threading.Thread(target=up)
guard.start()
guard.join(30)
assert results == [True, True, True, "none", True, True], results
assert _XProcessLink._PmiForm() == "manager" and _XProcessLink._IsAvailable()
assert _SvcProcDirector._GetInstance() is not None
assert deputy._ProcDeputyCmd(S.eSemiIPC, C.eDeInject, None) is True
assert _XProcessLink._PmiForm() == "withdrawn" and not _XProcessLink._IsAvailable()
assert _SvcProcDirector._GetInstance() is None  # the deputy made it, so the deputy released it
assert deputy._ProcDeputyCmd(S.ePreIPC, C.eDeInject, None) is True
"""


def test_finalize_of_full_ipc_injects_the_process_manager_into_the_links(run_fresh):
    run_fresh(PMI_SCRIPT)


PRFC_SCRIPT = """
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.ssdlinkduty import _SSDeputyIPC
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskdirectorimpl import _TaskDirectorImpl
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcconsts import _ELcScope
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EDepInjCmd
from velmorrte._zoln._rfw.fwssys.fwmt.utask.apptaskconn import _AppTaskConn

class Probe:
    pass

key = id(_AppTaskConn)
deputy = _SSDeputyIPC(1)
assert deputy._ProcDeputyCmd(_ELcScope.eFullIPC, _EDepInjCmd.eFinalize, None) is True
# The task manager's class is the provider now: a second one is kept out.
assert _AppTaskConn._SetPRFC(key, Probe()) is True
assert _AppTaskConn._AppTaskConn__prfc is _TaskDirectorImpl
assert deputy._ProcDeputyCmd(_ELcScope.eSemiIPC, _EDepInjCmd.eDeInject, None) is True
# Cleared by the step down: a new provider is taken.
assert _AppTaskConn._AppTaskConn__prfc is None
probe = Probe()
assert _AppTaskConn._SetPRFC(key, probe) is True and _AppTaskConn._AppTaskConn__prfc is probe
"""


def test_finalize_of_full_ipc_injects_the_connections_delegate_provider(run_fresh):
    run_fresh(PRFC_SCRIPT)
