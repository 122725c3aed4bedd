"""Callback tasks as the front end offers them: an application hands phase callbacks
(or one phased-execution object) instead of writing a task class.

The API executor builds their agents (the main-task agent when the first positional
argument is true, else the task agent, with all positional arguments passed on); every
operation goes to the agent's callback-task operations."""
import functools

from velmorrte.api import EXmsgPredefinedID, IRCCommTask, IRCTask
from velmorfe import fwapi


def _AlsoTaskObjectSpelling(method_):
    """The task object's spelling works here too: a keyword name_ (msgPayload_=, as
    _XTask.SendMessage names it) is taken as name."""

    @functools.wraps(method_)
    def call(self, *args_, **kwargs_):
        for key in [k for k in kwargs_ if k.endswith("_")]:
            if key[:-1] in kwargs_:
                raise TypeError(f"{method_.__qualname__}() got {key[:-1]!r} twice, also as {key!r}")
            kwargs_[key[:-1]] = kwargs_.pop(key)
        return method_(self, *args_, **kwargs_)

    return call


# The read-only properties and the operations without arguments: front-end name, agent operation.
_QUERIES = (("isAttachedToFW", "_RcIsAttachedToFW"), ("isDetachedFromFW", "_RcIsDetachedFromFW"),
            ("isMainTask", "_RcIsMainTask"), ("isSyncTask", "_RcIsSyncTask"), ("isStarted", "_RcIsStarted"),
            ("isRunning", "_RcIsRunning"), ("isDone", "_RcIsDone"), ("isCanceled", "_RcIsCanceled"),
            ("isFailed", "_RcIsFailed"), ("isTerminated", "_RcIsTerminated"), ("isTerminating", "_RcIsTerminating"),
            ("isStopping", "_RcIsStopping"), ("isErrorFree", "_RcIsErrorFree"), ("taskUID", "_RcTaskUID"),
            ("taskName", "_RcTaskName"), ("aliasName", "_RcTaskAliasName"), ("taskProfile", "_RcTaskProfile"),
            ("currentError", "_RcCurrentError"), ("currentRunPhaseIterationNo", "_RcCurrentRunPhaseIterationNo"))
# The agent operations that answer a value rather than a truth.
_VALUE_OPERATIONS = {"_RcTaskUID", "_RcTaskName", "_RcTaskAliasName", "_RcTaskProfile", "_RcCurrentError",
                     "_RcCurrentRunPhaseIterationNo", "_RcGetTaskData", "_RcSetTaskData", "_RcSendMsg",
                     "_RcBroadcastMsg", "_RcTriggerExtQProc", "_RcDetachFromFW"}
_OPERATIONS = (("Stop", "_RcStop"), ("Cancel", "_RcCancel"), ("DetachFromFW", "_RcDetachFromFW"),
               ("SelfCheck", "_RcSelfCheck"), ("ClearCurrentError", "_RcClearCurrentError"))


class _RefusedAgent:
    """Stands in for the agent of a callback task whose creation the runtime refused (it
    logged why): every operation answers as for a task that is not there, False for a
    question or a request, None for a value."""

    def __getattr__(self, name_):
        if not name_.startswith("_Rc"):
            raise AttributeError(name_)
        answer = None if name_ in _VALUE_OPERATIONS else False
        return lambda *args_, **kwargs_: answer

    def __str__(self):
        return "RCTask (refused)"


class RCTask(IRCTask):
    """A callback task. The callbacks take the phase's own arguments, or the task object
    first when bRefToCallbackInstance is true."""

    def __init__(self, runCallback=None, setupCallback=None, teardownCallback=None, phasedXFInstance=None,
                 aliasName=None, bMainTask=False, bSyncTask=False, bRefToCallbackInstance=False, runPhaseFreqMS=0,
                 procExtMsgCallback=None, bBlockingExtQueue=False):
        super().__init__()
        self._agent = fwapi.CreateRCTA(bMainTask, self, aliasName, runCallback, setupCallback, teardownCallback,
                                       procExtMsgCallback, None, phasedXFInstance, bSyncTask,
                                       isinstance(self, IRCCommTask), bBlockingExtQueue, bRefToCallbackInstance,
                                       runPhaseFreqMS)
        if self._agent is None:
            self._agent = _RefusedAgent()

    def __str__(self):
        return str(self._agent)

    def Start(self, *args_, **kwargs_):
        return self._agent._RcStart(*args_, **kwargs_)

    def Join(self, timeout=None):
        return self._agent._RcJoin(timeout)

    def GetTaskData(self, bDeserialize=True):
        return self._agent._RcGetTaskData(bDeserialize)

    def SetTaskData(self, taskData, bSerialize=False):
        self._agent._RcSetTaskData(taskData, bSerialize)

    def SelfCheckSleep(self, sleepTime=None):
        return self._agent._RcSelfCheckSleep(sleepTime)

    # Any task may send; only a messaging task receives.
    @_AlsoTaskObjectSpelling
    def SendMessage(self, rxTask, msgLabelID=EXmsgPredefinedID.DontCare, msgClusterID=EXmsgPredefinedID.DontCare,
                    msgPayload=None):
        return self._agent._RcSendMsg(rxTask, msgLabelID, msgClusterID, msgPayload)

    @_AlsoTaskObjectSpelling
    def BroadcastMessage(self, msgLabelID, msgClusterID=EXmsgPredefinedID.DontCare, msgPayload=None):
        return self._agent._RcBroadcastMsg(msgLabelID, msgClusterID, msgPayload)


def _Forward(cls_, name_, op_):
    """The method name_ of cls_ that answers the agent's operation op_; named as it is
    reached, for help(), tracebacks and the type stubs."""

    def forward(self):
        return getattr(self._agent, op_)()

    forward.__name__, forward.__qualname__ = name_, f"{cls_.__qualname__}.{name_}"
    return forward


def _AddForwards(cls_):
    for name, op in _QUERIES:
        setattr(cls_, name, property(_Forward(cls_, name, op)))
    for name, op in _OPERATIONS:
        setattr(cls_, name, _Forward(cls_, name, op))


_AddForwards(RCTask)


class RCCommTask(RCTask, IRCCommTask):
    """A callback task that receives messages: its external queue hands them to
    procExtMsgCallback; without a run callback the queue blocks and the task lives on
    its messages."""

    def TriggerExternalQueueProcessing(self):
        return self._agent._RcTriggerExtQProc()
