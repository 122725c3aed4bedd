"""Doubles of what a runnable reads: its task profile and its driving task, each
answering from plain attributes, a maker of runnable classes with given hooks, and the
dispatcher published on the runnable classes."""
import contextlib

import pytest

from velmorrte._zoln._rfw.fwssys.assys.ifs.ifxtasks import _IUTAgent, _IUTaskConn
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.absrunner import _AbsRunnable
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk import taskkit
from velmorrte._zoln._rfw.fwssys.fwcore.logging.logconsts import _ELogLevel, _LogConfig
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EExecutionCmdID as XC


def _hook(self, *args, **kwargs):
    return True


def runnable_class(*hooks, name="Rbl"):
    """A runnable class that provides the given hooks (names without the underscore)."""
    return type(name, (_AbsRunnable,), {"_" + hook: _hook for hook in hooks})


class Profile:
    def __init__(self, iq=None, xq=None, valid=True, name="Tsk"):
        self.internalQueue, self.externalQueue, self.isValid, self.dtaskName = iq, xq, valid, name
        self.args, self.kwargs = (1, 2), {"k": 3}


class Error:
    """A task's error holder without an error."""
    isFatalError = isNoImpactFatalErrorByFrcLinkage = isUserError = False
    isErrorFree = True

    def ClearError(self):
        return True


class Emblem:
    dtaskUID, dtaskName = 1042, "Tsk1042"

    def ToString(self, bCompact_=True):
        return "Emblem" if bCompact_ else "EmblemLong"


class Ceasing:
    def __init__(self, none=True, ceasing=False):
        self._isNone, self._isCeasing = none, ceasing


class Scr:
    def __init__(self, nok):
        self._isScrNOK = nok


class Task:
    """The driving task as the runnable reads it; every property a plain attribute."""

    def __init__(self, profile, **state):
        self._daprofile = self._dtaskProfile = profile
        self.taskEmblem, self.taskError, self.dtaskUID = Emblem(), Error(), Emblem.dtaskUID
        self.isValid, self.isStarted, self.isRunning, self.isPendingRun = True, False, False, False
        self.isStopping = self.isAborting = self.isEnclosingStartupThread = False
        self.isDone = self.isCanceled = self.isFailed = self.isCanceling = self.isTerminated = self.isTerminating = False
        self.isAlive = self.isPendingStopRequest = self.isPendingCancelRequest = False
        self.lcDynamicTLB = self.lcCeaseTLB = None
        self.ceaseTLBState, self.xrNumber, self.taskXPhase = Ceasing(), 0, None
        self.taskApiContext = taskkit._ETaskApiContextID.eDontCare
        self.dtaskPhaseID = None
        self._selfCheckResult = Scr(False)
        self.calls = []
        self.__dict__.update(state)

    def _CheckSetTaskPhase(self, newState_, bSetOnly_=False):
        self.calls.append(newState_)
        return newState_

    def _SetTaskXPhase(self, xphaseID_):
        self.taskXPhase = xphaseID_

    def _SetTaskApiContext(self, eACtxID_):
        self.taskApiContext = eACtxID_

    def _IncEuRNumber(self):
        self.xrNumber += 1

    def _SelfCheckTask(self):
        return self._selfCheckResult

    def _CheckNotifyLcFailure(self):
        self.calls.append("lcfailure")
        return True

    def _HandleXcp(self, xcp_, bCaughtByApiXtor_=True):
        self.calls.append(xcp_)
        return XC.eAbortOrFailed


def bound(cls, profile=None, taskClass=None, rblKwargs=None, **state):
    """A runnable of cls bound to a profile and a driving task with the given state."""
    rbl = cls(**(rblKwargs or {}))
    profile = profile or Profile()
    rbl._RblSetTaskProfile(profile)
    task = (taskClass or Task)(profile, **state)
    rbl._RblSetTask(task)
    return rbl, task


