"""The API package: public interfaces and enumerations shared by the front end
and the run-time back end. A stand-in that grows as the back end needs it."""

from velmorrte.api.execcmd import EExecutionCmdID
from velmorrte.api.taskxcp import ITaskException

__all__ = ["EExecutionCmdID", "ITaskException"]
