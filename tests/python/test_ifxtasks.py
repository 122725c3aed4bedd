"""The interface classes: stubs that answer None, their signatures and defaults, the
class tree and instance tests, and what loading takes from the API package."""
import pytest

from velmorrte.api import apiif, cdefs
from velmorrte._zoln._rfw.fwssys.assys.ifs import ifxtasks as ifx
from velmorrte._zoln._rfw.fwssys.assys.ifs import iftdirectorimpl as itd

DONT_CARE = cdefs.EXmsgPredefinedID.DontCare
INTERFACES = [ifx._ITaskConfig, ifx._IXUnit, ifx._IAppTask, ifx._IXTask, ifx._IUTAgent, ifx._IUTaskConn, ifx._ITTMgr,
              itd._ITMgrImpl]


def bare(cls):
    """An object of a class that derives from cls and overrides nothing."""
    return type("Bare" + cls.__name__, (cls,), {})()


@pytest.mark.parametrize("cls", [pytest.param(c, id=c.__name__) for c in INTERFACES])
def test_interfaces_declare_no_fields(cls):
    assert vars(cls)["__slots__"] == ()
    if cls in (ifx._IXTask, ifx._IUTAgent):
        return  # the API's task base keeps an instance dictionary of its own
    with pytest.raises(AttributeError):
        type("Tight", (cls,), {"__slots__": ()})().anything = 1


def test_class_tree_and_instance_tests():
    agent, unit = bare(ifx._IUTAgent), bare(ifx._IAppTask)
    assert isinstance(agent, (ifx._IUTAgent)) and isinstance(agent, ifx._IXTask) and isinstance(agent, apiif.ITask)
    assert not isinstance(agent, ifx._IXUnit)
    assert isinstance(unit, ifx._IAppTask) and isinstance(unit, ifx._IXUnit)
    assert type(ifx._IXTask) is type(apiif.ITask) and type(ifx._IXUnit) is type
    assert not isinstance(object(), ifx._IUTaskConn)


# (class, member, positional arguments, keyword arguments)
CALLS = [
    (ifx._ITaskConfig, "ToString", (), {}), (ifx._ITaskConfig, "CloneProfile", (), {}),
    (ifx._ITaskConfig, "_AssignProfile", (1,), {}), (ifx._ITaskConfig, "__str__", (), {}),
    (ifx._IXUnit, "_Start", (1, 2, 3), {"a": 1, "b": 2}), (ifx._IXUnit, "_ToString", (1, 2, 3), {"a": 1, "b": 2}),
    (ifx._IXUnit, "_Stop", (), {"bCancel_": True}), (ifx._IXUnit, "_Join", (), {}), (ifx._IXUnit, "_SelfCheck", (), {}),
    (ifx._IAppTask, "_SetTaskError", (True, "msg"), {}), (ifx._IAppTask, "_GetTaskOwnedData", (), {}),
    (ifx._IAppTask, "_SetTaskOwnedData", (1,), {"bSer_": True}), (ifx._IAppTask, "_TriggerQueueProcessing", (True,), {}),
    (ifx._IXTask, "SendMessage", (1,), {}), (ifx._IXTask, "BroadcastMessage", (1,), {}),
    (ifx._IXTask, "SelfCheckSleep", (), {}), (ifx._IXTask, "TriggerExternalQueueProcessing", (), {}),
    (ifx._IUTaskConn, "_UpdateUTD", (1,), {}), (ifx._IUTaskConn, "_PcSetLcDelegate", (1,), {}),
    (ifx._IUTaskConn, "_DisconnectUTask", (), {}), (ifx._IUTaskConn, "CleanUp", (), {}),
    (ifx._ITTMgr, "_GetXTasks", (), {}), (ifx._ITTMgr, "_GetCurTask", (), {}), (ifx._ITTMgr, "_StopAllTasks", (), {}),
    (ifx._ITTMgr, "_HMDivCB", (), {}), (ifx._ITTMgr, "_AddTaskEntry", (1,), {}), (ifx._ITTMgr, "_DetachTask", (1,), {}),
    (ifx._ITTMgr, "_GetProxyInfoReplacementData", (), {}), (ifx._ITTMgr, "_HMDivCH", (), {}),
    (itd._ITMgrImpl, "_CreateTask", (), {}), (itd._ITMgrImpl, "_CreateThread", (), {}),
    (itd._ITMgrImpl, "_GetTaskError", (), {}), (itd._ITMgrImpl, "_StopTask", (1,), {}),
    (itd._ITMgrImpl, "_StopUTask", (1,), {}), (itd._ITMgrImpl, "_JoinTask", (1,), {"timeout_": 2}),
    (itd._ITMgrImpl, "_CreateThread", (), {"utConn_": 1, "bStart_": True}),
]


@pytest.mark.parametrize("cls, name, args, kwargs", [
    pytest.param(*call, id=f"{call[0].__name__}.{call[1]}-{i}") for i, call in enumerate(CALLS)])
def test_stubs_answer_none(cls, name, args, kwargs):
    assert getattr(bare(cls), name)(*args, **kwargs) is None


