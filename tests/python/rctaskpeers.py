"""Doubles around the callback-task side of an agent: the task-object side it reaches as
itself, the front end's callback-task objects, recording callbacks, the switch that
turns messaging off and the count of its warnings."""
import pytest

from gbindpeers import messaging_off  # noqa: F401 (fixture handed on)

from velmorrte.api import EExecutionCmdID, IRCCommTask, IRCTask
from velmorrte._zoln._rfw.fwssys.fwcore.logging.logconsts import _ELogLevel, _LogConfig
from velmorrte._zoln._rfw.fwssys.fwmt.api.rctaskbroker import _RCTAgentBase
from velmorrte._zoln._rfw.fwtdb.fwtdbcore import _EFwPhraseID as ID
from velmorrte._zoln._rfw.fwtdb.fwtdbcore import _FwTDbCore

STOP = EExecutionCmdID.STOP
CONTINUE = EExecutionCmdID.CONTINUE
DISABLED_TEXT = _FwTDbCore.GetText(ID.eMisc_Shared_Disabled_Subsys_Msg)


class RcTask(IRCTask):
    """The front end's callback-task object of a task without messaging."""


class RcCommTask(IRCCommTask):
    """The front end's callback-task object of a messaging task."""

    def __init__(self, uid=None):
        super().__init__()
        self.uid = uid

    @property
    def taskUID(self):
        return self.uid


class TaskSide:
    """What an agent reaches as its own task object: fixed answers and recorded calls."""

    def __init__(self, **answers):
        self.calls = []
        self.answers = dict(isDetachedFromFW=False, isAttachedToFW=True, isAborting=False, isFailed=False,
                            isTerminated=False, isTerminating=False)
        self.answers.update(answers)

    def __getattr__(self, name):
        # Only reached for names the classes do not define: the task-object answers.
        answers = self.__dict__.get("answers", {})
        if name in answers:
            return answers[name]
        raise AttributeError(name)

    def _record(self, name, *args, **kwargs):
        self.calls.append((name, args, kwargs))
        return f"{name}-answer"

    def Start(self, *args, **kwargs):
        return self._record("Start", *args, **kwargs)

    def Stop(self):
        return self._record("Stop")

    def Cancel(self):
        return self._record("Cancel")

    def Join(self, *args, **kwargs):
        return self._record("Join", *args, **kwargs)

    def DetachFromFW(self):
        return self._record("DetachFromFW")

    def GetTaskOwnedData(self, *args, **kwargs):
        return self._record("GetTaskOwnedData", *args, **kwargs)

    def SetTaskOwnedData(self, *args, **kwargs):
        return self._record("SetTaskOwnedData", *args, **kwargs)

    def SelfCheck(self):
        return self._record("SelfCheck")

    def SelfCheckSleep(self, *args, **kwargs):
        return self._record("SelfCheckSleep", *args, **kwargs)

    def TriggerExternalQueueProcessing(self):
        return self._record("TriggerExternalQueueProcessing")

    def ClearCurrentError(self):
        return self._record("ClearCurrentError")

    def SetError(self, *args):
        return self._record("SetError", *args)

    def SetErrorEC(self, *args):
        return self._record("SetErrorEC", *args)

    def SetFatalError(self, *args):
        return self._record("SetFatalError", *args)

    def SetFatalErrorEC(self, *args):
        return self._record("SetFatalErrorEC", *args)

    def ToString(self):
        return "task-object text"

    def SetUpXTask(self, *args, **kwargs):
        return CONTINUE

    def RunXTask(self, *args, **kwargs):
        return STOP

    def TearDownXTask(self):
        return STOP

    def ProcessExternalMessage(self, xmsg_):
        return STOP


class Agent(TaskSide, _RCTAgentBase):
    """An agent over the task-object double, built as the real agents build theirs."""

    def __init__(self, rcInst=None, answers=None, **settings):
        TaskSide.__init__(self, **(answers or {}))
        _RCTAgentBase.__init__(self)
        self.rcInst = RcTask() if rcInst is None else rcInst
        settings.setdefault("rctClassName_", type(self.rcInst).__name__)
        self.cbc, self.cfg, self.mirror = _RCTAgentBase._EvaluateCtor(self, self.rcInst, **settings)
        if self.cfg is not None:
            self.cfg._utaskMirror = self.mirror
        self._SetUpBase(self.cbc, self.mirror, self.rcInst if self.cfg is not None else None)


# Phase callbacks of the shapes the callback set accepts in the plain form.
def run(*a, **k):
    return CONTINUE


def setup(*a, **k):
    return CONTINUE


def teardown():
    return STOP


def ext(msg):
    return STOP


class Calls:
    """Callbacks that record their arguments and answer CONTINUE."""

    def __init__(self):
        self.seen = []

    def make(self, name):
        def callback(*args, **kwargs):
            self.seen.append((name, args, kwargs))
            return CONTINUE
        callback.__name__ = name
        return callback


@pytest.fixture
def warnings_seen(capsys):
    """A function that counts the messaging-disabled warnings printed since its last call;
    release mode, which drops warnings, is off meanwhile."""
    _LogConfig(bRelMode_=False, eLogLevel_=_ELogLevel.eTrace, eUserLogLevel_=_ELogLevel.eTrace)
    capsys.readouterr()
    yield lambda: capsys.readouterr().out.count(DISABLED_TEXT)
    _LogConfig()._RestoreDefault()
