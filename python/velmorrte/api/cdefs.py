"""The API's enumerations: the commands an application's execution steps return to the
framework, the predefined message ids and child-process values, the start methods of child processes, the runtime
policies and the line endings of the TCP log stream."""
import enum


class EExecutionCmdID(enum.IntEnum):
    """What the framework does after a step. The values are those of the runtime's
    own execution command of the same meaning, which maps these by value."""

    ABORT = -1
    CANCEL = 0
    STOP = 1
    CONTINUE = 2


class EXmsgPredefinedID(enum.IntEnum):
    """Message ids with a meaning of their own. Application clusters and labels are
    integers from MinUserDefinedID up."""

    DontCare = 0
    Broadcast = 1
    MinUserDefinedID = 2
    # Stands for the application's main task where a task is named, as in a join of tasks.
    MainTask = 3


class EXmpPredefinedID(enum.IntEnum):
    """Predefined values of child processes. A size of 0 leaves the runtime its own default."""

    DefaultSuppliedDataMaxSize = 0


class EProcessStartMethodID(enum.IntEnum):
    """How the host starts a child process; SystemDefault leaves it to the platform."""

    SystemDefault = 0
    Spawn = 1
    Fork = 2
    ForkServer = 3


class ERtePolicyID(enum.IntEnum):
    """A runtime policy. Its value is the position of its flag in the runtime's policy mask."""

    eEnableAutoStop = 0
    eEnableForcedAutoStop = 1
    eEnableTerminalMode = 2
    eDisableSubSystemMessaging = 3
    eDisableSubSystemMultiProcessing = 4
    eDisableExceptionTrackingOfChildProcesses = 5
    eDisableLogRDConsoleSink = 6
    eEnableLogRDFileSink = 7
    eEnableLogRDTcpSink = 8


class ELineEnding(enum.IntEnum):
    """The end of each line of the TCP log stream."""

    NOLE = 0
    LF = 1
    CR = 2
    CRLF = 3
