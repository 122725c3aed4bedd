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


class ITaskError(abc.ABC):
    """The current error of a task."""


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
