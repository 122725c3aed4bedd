"""The API's enumerations: the commands an application's execution steps return to the
framework, and the predefined message ids."""
import enum


class EExecutionCmdID(enum.IntEnum):
    """What the framework does after a step. The values are those of the runtime's
    own execution command of the same meaning, which maps these by value."""

    ABORT = -1
    CANCEL = 0
    STOP = 1
    CONTINUE = 2


class EXmsgPredefinedID(enum.IntEnum):
    """Message ids with a meaning of their own."""

    DontCare = 0