class Header:
    """A message header: intra-process or not, on the inter-task, intra-task or another channel."""

    def __init__(self, channel="inter", intraProcess=True):
        self.typeID = _Flags(isTIntraProcess=intraProcess)
        self.channelID = _Flags(isChInterTask=channel == "inter", isChIntraTask=channel == "intra")
        self.isInternalMsg = channel == "intra"


class _Flags:
    def __init__(self, **flags):
        self.__dict__.update(flags)


class Msg:
    """A message: its unique number, kind, header and payload; records its clean-up."""

    def __init__(self, uid=7, vmo=False, channel="inter", valid=True, payload=None, log=None):
        self.uniqueID, self.isVmoMsg, self.isValid, self.header = uid, vmo, valid, Header(channel)
        self.payload, self.log = payload, log if log is not None else []

    def AttachPayload(self, payload_=None):
        return self.payload

    def CleanUp(self):
        self.log.append(("cleanup", self.uniqueID))


class Dispatcher:
    """The dispatcher runnable as items and senders reach it: it rebuilds a message by
    unique number (None for the numbers in `broken`) and records what is sent. It does
    not run, so a runnable stopping beside it withdraws no filter from it."""
    isRunning = False

    def __init__(self, broken=(), log=None):
        self.broken, self.rebuilt, self.sent = set(broken), [], []
        self.log = log if log is not None else []
        self.answer = True

    def _DeserializeMsg(self, bXMsg_, msgUID_, msgDump_, pldDump_=None, bCustomPL_=None, customDesCB_=None):
        self.rebuilt.append((bXMsg_, msgUID_, msgDump_, pldDump_, bCustomPL_, customDesCB_))
        return None if msgUID_ in self.broken else Msg(msgUID_, vmo=bXMsg_, log=self.log)

    def _DispatchMessage(self, msg_):
        self.sent.append(msg_)
        return self.answer


class Agent(_IUTAgent):
    isAttachedToFW = True


class Conn(_IUTaskConn):
    def __init__(self, agent=None):
        self.agent = Agent() if agent is None else agent
        self.calls = []

    @property
    def _utAgent(self):
        return self.agent

    def _DisconnectUTask(self, bDetachApiRequest_=False):
        self.calls.append("disconnect")

    def CleanUp(self):
        self.calls.append("cleanup")


# ---- Fixtures of the runnable's message tests.

@pytest.fixture
def dispatcher(monkeypatch):
    """A dispatcher double published where runnables and back-log items look for it."""
    disp = Dispatcher()
    monkeypatch.setattr(_AbsRunnable._ARBackLogItem, "_FwDispInst", disp)
    monkeypatch.setattr(_AbsRunnable, "_AbsRunnable__FwDispRbl", disp)
    return disp


@pytest.fixture
def warnings(capsys):
    """Release mode off, so that warnings are printed; a function that gives the
    warnings printed since its last call."""
    _LogConfig(bRelMode_=False, eLogLevel_=_ELogLevel.eTrace)
    capsys.readouterr()
    yield lambda: [line for line in capsys.readouterr().out.splitlines() if "[WNG]" in line]
    _LogConfig()._RestoreDefault()


# ---- The dispatcher published on the runnable classes.

def published_dispatcher():
    """What runnables and the back-log items of their queues reach as the dispatcher."""
    return _AbsRunnable._AbsRunnable__FwDispRbl, _AbsRunnable._ARBackLogItem._FwDispInst


def publish_dispatcher(published):
    """Publishes again what published_dispatcher() gave."""
    _AbsRunnable._AbsRunnable__FwDispRbl, _AbsRunnable._ARBackLogItem._FwDispInst = published


@contextlib.contextmanager
def dispatcher_publication_kept():
    """Publishes again, when the block ends, the dispatcher published before it. A
    dispatcher runnable publishes itself for the process's life: one left behind would
    take the default filter of each queued task started later in the process, and
    refuse them all once it stopped running."""
    before = published_dispatcher()
    try:
        yield
    finally:
        publish_dispatcher(before)


@pytest.fixture
def dispatcher_kept():
    """The dispatcher published before the test, published again after it."""
    with dispatcher_publication_kept():
        yield
