"""The runtime policies an application may choose before the framework starts, and the
line endings of the TCP log stream."""
import enum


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
