"""The API's abstract interfaces of tasks, messages, payloads, task errors, task
exceptions, the lifecycle failure and the phased execution of callback-driven tasks."""
import abc

from velmorrte.api.cdefs import EExecutionCmdID


class ITask(abc.ABC):
    """An application task as the front end sees it."""

    def __init__(self):
        pass


class IMessage(abc.ABC):
    """A message between application tasks."""

    @property
    def msgUniqueID(self):
        """The unique number of the message, or None."""
        return None

    @property
    def msgHeader(self):
        """The header of the message (an IMessageHeader), or None."""
        return None

    @property
    def msgPayload(self):
        """The payload the message carries, or None."""
        return None


class IMessageHeader(abc.ABC):
    """The header of a message between application tasks."""

    @property
    def isInternalMessage(self):
        """Whether the message went to its sender's own internal queue."""
        return False

    @property
    def isBroadcastMessage(self):
        """Whether the message went to all tasks."""
        return False

    @property
    def msgLabel(self):
        return None

    @property
    def msgCluster(self):
        return None

    @property
    def msgSender(self):
        return None

    @property
    def msgReceiver(self):
        return None


class IPayload(abc.ABC):
    """The payload a message carries. A payload that marshals itself gives its class
    the two callables below: SerializePayload(payload) answers its byte form, and
    DeserializePayload(data) a new payload from that form."""

    @staticmethod
    def SerializePayload(payload_):
        raise NotImplementedError("the payload class does not serialize its payloads")

    @staticmethod
    def DeserializePayload(data_):
        raise NotImplementedError("the payload class does not deserialize its payloads")

    @property
    def isValidPayload(self):
        """Whether the payload holds parameters it can hand out."""
        return False

    @property
    def numParameters(self):
        """The number of parameters the payload holds."""
        return 0

    @property
    def isMarshalingRequired(self):
        """Whether the payload crosses between tasks in serialised form."""
        return False

    @property
    def isCustomMarshalingRequired(self):
        """Whether the payload brings its own serialisation (the two callables above)."""
        return False


class IXPayload(IPayload):
    """An API payload that keeps its data in a container of its own."""

    @abc.abstractmethod
    def DetachContainer(self):
        """Lets go of the container, which the payload no longer owns afterwards."""

    @property
    def payloadContainer(self):
        """The parameters the payload holds, or None."""
        return None


class ITaskProfile(abc.ABC):
    """The read-only settings of a task, as the front end reads them from a callback task."""

    def __init__(self):
        pass

    isMainTask = property(lambda self: None)
    isPrivilegedTask = property(lambda self: None)
    isSyncTask = property(lambda self: None)
    aliasName = property(lambda self: None)
    isRunPhaseEnabled = property(lambda self: None)
    isSetupPhaseEnabled = property(lambda self: None)
    isTeardownPhaseEnabled = property(lambda self: None)
    isInternalQueueEnabled = property(lambda self: None)
    isExternalQueueEnabled = property(lambda self: None)
    isExternalQueueBlocking = property(lambda self: None)
    isCyclicRunPhase = property(lambda self: None)
    isSingleCycleRunPhase = property(lambda self: None)
    runPhaseFrequencyMS = property(lambda self: None)
    runPhaseMaxProcessingTimeMS = property(lambda self: None)


class ITaskError(abc.ABC):
    """The current error of a task."""

    @property
    def isFatalError(self):
        return False

    @property
    def uniqueID(self):
        return None

    @property
    def message(self):
        return None

    @property
    def errorCode(self):
        return None


