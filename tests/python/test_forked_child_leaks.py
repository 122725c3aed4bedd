"""A child forked while the framework's tasks run and send ends by a normal interpreter
exit with no leak report: it has none of its parent's threads, so what their stacks
held (the messages in flight, a run phase's records, the threads' own exit records)
is reachable from nowhere it can see. The sanitizer tree's leak check is off in a
forked child, which cannot tell such memory from a leak; the parent's stays on."""
import ctypes
import textwrap

import pytest

from scriptruns import RunCode

UNDER_LEAK_CHECK = hasattr(ctypes.CDLL(None), "__lsan_do_leak_check")

# Two tasks keep one message in flight each way until they are stopped.
SENDING_APPLICATION = """
import os, sys, threading
from velmorrte.api import EExecutionCmdID as X
from velmorrte._zolng._rfwg.gbindae import _XTask, _XTaskConfig
from velmorfe import fwcontrol

RALLIES_BEFORE_FORK = 200
JOIN_LIMIT_MS = 20000  # only a hang reaches it
rallied = threading.Event()

class Player(_XTask):
    def __init__(self, peer=None):
        cfg = _XTaskConfig()
        cfg.isSetupPhaseEnabled = peer is not None
        cfg.isExternalQueueEnabled = cfg.isExternalQueueBlocking = True
        super().__init__(cfg)
        self.peer = peer

    def SetUpXTask(self):
        return X.CONTINUE if self.SendMessage(self.peer, msgPayload_={"n": 1, "pad": [0] * 64}) else X.ABORT

    def ProcessExternalMessage(self, xmsg_):
        n = xmsg_.msgPayload.GetParameter("n")
        if n >= RALLIES_BEFORE_FORK:
            rallied.set()
        self.SendMessage(xmsg_.msgHeader.msgSender, msgPayload_={"n": n + 1, "pad": [0] * 64})
        return X.CONTINUE

assert fwcontrol.StartVmoFW("--log-level warning --fw-log-level warning")
pong = Player()
assert pong.Start()
ping = Player(pong.taskUID)
assert ping.Start()
assert rallied.wait(JOIN_LIMIT_MS / 1000)
pid = os.fork()
if pid == 0:
    print("CHILD ENDS", flush=True)
    sys.exit(0)
_, status = os.waitpid(pid, 0)
print("CHILD EXIT", os.waitstatus_to_exitcode(status), flush=True)
for task in (ping, pong):
    task.Stop()
assert ping.Join(JOIN_LIMIT_MS) and pong.Join(JOIN_LIMIT_MS)
assert fwcontrol.StopVmoFW() and fwcontrol.JoinVmoFW()
print("RETURNING", flush=True)
"""


def test_a_forked_child_of_a_sending_application_exits_without_a_leak_report():
    done = RunCode(textwrap.dedent(SENDING_APPLICATION))
    assert done.returncode == 0, done.stdout + done.stderr
    assert "CHILD ENDS" in done.stdout and "CHILD EXIT 0" in done.stdout, done.stdout + done.stderr
    assert "LeakSanitizer" not in done.stderr, done.stderr


# Blocks that nothing refers to, dropped by the parent or by its forked child; each then
# ends by a normal interpreter exit.
DROPS_BLOCKS = """
import ctypes, os, sys
from velmorfe import fwcontrol  # the framework's library, with its hook, is loaded

def DropBlocks():
    malloc = ctypes.CDLL(None).malloc
    malloc.restype = ctypes.c_void_p
    for _ in range(8):
        malloc(1024)

pid = os.fork()
if pid == 0:
    if {in_child!r}:
        DropBlocks()
    sys.exit(0)
_, status = os.waitpid(pid, 0)
print("CHILD EXIT", os.waitstatus_to_exitcode(status), flush=True)
if not {in_child!r}:
    DropBlocks()
"""


@pytest.mark.skipif(not UNDER_LEAK_CHECK, reason="only the sanitizer tree checks for leaks")
@pytest.mark.parametrize("in_child, parent_reports", [
    pytest.param(False, True, id="parent-keeps-its-check"),
    pytest.param(True, False, id="child-ends-unchecked"),
])
def test_only_the_forking_process_checks_for_leaks(in_child, parent_reports):
    done = RunCode(textwrap.dedent(DROPS_BLOCKS.format(in_child=in_child)))
    assert "CHILD EXIT 0" in done.stdout, done.stdout + done.stderr
    assert ("LeakSanitizer" in done.stderr) == parent_reports, done.stderr
    assert (done.returncode != 0) == parent_reports, done.stdout + done.stderr
