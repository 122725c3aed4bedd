"""Doubles around an app-task connection: the application's task object and agent,
the driving framework task with a real emblem, profile and phase, its send operator,
the lifecycle delegate and the task manager it hands out, and the fixtures that give
a connection the framework's API director and the API's task-error class."""
import threading

import pytest

from velmorrte._zoln._rfw.fwssys.assys.ifs.ifxtasks import _IUTAgent
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.ipcp.lockres import _Mutex
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskemblem import _TaskEmblem
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskkit import _ETaskRightFlag as R, _ETaskSelfCheckResultID as SCR, _ETaskType
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskphase import _TaskPhase
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcconsts import _ILcDelegate
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds2 import _AbsFwProfile
from velmorrte._zoln._rfw.fwssys.fwctrl.fwapidir import _FwApiDirector
from velmorrte._zoln._rfw.fwssys.fwctrl.fwapidirap import _FwApiDirectorAP as AP
from velmorrte._zoln._rfw.fwssys.fwmt.utask.apptaskconn import _AppTaskConn
from velmorrte._zoln._rfw.fwssys.fwmt.utask.apptaskdefs import _UTaskMirror
from velmorrte._zoln._rfw.fwssys.fwmt.xtasksetupext import _XTaskSetupExt
from velmorrte._zolng._rfwg.gbindaa import _GImpDpy

ST = _TaskPhase._EState
KEY = id(_AppTaskConn)  # the caller key of the provider injection
WAIT = 5.0  # seconds: the bound of every wait on another thread


class XTask:
    """The application's task object: records the phases called and their arguments."""

    def __init__(self, answer=True):
        self.calls, self.answer = [], answer

    def _record(self, name, *args, **kwargs):
        self.calls.append((name, args, kwargs))
        return self.answer

    def SetUpXTask(self, *args, **kwargs):
        return self._record("SetUpXTask", *args, **kwargs)

    def RunXTask(self, *args, **kwargs):
        return self._record("RunXTask", *args, **kwargs)

    def TearDownXTask(self):
        return self._record("TearDownXTask")

    def ProcessExternalMessage(self, xmsg_):
        return self._record("ProcessExternalMessage", xmsg_)


class Agent(_IUTAgent):
    isAttachedToFW = True

    def __init__(self, config=None, xtask=None):
        self.config, self.xtask = config, xtask or XTask()

    taskConfig = property(lambda self: self.config)
    _xtInst = property(lambda self: self.xtask)

    def __str__(self):
        return "AgentText"


class DrivingProfile(_AbsFwProfile):
    """A valid task profile whose driving mark and freezing the test chooses."""

    def __init__(self, drives=True, frozen=True):
        super().__init__(_AbsFwProfile._EProfileType.eTask, {})
        self.drives = drives
        self.profileStatus = _AbsFwProfile._EValidationStatus.eValid
        if frozen:
            self.Freeze()

    _isDrivingXTaskTaskProfile = property(lambda self: self.drives)

    def _Validate(self, dictAttrs_):
        pass  # no table to check: the status is set by hand


class Sender:
    """The driver's send operator: records what reaches the runnable."""

    def __init__(self):
        self.sent, self.triggered = [], []

    def _SendMessage(self, msg_):
        self.sent.append(msg_)
        return "sent"

    def _TriggerQueueProc(self, bExtQueue_):
        self.triggered.append(bExtQueue_)
        return 3


class _PhaseOwner:
    dHThrd, isEnclosingPyThread, dxUnit, taskEmblem = None, False, None, None


