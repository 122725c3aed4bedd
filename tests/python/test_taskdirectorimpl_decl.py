"""What the task manager's implementation module binds when it loads: the names it takes
from other modules, in order, the later ones bound at their first use."""
import collections

from velmorrte import api
from velmorrte._zoln._rfw.fwssys.assys import fwsscommon
from velmorrte._zoln._rfw.fwssys.assys.ifs import ifxtasks, iftdirectorimpl
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.ipcp import lockres
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk import corethread, taskdirector, taskdirectorimpl, taskkit
from velmorrte._zoln._rfw.fwssys.fwcore.logging import logapi, vlogapi
from velmorrte._zoln._rfw.fwssys.fwcore.types import basekinds2
from velmorrte._zoln._rfw.fwssys.fwerrh.logs import vmoexception

BOUND = ["_PyOrderedDict", "ITaskException", "_ssshare", "_IUTaskConn", "_ITMgrImpl", "_ITTMgr", "logapi", "vlogapi", "_BaseKit",
         "_Mutex", "_BinarySemaphore", "_AbsCoreTask", "_EATaskActID", "_ATaskActPreCheck", "_CoreTask",
         "_ETaskSelfCheckResultID", "_CoreThread", "_TaskManager", "_CoreTaskProfile", "_TaskPhase", "_CoreThreadProfile",
         "_TaskKit", "_ETaskRightFlag", "_EFwApiBookmarkID", "_AutoEnclosedThreadsBag", "_PyThread", "_ELcCompID",
         "_LcDelegateClient", "_LcMonitorImpl", "_CommonDefines", "override", "_AbsFwProfile", "_AbsSlotsObject", "_EMessagePeer",
         "_AppTaskRbl", "_EFwErrorCode", "_VmoXcpRootBase", "_VmoBaseException", "_EFwPhraseID", "_FwTDbCore"]
LATER = {"_CoreTask", "_AppTaskRbl", "_LcMonitorImpl"}


def test_names_bound_in_order():
    names = [n for n in vars(taskdirectorimpl) if n in BOUND]
    assert names == [n for n in BOUND if n in names]
    assert set(BOUND) - set(names) <= LATER


def test_names_are_the_neighbours_own():
    m = taskdirectorimpl
    assert m._PyOrderedDict is collections.OrderedDict and m.ITaskException is api.ITaskException
    assert m._ssshare is fwsscommon and m.logapi is logapi and m.vlogapi is vlogapi
    assert m._IUTaskConn is ifxtasks._IUTaskConn and m._ITTMgr is ifxtasks._ITTMgr
    assert m._ITMgrImpl is iftdirectorimpl._ITMgrImpl and m._TaskManager is taskdirector._TaskManager
    assert m._Mutex is lockres._Mutex and m._BinarySemaphore is lockres._BinarySemaphore
    assert m._CoreThread is corethread._CoreThread and m._PyThread is taskkit._PyThread
    assert m._AbsSlotsObject is basekinds2._AbsSlotsObject and m._VmoXcpRootBase is vmoexception._VmoXcpRootBase


def test_classes_carry_the_module_name():
    assert taskdirectorimpl._TaskEntry.__module__ == taskdirectorimpl.__name__
    assert taskdirectorimpl._TaskDirectorImpl.__module__ == taskdirectorimpl.__name__


def test_face_and_row_are_framework_objects():
    assert issubclass(taskdirector._TaskManager, basekinds2._AbsSlotsObject)
    assert issubclass(taskdirectorimpl._TaskEntry, basekinds2._AbsSlotsObject)
    assert issubclass(taskdirectorimpl._TaskDirectorImpl, taskdirector._TaskManager)


MEMBERS = ["__init__", "_PcClientName", "_ToString", "_CleanUp", "_isTMgrAvailable", "_IsCurTask", "_CreateTask", "_CreateThread",
           "_GetCurTaskEmblem", "_GetTaskError", "_GetTask", "_GetTaskID", "_GetTaskEmblem", "_StartTask", "_StopTask", "_JoinTask",
           "_SelfCheckTask", "_StartUTask", "_StopUTask", "_JoinUTask", "_HMDivCH", "_GetCurTask", "_GetXTasks",
           "_GetProxyInfoReplacementData", "_GetTaskErrorByTID", "_SetLcMonitorImpl", "_InjectLcDelegate", "_StopAllTasks",
           "_HMDivCB", "_AddTaskEntry", "_DetachTask", "_ClsDepInjection", "_GetLcDelegate"]
ENTRY_MEMBERS = ["__init__", "teTaskID", "teTaskName", "teTaskEmblem", "teTaskInst", "teIsAutoEnclosedEntry", "teIsJoinableEntry",
                 "teIsXTaskEntry", "teUTAgent", "_CleanUp", "_ToString"]


def test_python_visible_members_are_the_classes_own():
    own = vars(taskdirectorimpl._TaskDirectorImpl)
    assert [m for m in MEMBERS if m not in own] == []
    entry = vars(taskdirectorimpl._TaskEntry)
    assert [m for m in ENTRY_MEMBERS if m not in entry] == []
    assert all(isinstance(entry[m], property) for m in ENTRY_MEMBERS if m.startswith("te"))
    assert taskdirectorimpl._TaskDirectorImpl._GetLcDelegate() is None  # before any manager exists


def test_bases_in_their_lookup_order():
    m = taskdirectorimpl
    assert m._TaskDirectorImpl.__bases__ == (m._TaskManager, m._LcDelegateClient, m._ITMgrImpl, m._ITTMgr)
    assert [c.__name__ for c in m._TaskDirectorImpl.__mro__] == [
        "_TaskDirectorImpl", "_TaskManager", "_LcDelegateClient", "_AbsSlotsObject", "_ITMgrImpl", "_ITTMgr", "object"]
