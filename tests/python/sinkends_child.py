"""One framework run over the file and TCP sinks, in the way given as the argument, that
prints "name: value" lines for test_fwrun_sinks.py to read. Run in a fresh interpreter:
the framework's start freezes the configuration.

reachable    the application logs through logging.basicConfig beside the framework's
             file sink (an ASCII file); a TCP client takes a line, leaves, and the next
             client comes at once; both sinks end with the join.
unreachable  the log file is /dev/full, and the TCP port is taken after the
             configuration's check, so no client can ever come.
"""

import logging
import os
import socket
import sys
import time

from velmorrte.api import ELineEnding, ERtePolicyID
from velmorfe import fwapi, fwcontrol

START_OPTIONS = "--log-level warning --fw-log-level warning --suppress-start-preamble --disable-log-highlighting"
LOOPBACK = "127.0.0.1"
WAIT_S = 5.0         # far beyond a cycle of the service (50 ms) and its flush (200 ms)
COME_S = 1.0         # a waiting client is accepted within a few cycles, not after a line
WINDOWS_S = 0.6      # a dozen accept windows of the service
POLL_S = 0.01
NON_ASCII = "w\u00f6rld \u2603"


def Report(name, value):
    print(f"{name}: {value}", flush=True)


def FreePort():
    with socket.socket() as probe:
        probe.bind((LOOPBACK, 0))
        return probe.getsockname()[1]


def Configure(path, port, encoding):
    fwapi.RtePolicyConfigure([ERtePolicyID.eEnableLogRDFileSink, ERtePolicyID.eEnableLogRDTcpSink],
                             fwrdFileSinkPath_=path, fwrdFileSinkEncoding_=encoding, fwrdTcpSinkIpAddr_=LOOPBACK,
                             fwrdTcpSinkPort_=port, fwrdTcpSinkLineEnding_=ELineEnding.LF)


def Connect(port, limit_s):
    """A client of the TCP sink once the service accepts one, else None."""
    deadline = time.monotonic() + limit_s
    while time.monotonic() < deadline:
        try:
            client = socket.create_connection((LOOPBACK, port), timeout=WAIT_S)
        except OSError:
            time.sleep(POLL_S)
            continue
        return client
    return None


def ReadUntil(client, text):
    data = b""
    while text.encode() not in data:
        chunk = client.recv(4096)
        if not chunk:
            break
        data += chunk
    return data.decode()


def ReadToEnd(client):
    """What is left on the connection, and whether its end came within WAIT_S."""
    client.settimeout(WAIT_S)
    data = b""
    try:
        while chunk := client.recv(4096):
            data += chunk
    except TimeoutError:
        return data.decode(), False
    return data.decode(), True


def OpenFiles():
    paths = []
    for fd in os.listdir("/proc/self/fd"):
        try:
            paths.append(os.readlink(f"/proc/self/fd/{fd}"))
        except OSError:
            pass  # the descriptor of the listing itself
    return paths


class Kept(logging.Handler):
    """The application's own handler: keeps every record that reaches it."""

    def __init__(self):
        super().__init__()
        self.records = []

    def emit(self, record):
        self.records.append(record.getMessage())


def Reachable(path):
    kept = Kept()
    logging.basicConfig(level=logging.INFO, handlers=[kept])
    port = FreePort()
    Configure(path, port, "ascii")
    assert fwcontrol.StartVmoFW(START_OPTIONS)
    logging.getLogger("app").info("the application's own line")
    fwapi.LogWarning(f"one {NON_ASCII}")
    first = Connect(port, WAIT_S)
    Report("first-got-one", "one" in ReadUntil(first, "one"))
    first.close()
    fwapi.LogWarning("two")
    second = Connect(port, COME_S)
    Report("second-came", second is not None)
    fwapi.LogWarning("three")
    if second is not None:
        got = ReadUntil(second, "three")
        Report("second-got", [word for word in ("one", "two", "three") if word in got])
    Report("joined", fwcontrol.StopVmoFW() and fwcontrol.JoinVmoFW())
    if second is not None:
        _, ended = ReadToEnd(second)
        Report("tcp-end-seen", ended)
    Report("file-open-after-join", path in OpenFiles())
    Report("app-handler-records", kept.records)


def Unreachable(path):
    port = FreePort()
    Configure(path, port, "utf-8")
    squatter = socket.socket()
    squatter.bind((LOOPBACK, port))
    squatter.listen(1)
    assert fwcontrol.StartVmoFW(START_OPTIONS)
    for n in range(3):
        fwapi.LogWarning(f"kept on the console {n}")
    time.sleep(WINDOWS_S)
    Report("joined", fwcontrol.StopVmoFW() and fwcontrol.JoinVmoFW())
    squatter.close()


if __name__ == "__main__":
    {"reachable": Reachable, "unreachable": Unreachable}[sys.argv[1]](sys.argv[2])
