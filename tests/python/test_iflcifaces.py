"""The interfaces between the framework's directors and of the lifecycle: construction,
owner protection, neutral answers and argument defaults, as implementers rely on them."""
import pytest

from velmorrte._zoln._rfw.fwssys.assys.ifs import iffwapidir, iffwhub, ifroutebroker, ifxprocs, tiflcdirector
from velmorrte._zoln._rfw.fwssys.assys.fwsscommon import _FwSSCommon
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcconsts import _ELcCompID, _ILcDelegate, _ILcPhase, _ILcWarden
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcdelegatedefines import _ELcSDRequest
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcrunflags import _HCLZ
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds2 import _AbsSlotsObject, _ProtAbsSlotsObject

PHASE_FLAGS = ["isLcOperable", "isLcCoreOperable", "isLcStarted", "isTaskManagerStarted", "isFwHubStarted",
               "isMainXTaskStarted", "isLcStopped", "isTaskManagerStopped", "isFwHubStopped", "isMainXTaskStopped",
               "isLcFailed", "isTaskManagerFailed", "isFwCompFailed", "isFwHubFailed", "isXTaskFailed",
               "isMainXTaskFailed", "isMiscCompFailed", "hasLcAnyFailureState"]


@pytest.mark.parametrize("comp", list(_ELcCompID), ids=lambda c: c.name)
def test_plain_lifecycle_state_is_the_null_state(comp):
    p = _ILcPhase(0)
    assert [getattr(p, f) for f in PHASE_FLAGS] == [False] * 18 and p.lcFrcPanel is None
    assert p.HasLcCompFRC(comp) is False and p.HasLcCompFRC(comp, object()) is False
    assert p.GetLcCompFrcView(comp) is None and p.GetLcCompFrcView(comp, atask_=None) is None


def test_guard_registers_each_new_one_and_answers_neutrally():
    first = _ILcWarden(1)
    assert _ILcWarden._sgltn is first and isinstance(first, _ILcPhase)
    second = _ILcWarden(2)
    assert _ILcWarden._sgltn is second
    assert second.isLcOperable is False
    assert second._GGetLcPhase() is None and second._GSetLcOperationalState(_ELcCompID.eTMgr, True) is None
    assert second._GSetLcFailure(_ELcCompID.eTMgr, None, bSkipReply_=True) is None


@pytest.mark.parametrize("op,args", [
    pytest.param("_PxyIsLcOperable", (), id="operable"), pytest.param("_PxyGetLcDelegateOperationMode", (), id="mode"),
    pytest.param("_PxyHasLcCompAnyFailureState", (_ELcCompID.eTMgr,), id="comp-failure"),
    pytest.param("_PxyGetCurProxyInfo", (), id="proxy-info"),
    pytest.param("_PxySetLcOperationalState", (_ELcCompID.eTMgr, True, None), id="set-state"),
    pytest.param("_PxyNotifyLcFailure", (_ELcCompID.eTMgr, None), id="notify-failure")])
def test_plain_delegate_answers_none_and_stays_unregistered(op, args):
    d = _ILcDelegate(5)
    assert getattr(d, op)(*args) is None
    assert _ILcDelegate._sgltn is None


def test_delegate_state_change_needs_its_task():
    with pytest.raises(TypeError):
        _ILcDelegate(5)._PxySetLcOperationalState(_ELcCompID.eTMgr, True)


@pytest.mark.parametrize("cls", [_ILcPhase, _ILcWarden, _ILcDelegate, iffwapidir._IFwApiDir, tiflcdirector._TILcManager],
                         ids=lambda c: c.__name__)
def test_owner_protected_interfaces(cls):
    obj = cls(7)
    assert isinstance(obj, _ProtAbsSlotsObject) and obj._myPPass == 7 and obj._isCUB
    obj.CleanUp()
    assert obj._myPPass == 7
    obj.CleanUpByOwnerRequest(8)
    assert obj._myPPass == 7
    obj.CleanUpByOwnerRequest(7)
    assert obj._myPPass is None
    with pytest.raises(TypeError):
        cls()


class Connector(iffwapidir._IFwApiDir):
    def __init__(self, ppass_):
        super().__init__(ppass_)
        self.released = 0

    def _CleanUpByOwnerRequest(self):
        self.released += 1


def test_owner_release_runs_the_connector_hook_once():
    c = Connector(9)
    c.CleanUpByOwnerRequest(9)
    c.CleanUpByOwnerRequest(9)
    assert c.released == 1


def test_api_connector_defaults():
    c = iffwapidir._IFwApiDir(1)
    assert c._GetXTask() is None and c._GetCurXTask() is None and c._JoinTasks() is None
    assert c._JoinProcesses(None, timeout_=3) is None and c._TerminateProcesses() is None
    with pytest.raises(TypeError):
        c._IsXTaskRunning()


@pytest.mark.parametrize("cls,props", [
    pytest.param(ifxprocs._IXProcBroker, ["_isAttachedToFW", "_isStarted", "_isTerminated", "_xprocessPID",
                                          "_xprocessName", "_xprocessAliasName"], id="broker"),
    pytest.param(ifxprocs._IXProcConn, ["_xprocessAgent"], id="conn"),
    pytest.param(ifroutebroker._IDispAgent, ["_isOperating", "_isFwAgent", "_isXTaskAgent", "_agentTaskID", "_agentName"],
                 id="dispatch-agent")])
def test_bare_interface_properties_read_none(cls, props):
    obj = cls()
    assert [getattr(obj, p) for p in props] == [None] * len(props)


def test_child_process_interfaces_take_their_arguments():
    assert ifxprocs._IXProcBroker()._OnPTerminated(1, 2, 3) is None
    assert ifxprocs._ISvcProcDirector()._GetXProcesses() is None
    assert ifxprocs._ISvcProcDirector()._GetXProcesses([1]) is None
    with pytest.raises(TypeError):
        ifxprocs._ISvcProcDirector()._AddProcess(1)


def test_dispatch_agent_push_needs_message_and_dump():
    agent = ifroutebroker._IDispAgent()
    assert isinstance(agent, _AbsSlotsObject)
    assert agent._PushMessage(1, 2) is None
    with pytest.raises(TypeError):
        agent._PushMessage(1)


def test_lifecycle_manager_and_hub_defaults():
    m = tiflcdirector._TILcManager(3)
    assert m._HMBS(3, None) is None
    assert m._TIFOnLcFailure(_ELcCompID.eTMgr, None, atask_=None, bPrvRequestReply_=True) is None
    hub = iffwhub._IFwHub()
    assert isinstance(hub, _AbsSlotsObject)
    assert hub._StopFwHub() is None and hub._ProcShutdownAction(_ELcSDRequest.eRShutdown) is None
    with pytest.raises(TypeError):
        hub._StartFwHub()


def test_registry_hands_out_the_run_state_last_stored():
    rs = _HCLZ._HMLZBA()
    _FwSSCommon._HMDivCG(rs)
    assert _FwSSCommon._HMDivCF() is rs
