"""Callback tasks as the front end offers them: an application hands phase callbacks
(or one phased-execution object) instead of writing a task class.

The API executor builds their agents (the main-task agent when the first positional
argument is true, else the task agent, with all positional arguments passed on); every
operation goes to the agent's callback-task operations."""
import functools
from typing import Any

from velmorrte.api import EXmsgPredefinedID, IPayload, IRCCommTask, IRCTask, ITaskError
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


# The read-only properties and the operations without arguments: front-end name, agent
# operation, the kind it answers.
_QUERIES = (("isAttachedToFW", "_RcIsAttachedToFW", bool), ("isDetachedFromFW", "_RcIsDetachedFromFW", bool),
            ("isMainTask", "_RcIsMainTask", bool), ("isSyncTask", "_RcIsSyncTask", bool),
            ("isStarted", "_RcIsStarted", bool), ("isRunning", "_RcIsRunning", bool), ("isDone", "_RcIsDone", bool),
            ("isCanceled", "_RcIsCanceled", bool), ("isFailed", "_RcIsFailed", bool),
            ("isTerminated", "_RcIsTerminated", bool), ("isTerminating", "_RcIsTerminating", bool),
            ("isStopping", "_RcIsStopping", bool), ("isErrorFree", "_RcIsErrorFree", bool),
            ("taskUID", "_RcTaskUID", int | None), ("taskName", "_RcTaskName", str | None),
            ("aliasName", "_RcTaskAliasName", str | None), ("taskProfile", "_RcTaskProfile", Any),
            ("currentError", "_RcCurrentError", ITaskError | None),
            ("currentRunPhaseIterationNo", "_RcCurrentRunPhaseIterationNo", int))
# The agent operations that answer a value rather than a truth.
_VALUE_OPERATIONS = {"_RcTaskUID", "_RcTaskName", "_RcTaskAliasName", "_RcTaskProfile", "_RcCurrentError",
                     "_RcCurrentRunPhaseIterationNo", "_RcGetTaskData", "_RcSetTaskData", "_RcSendMsg",
                     "_RcBroadcastMsg", "_RcTriggerExtQProc", "_RcDetachFromFW"}
_OPERATIONS = (("Stop", "_RcStop", bool), ("Cancel", "_RcCancel", bool), ("DetachFromFW", "_RcDetachFromFW", None),
               ("SelfCheck", "_RcSelfCheck", bool), ("ClearCurrentError", "_RcClearCurrentError", bool))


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

    def Start(self, *args_: Any, **kwargs_: Any) -> bool:
        """Starts the task, handing the arguments to its first phase; True once it runs."""
        return self._agent._RcStart(*args_, **kwargs_)

    def Join(self, timeout: int | float | None = None) -> bool:
        """Waits for the task's end, at most timeout (an int in ms, a float in s; None or 0:
        no limit); True once it ended."""
        return self._agent._RcJoin(timeout)

    def GetTaskData(self, bDeserialize: bool = True) -> Any:
        """The data the task keeps for the application, or None."""
        return self._agent._RcGetTaskData(bDeserialize)

    def SetTaskData(self, taskData: Any, bSerialize: bool = False) -> None:
        """Keeps taskData with the task."""
        self._agent._RcSetTaskData(taskData, bSerialize)

    def SelfCheckSleep(self, sleepTime: object | None = None) -> bool:
        """Sleeps sleepTime (an int in ms, a float in s, None 20 ms) unless the self-check
        fails; then answers it."""
        return self._agent._RcSelfCheckSleep(sleepTime)

    # Any task may send; only a messaging task receives.
    @_AlsoTaskObjectSpelling
    def SendMessage(self, rxTask: int | IRCTask | None, msgLabelID: int = EXmsgPredefinedID.DontCare,
                    msgClusterID: int = EXmsgPredefinedID.DontCare,
                    msgPayload: dict[Any, Any] | IPayload | None = None) -> int:
        """Sends a message to rxTask; its unique id, 0 when it was not accepted."""
        return self._agent._RcSendMsg(rxTask, msgLabelID, msgClusterID, msgPayload)

    @_AlsoTaskObjectSpelling
    def BroadcastMessage(self, msgLabelID: int, msgClusterID: int = EXmsgPredefinedID.DontCare,
                         msgPayload: dict[Any, Any] | IPayload | None = None) -> int:
        """Sends a message to every task with an external queue; its unique id, 0 when it
        was not accepted."""
        return self._agent._RcBroadcastMsg(msgLabelID, msgClusterID, msgPayload)


def _Forward(cls_, name_, op_, kind_):
    """The method name_ of cls_ that answers the agent's operation op_, of kind kind_;
    named as it is reached, for help(), tracebacks and the type stubs."""

    def forward(self):
        return getattr(self._agent, op_)()

    forward.__name__, forward.__qualname__ = name_, f"{cls_.__qualname__}.{name_}"
    forward.__annotations__ = {"return": kind_}
    forward.__doc__ = f"The task's {name_}, as the callback task's agent answers it."
    return forward


def _AddForwards(cls_):
    for name, op, kind in _QUERIES:
        setattr(cls_, name, property(_Forward(cls_, name, op, kind)))
    for name, op, kind in _OPERATIONS:
        setattr(cls_, name, _Forward(cls_, name, op, kind))


_AddForwards(RCTask)


class RCCommTask(RCTask, IRCCommTask):
    """A callback task that receives messages: its external queue hands them to
    procExtMsgCallback; without a run callback the queue blocks and the task lives on
    its messages."""

    def TriggerExternalQueueProcessing(self) -> int:
        """Has the task take its queued messages now; the runtime's answer."""
        return self._agent._RcTriggerExtQProc()
