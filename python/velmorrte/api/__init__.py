"""The API package: public interfaces and enumerations shared by the front end
and the run-time back end. A stand-in that grows as the back end needs it."""

from velmorrte.api.execcmd import EExecutionCmdID
from velmorrte.api.rtepolicy import ELineEnding, ERtePolicyID

__all__ = ["EExecutionCmdID", "ELineEnding", "ERtePolicyID"]
