"""The API package: public interfaces and enumerations shared by the front end
and the run-time back end. A stand-in that grows as the back end needs it."""

from velmorrte.api.apiif import (ILcFailure, IMessage, IPayload, IPhasedXF, IPhasedXFRef, IRCCommTask, IRCTask, ITask,
                                 ITaskError, ITaskException, IXPayload)
from velmorrte.api.apiif import IMessageHeader, IPTException, IPTWrappedException, IRteConfig, override
from velmorrte.api.cdefs import (EExecutionCmdID, ELineEnding, EProcessStartMethodID, ERtePolicyID, EXmpPredefinedID,
                                 EXmsgPredefinedID)


class CompoundTUID(tuple):
    """A task id together with its index; unpacks into both."""

    def __new__(cls, taskID_, index_):
        return super().__new__(cls, (taskID_, index_))

    def __getnewargs__(self):
        # Copies and pickles are built from the two parts, as the constructor takes them.
        return tuple(self)


__all__ = ["CompoundTUID", "EExecutionCmdID", "ELineEnding", "ERtePolicyID", "EXmpPredefinedID", "EXmsgPredefinedID",
           "ILcFailure", "IMessage", "IPayload", "IPhasedXF", "IPhasedXFRef", "IRCCommTask", "IRCTask", "ITask", "ITaskError",
           "ITaskException", "IXPayload"]
__all__ += ["IMessageHeader", "IPTException", "IPTWrappedException", "IRteConfig", "override"]
__all__ += ["EProcessStartMethodID"]
from velmorrte.api.apiif import ITaskProfile  # noqa: E402
__all__ += ["ITaskProfile"]
