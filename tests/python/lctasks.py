"""A framework task reduced to what the lifecycle's task-side reactions and the log
director read of it, and a lifecycle delegate that serves delegate information about
such tasks and records what the lifecycle is told."""
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.ipcp.lockres import _Mutex
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.coretaskerror import _CoreTaskError
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskemblem import _TaskEmblem
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskkit import _ETaskRightFlag as R, _ETaskType
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskphase import _TaskPhase
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcconsts import _ELcCompID, _ILcDelegate
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcdelegateclient import _LcDelegateClient
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EExecutionCmdID

S = _TaskPhase._EState


class Conn:
    """An application-task connection that records the phases it takes over."""

    def __init__(self, calls):
        self.calls, self.currentError, self.clearAnswer = calls, "the API's error", True

    def _UpdateUTD(self, atask_):
        self.calls.append(("utd", atask_))

    @property
    def _currentError(self):
        return self.currentError

    def _ClearCurrentError(self):
        return self.clearAnswer


class FakeTask(_LcDelegateClient):
    """A framework task with a real emblem, error holder and state mutex; every call of
    the reactions that changes something lands in calls."""

    def __init__(self, uid=4711, cid=_ELcCompID.eXTask, autoEnclosed=False, withConn=True):
        super().__init__()
        self.uid, self.cid, self.calls = uid, cid, []
        self.phase, self.refuseWith = S.eRunning, None
        self.ceasing = self.coreThread = self.invalid = self.abortOnXcp = False
        self.errorsCmd = _EExecutionCmdID.eContinueOrOK
        self.emblem = _TaskEmblem(taskName_=f"Tsk{uid}", taskID_=uid, threadUID_=1, threadNID_=5,
                                  taskType_=_ETaskType.eXTaskTask, trMask_=R.eAppTask, bEnclHThrd_=autoEnclosed,
                                  bAEnclHThrd_=autoEnclosed)
        self.holder = _CoreTaskError(_Mutex(), self.emblem)
        self.mtx = _Mutex()
        self.conn = Conn(self.calls) if withConn else None

    dtaskUID = property(lambda self: self.uid)
    dtaskName = property(lambda self: f"Tsk{self.uid}")
    dtaskPhaseID = property(lambda self: self.phase)
    _tstMtx = property(lambda self: self.mtx)
    _utConn = property(lambda self: self.conn)
    _isCoreThread = property(lambda self: self.coreThread)
    _isInvalid = property(lambda self: self.invalid)
    taskError = property(lambda self: self.holder)
    taskEmblem = property(lambda self: self.emblem)
    isInLcCeaseMode = property(lambda self: self.ceasing)
    xrNumber = property(lambda self: 3)
    _logPrefixCtr = property(lambda self: f"[Tsk{self.uid}]")

    def _SetGetTaskPhase(self, newSt_):
        self.calls.append(("set", newSt_))
        self.phase = self.refuseWith if self.refuseWith is not None else newSt_
        return self.phase

    def _GetLcCompID(self):
        return self.cid

    def GetLcCompID(self):
        return self.cid

    def _SetTaskXPhase(self, xphaseID_):
        self.calls.append(("xphase", xphaseID_))

    def _ProcUnhandledXcp(self, xcp_):
        self.calls.append(("procXcp", xcp_))
        return self.abortOnXcp

    def _ProcErrors(self):
        self.calls.append(("errors",))
        return self.errorsCmd


class TaskInfo:
    def __init__(self, task):
        self._taskInst = task


class ProxyInfo:
    """Delegate information as the lifecycle delegate hands it out; counts releases."""

    def __init__(self, delegate, task, hub):
        self.delegate = delegate
        self.curTaskInfo = TaskInfo(task)
        self.fwHubInfo = TaskInfo(hub) if hub is not None else None

    def CleanUp(self):
        self.delegate.releases += 1


class Delegate(_ILcDelegate):
    """Serves delegate information about task (to every thread) and records what the
    lifecycle is told, in the task's call log when a task is set."""

    def __init__(self, task=None, hub=None):
        super().__init__(1)
        self.task, self.hub = task, hub
        self.anyFailure = self.compFailure = self.mainStopped = False
        self.obtained = self.releases = 0
        self.notified, self.opStates = [], []

    def _PxyIsLcDelegateModeShutdown(self):
        return False

    def _PxyGetCurProxyInfo(self):
        if self.task is None:
            return None
        self.obtained += 1
        return ProxyInfo(self, self.task, self.hub)

    def _PxyHasLcAnyFailureState(self):
        return self.anyFailure

    def _PxyHasLcCompAnyFailureState(self, lcCID_, atask_=None):
        return self.compFailure

    def _PxyIsMainXTaskStopped(self):
        return self.mainStopped

    def _PxySetLcOperationalState(self, lcCID_, bStartStopFlag_, atask_):
        self.opStates.append((lcCID_, bStartStopFlag_, atask_))
        return True

    def _PxyNotifyLcFailure(self, failedCompID_, frcError_, atask_=None):
        self.notified.append((failedCompID_, frcError_, atask_))


PASS = 31


def startup_setup(bReleaseMode_=True):
    """A start-up configuration, and the logging configuration made to agree with it."""
    from velmorrte._zoln._rfw.fwssys.fwcore.config.fwschoicesimpl import _FwSChoicesImpl
    from velmorrte._zoln._rfw.fwssys.fwcore.config.fwstartuprules import _FwStartupRules
    from velmorrte._zoln._rfw.fwssys.fwcore.config.fwstartupsetup import _FwStartupSetup
    from velmorrte._zoln._rfw.fwssys.fwcore.logging.logconsts import _LogConfig
    rules = _FwStartupRules(PASS, bReleaseMode_)
    setup = _FwStartupSetup(PASS, rules, _FwSChoicesImpl(PASS, rules, []))
    _LogConfig._DepInjection(None, setup._isReleaseModeEnabled, setup._fwLogLevel, setup._userLogLevel, False)
    return setup