class ITaskException(Exception, metaclass=abc.ABCMeta):
    """An exception raised by or for an application task. The runtime's task
    exceptions implement it; the front end catches it as the task's failure."""

    @abc.abstractmethod
    def isDieException(self):
        """Whether the exception ends its task."""

    @property
    @abc.abstractmethod
    def uniqueID(self):
        """The unique id of the exception, or None."""

    @property
    @abc.abstractmethod
    def message(self):
        """The text of the exception."""

    @property
    @abc.abstractmethod
    def errorCode(self):
        """The error code of the exception, or None."""

    @property
    @abc.abstractmethod
    def callstack(self):
        """The call stack at the failure, or None."""

    @property
    @abc.abstractmethod
    def traceback(self):
        """The traceback text of the failure, or None."""

    @abc.abstractmethod
    def CleanUp(self):
        """Releases what the exception holds."""


class IPTException(abc.ABC):
    """The failure of a child process's target as the parent sees it."""

    def __init__(self):
        pass

    @property
    def isWrappedException(self):
        """Whether the failure was caused by an exception, whose class it tells."""
        return False

    @property
    def message(self):
        return None

    @property
    def code(self):
        return None

    @property
    def reason(self):
        """The text of the exception that caused the failure, or None."""
        return None


class IPTWrappedException(IPTException):
    """A child process's target failure caused by an exception."""

    @property
    def reasonType(self):
        """The class of the exception that caused the failure, or None."""
        return None

    @abc.abstractmethod
    def IsReasonType(self, cls_):
        """Whether cls_ is the class of the causing exception."""


class IRteConfig(abc.ABC):
    """The runtime policy configuration of the process, read-only."""

    def __init__(self):
        pass

    @property
    def isValid(self):
        return False

    @property
    def isAutoStopEnabled(self):
        return False

    @property
    def isForcedAutoStopEnabled(self):
        return False

    @property
    def isTerminalModeEnabled(self):
        return False

    @property
    def isSubSystemMessagingDisabled(self):
        return False

    @property
    def isSubSystemMultiProcessingDisabled(self):
        return False

    @property
    def isExceptionTrackingOfChildProcessesDisabled(self):
        return False

    @property
    def isLogRDConsoleSinkDisabled(self):
        return False

    @property
    def isLogRDFileSinkEnabled(self):
        return False

    @property
    def isLogRDTcpSinkEnabled(self):
        return False


def override(func_):
    """Marks a method as the implementation of its interface's; hands it back unchanged."""
    return func_


class ILcFailure(abc.ABC):
    """The lifecycle failure as the API hands it to the application."""

    def __init__(self):
        pass

    @property
    @abc.abstractmethod
    def errorMessage(self):
        """The message of the failure, or None."""

    @property
    @abc.abstractmethod
    def errorCode(self):
        """The error code of the failure, or None."""


class IRCTask(ITask):
    """An application task that the front end controls through callbacks."""

    @property
    def taskUID(self):
        """The unique id of the task, or None."""
        return None


class IRCCommTask(IRCTask):
    """A callback-controlled application task that also takes part in messaging."""


class IPhasedXF(abc.ABC):
    """The phases of a callback-driven task as the methods of one object. A phase
    method the object only inherits from here is no phase of the task."""

    def SetUpXTask(self, *args_, **kwargs_):
        return EExecutionCmdID.CONTINUE

    def RunXTask(self, *args_, **kwargs_):
        return EExecutionCmdID.STOP

    def TearDownXTask(self):
        return EExecutionCmdID.STOP

    def ProcessExternalMessage(self, xmsg_):
        return EExecutionCmdID.STOP

    def ProcessInternalMessage(self, xmsg_):
        return EExecutionCmdID.STOP


class IPhasedXFRef(abc.ABC):
    """The same for phases that receive the task object first."""

    def SetUpXTask(self, rctInst_, *args_, **kwargs_):
        return EExecutionCmdID.CONTINUE

    def RunXTask(self, rctInst_, *args_, **kwargs_):
        return EExecutionCmdID.STOP

    def TearDownXTask(self, rctInst_):
        return EExecutionCmdID.STOP

    def ProcessExternalMessage(self, rctInst_, xmsg_):
        return EExecutionCmdID.STOP

    def ProcessInternalMessage(self, rctInst_, xmsg_):
        return EExecutionCmdID.STOP