REFUSED = [
    (ifx._IAppTask, "_SetTaskError", ("msg",), {}), (ifx._IXTask, "BroadcastMessage", (), {}),
    (ifx._IUTaskConn, "_UpdateUTD", (), {}), (ifx._IUTaskConn, "_IncEuRNumber", (1,), {}),
    (ifx._ITTMgr, "_GetTaskErrorByTID", (), {}), (ifx._ITTMgr, "_SetLcMonitorImpl", (), {}),
    (ifx._ITTMgr, "_InjectLcDelegate", (), {}), (ifx._ITTMgr, "_InjectLcDelegate", (1, 2), {}),
    (ifx._ITTMgr, "_HMDivCH", (1,), {}), (ifx._ITTMgr, "_GetProxyInfoReplacementData", (1,), {}),
    (ifx._ITaskConfig, "ToString", (1,), {}), (ifx._IXUnit, "_Stop", (), {"bForce_": True}),
    (itd._ITMgrImpl, "_CreateTask", (), {"utConn_": 1}),
]


@pytest.mark.parametrize("cls, name, args, kwargs", [
    pytest.param(*call, id=f"{call[0].__name__}.{call[1]}-{i}") for i, call in enumerate(REFUSED)])
def test_wrong_arguments_raise_the_hosts_error(cls, name, args, kwargs):
    with pytest.raises(TypeError):
        getattr(bare(cls), name)(*args, **kwargs)


SETTABLE = {
    ifx._ITaskConfig: ["isPrivilegedTask", "isSyncTask", "aliasName", "isSetupPhaseEnabled", "isTeardownPhaseEnabled",
                       "isExternalQueueEnabled", "isExternalQueueBlocking", "runPhaseFrequencyMS",
                       "runPhaseMaxProcessingTimeMS"],
    ifx._IUTAgent: ["_uTask"],
}
READ_ONLY = {
    ifx._ITaskConfig: ["isValid", "isFrozen", "isMainTask", "isRunPhaseEnabled", "isInternalQueueEnabled",
                       "isCyclicRunPhase", "isSingleCycleRunPhase"],
    ifx._IXUnit: ["_isRunning", "_isTerminated", "_taskUID", "_taskName", "_taskConfig"],
    ifx._IAppTask: ["_isSyncTask", "_currentError", "_taskCompUID", "_curRunPhaseIterationNo"],
    ifx._IXTask: ["isAborting", "isMainTask", "taskConfig"],
    ifx._IUTAgent: ["_xUnit", "_xtInst"],
    ifx._IUTaskConn: ["_isUTConnected", "_taskUID", "_taskConfig", "_xCard", "_utAgent"],
    itd._ITMgrImpl: ["_isTMgrAvailable"],
}


@pytest.mark.parametrize("cls, name", [pytest.param(c, n, id=f"{c.__name__}.{n}") for c, ns in SETTABLE.items() for n in ns])
def test_settable_properties_ignore_the_value(cls, name):
    obj = bare(cls)
    setattr(obj, name, 5)
    assert getattr(obj, name) is None


@pytest.mark.parametrize("cls, name", [pytest.param(c, n, id=f"{c.__name__}.{n}") for c, ns in READ_ONLY.items() for n in ns])
def test_read_only_properties(cls, name):
    obj = bare(cls)
    assert getattr(obj, name) is None
    with pytest.raises(AttributeError):
        setattr(obj, name, 5)


def test_unit_text_form_is_its_to_string():
    class Unit(ifx._IXUnit):
        def _ToString(self, *args, **kwargs):
            return f"unit{args}{kwargs}"
    assert str(Unit()) == "unit(){}"
    assert bare(ifx._IXUnit)._ToString() is None


def test_initializers_chain_up():
    calls = []

    class Task(apiif.ITask):
        def __init__(self):
            calls.append("ITask")
            super().__init__()

    class Agent(ifx._IUTAgent, Task):
        pass

    Agent()
    assert calls == ["ITask"]


def test_messaging_defaults_are_dont_care():
    sent = []

    class Task(ifx._IXTask):
        def SendMessage(self, rxTask_, msgLabelID_=DONT_CARE, msgClusterID_=DONT_CARE, msgPayload_=None):
            sent.append((msgLabelID_, msgClusterID_, msgPayload_))
            return super().SendMessage(rxTask_, msgLabelID_, msgClusterID_, msgPayload_)

    assert Task().SendMessage(1) is None and sent == [(DONT_CARE, DONT_CARE, None)]
    assert ifx._IXTask.SendMessage.__nb_signature__[0][2] == (DONT_CARE, DONT_CARE, None)
    assert ifx._IXTask.BroadcastMessage.__nb_signature__[0][2] == (DONT_CARE, None)


def test_module_takes_its_names_from_the_api_package():
    assert ifx.ITask is apiif.ITask and ifx.IMessage is apiif.IMessage and ifx.IPayload is apiif.IPayload
    assert ifx.EExecutionCmdID is cdefs.EExecutionCmdID and ifx.EXmsgPredefinedID is cdefs.EXmsgPredefinedID
    import velmorrte.api as api
    assert ifx.CompoundTUID is api.CompoundTUID and ifx.ITaskError is api.ITaskError
    assert api.EExecutionCmdID is cdefs.EExecutionCmdID
