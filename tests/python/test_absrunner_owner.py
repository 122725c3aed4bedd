"""The runnable as its error handler's owner and as a lifecycle delegate client: the
handler and the mode check read the driving task in C++ only while the runnable's class
keeps the members they would otherwise ask; an override in a subclass is still asked."""
import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.ipc.ipcp.lockres import _Mutex
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcconsts import _ELcOperationModeID as O
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EExecutionCmdID as XC
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as EC

from test_absrunner_react import Reacting, reacting
from test_lcdelegateclient import Delegate


class Aborting(Reacting):
    @property
    def _isAborting(self):
        return True


class NotRunning(Reacting):
    isRunning = False


class Watching(Reacting):
    def __init__(self, *args, **kwargs):
        self.modes = []
        super().__init__(*args, **kwargs)

    def _PcIsMonitoringLcModeChange(self):
        return True

    def _HMPKME(self, nm_):
        self.modes.append(nm_)
        return XC.eStopOrNOK


def delegated(cls, delegate=None):
    rbl, task = reacting(cls, isRunning=True)
    rbl._PcSetLcDelegate(delegate or Delegate())
    return rbl


# (class, the handler's answer, codes reported)
OWNERS = [
    pytest.param(Reacting, XC.eContinueOrOK, [], id="kept-members-read-the-task"),
    pytest.param(Aborting, XC.eAbortOrFailed, [EC.VFE_00488], id="aborting-override"),
    pytest.param(NotRunning, None, [], id="state-override"),
]


@pytest.mark.parametrize("cls,answer,codes_", OWNERS)
def test_error_handler_asks_the_overrides(reported, codes, cls, answer, codes_):
    rbl = delegated(cls)
    reported()
    expected = XC.MapExecState2ExecCmdID(rbl) if answer is None else answer
    assert rbl._ProcErrors() is expected
    assert reported()[:len(codes_)] == codes(*codes_)
    if cls is NotRunning:
        assert expected is not XC.eContinueOrOK  # the task itself runs: only the override stops it


def test_mode_check_asks_the_watch_override():
    delegate = Delegate(mode=O.eLcNormal)
    rbl = delegated(Watching, delegate)
    assert rbl._HMPKMU() is XC.eContinueOrOK  # the mode seen at the binding
    delegate.mode = O.eLcPreShutdown
    assert rbl._HMPKMU() is XC.eStopOrNOK and rbl._HMPKMU() is XC.eContinueOrOK  # the same mode again
    assert rbl.modes == [O.eLcPreShutdown]


def test_mode_check_without_watch_continues():
    rbl = delegated(Reacting)
    assert rbl._HMPKMU() is XC.eContinueOrOK