class Driver:
    """The framework task that drives the application task, as the connection reads it."""

    def __init__(self, state=ST.eRunning, uid=501001, xtask=True, profile=None, sender=True):
        self.isValid = True
        task_type = _ETaskType.eXTaskTask if xtask else _ETaskType.eXTaskThread
        self.taskEmblem = _TaskEmblem(taskName_=f"XTask{uid}", taskID_=uid, threadUID_=1, threadNID_=5, taskType_=task_type,
                                      trMask_=R.eAppTask, bEnclHThrd_=False, bAEnclHThrd_=False)
        self.daprofile = DrivingProfile() if profile is None else profile
        self.dHThrd = threading.current_thread()
        self.sendOperator = Sender() if sender else None
        self.mtx = _Mutex()
        self._tskState = _TaskPhase(_PhaseOwner(), self.mtx, state)

    def go(self, state):
        """A new state, through a fresh phase object on the same mutex."""
        self._tskState = _TaskPhase(_PhaseOwner(), self.mtx, state)


class TaskManager:
    """The task manager as the lifecycle delegate hands it out."""

    def __init__(self):
        self.cur, self.holder, self.scr = True, None, SCR.eScrOK
        self.stops, self.asked = [], []

    def IsCurTask(self, taskID_):
        self.asked.append(("IsCurTask", taskID_))
        return self.cur

    def GetTaskError(self, taskID_=None):
        self.asked.append(("GetTaskError", taskID_))
        return self.holder

    def SelfCheckTask(self, taskID_):
        self.asked.append(("SelfCheckTask", taskID_))
        return self.scr

    def StopUTask(self, utConn_, bCancel_=False, bCleanupDriver_=True, tskOpPCheck_=None):
        self.stops.append((utConn_, bCancel_, bCleanupDriver_))
        return True


class Delegate(_ILcDelegate):
    def __init__(self, tm=None, normal=True, shutdown=False, available=True, failed=False):
        super().__init__(1)
        self.tm = TaskManager() if tm is None else tm
        self.normal, self.shutdown, self.available, self.failed = normal, shutdown, available, failed

    def _PxyIsLcDelegateModeNormal(self):
        return self.normal

    def _PxyIsLcDelegateModeShutdown(self):
        return self.shutdown

    def _PxyIsTaskDirectorAvailable(self):
        return self.available

    def _PxyIsTaskDirectorFailed(self):
        return self.failed

    def _PxyGetTaskDirector(self):
        return self.tm


class ApiTaskError:
    """The API's task error: keeps the value object it was made of."""

    def __init__(self, terr_):
        self.terr = terr_


@pytest.fixture
def framework(monkeypatch):
    """The framework connected to the API, the API's task-error class in its registry
    slot, and no delegate provider."""
    lock = threading.RLock()
    AP._APSetFwApiDirector(_FwApiDirector(4711), lock)
    monkeypatch.setattr(_GImpDpy, "_CXTaskError", ApiTaskError)
    assert _AppTaskConn._SetPRFC(KEY, None)
    yield
    assert _AppTaskConn._SetPRFC(KEY, None)
    AP._APSetFwApiDirector(None, lock)


class Setup:
    """A connection over a fresh mirror and configuration."""

    def __init__(self, main=False, extq=True, delegate=True, **flags):
        self.cfg = _XTaskSetupExt()
        self.cfg.isExternalQueueEnabled = extq
        for name, value in flags.items():  # the configuration's own setters
            setattr(self.cfg, name, value)
        if main:
            self.cfg._SetMainXTask(True)
        self.cfg._BookTaskID()  # as the app task does before it connects
        self.agent = Agent(self.cfg)
        self.mirror = _UTaskMirror(self.agent, self.cfg, "alias")
        self.conn = _AppTaskConn(self.mirror, self.cfg)
        self.mirror._MrUpdateConn(self.conn, self.agent, False)
        self.delegate = Delegate() if delegate else None
        if delegate:
            self.conn._PcSetLcDelegate(self.delegate)

    def bind(self, state=ST.eRunning, **kw):
        self.driver = Driver(state, **kw)
        assert self.conn._UpdateUTD(self.driver) is True
        return self.driver

    def report(self, state):
        self.driver.go(state)
        return self.conn._UpdateUTD(self.driver)
