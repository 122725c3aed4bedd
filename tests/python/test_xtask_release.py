"""A task that has ended lets go of its host thread once the application drops it: its
driver and its connection named each other, so neither was ever freed, and every task
started kept a host thread object and its unjoined thread's stack for the rest of the
process. A driver without a message queue goes with the next start after its end; a
message-driven task's with the task manager's clean-up, which runs periodically. Each
run in a fresh interpreter under a time limit (the framework's start is the process's)."""
import subprocess
import sys
import textwrap

import pytest

RUN_LIMIT_S = 90  # a run takes a few seconds; only a hang reaches it
TASKS = 30
# A driver is dropped by the next start after its end, and one more may be on its way out.
KEPT_AT_MOST = 2
# The task manager's periodic clean-up comes within a few seconds; meanwhile a start every
# tenth of a second purges the drivers that have ended.
CLEANUP_WAIT_S = 20

SCRIPT = """
import gc
import sys
import threading
import time
from velmorrte.api import EExecutionCmdID as X
from velmorrte._zolng._rfwg.gbindae import _XTask, _XTaskConfig
from velmorfe import fwcontrol

KIND, TASKS, KEPT_AT_MOST, WAIT_S = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])

class Once(_XTask):
    def RunXTask(self):
        return X.STOP

class Queued(_XTask):
    def __init__(self):
        cfg = _XTaskConfig()
        cfg.isExternalQueueEnabled = True
        cfg.runPhaseFrequencyMS = 20
        super().__init__(cfg)

    def RunXTask(self):
        return X.CONTINUE

    def ProcessExternalMessage(self, xmsg_):
        return X.CONTINUE

class Cycling(_XTask):
    def __init__(self):
        cfg = _XTaskConfig()
        cfg.runPhaseFrequencyMS = 1
        super().__init__(cfg)

    def RunXTask(self):
        return X.CONTINUE

def run_one():
    task = {"once": Once, "stopped": Cycling, "queued": Queued, "detached": Cycling}[KIND]()
    assert task.Start()
    if KIND == "detached":  # stopped by the detachment, which lets the task go at once
        task.DetachFromFW()
        assert not task.isAttachedToFW
        return
    if KIND != "once":
        assert task.Stop()
    assert task.Join(5000) and task.isDone

def ended_host_threads():
    gc.collect()
    return sum(1 for o in gc.get_objects() if isinstance(o, threading.Thread) and o.ident is not None and not o.is_alive())

assert fwcontrol.StartVmoFW("--log-level warning --fw-log-level warning")
before = ended_host_threads()
for _ in range(TASKS):
    run_one()
deadline = time.monotonic() + WAIT_S
while ended_host_threads() - before > KEPT_AT_MOST and time.monotonic() < deadline:
    settle = Once()  # a start purges the drivers that have ended since the last one
    assert settle.Start() and settle.Join(5000)
    del settle
    time.sleep(0.1)
print("KEPT", ended_host_threads() - before)
fwcontrol.StopVmoFW()
print("FWJOIN", fwcontrol.JoinVmoFW())
"""


@pytest.mark.parametrize("kind", [
    pytest.param("once", id="run-once"),
    pytest.param("stopped", id="cycling-stopped"),
    pytest.param("queued", id="message-driven-stopped"),
    pytest.param("detached", id="cycling-detached"),
])
def test_ended_task_lets_go_of_its_host_thread(kind):
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(SCRIPT), kind, str(TASKS), str(KEPT_AT_MOST),
                           str(CLEANUP_WAIT_S)], capture_output=True,
                          text=True, timeout=RUN_LIMIT_S)
    out = done.stdout
    assert done.returncode == 0, out + done.stderr
    lines = {line.split(" ", 1)[0]: line.split(" ", 1)[1] for line in out.splitlines() if line[:1].isupper() and " " in line}
    assert int(lines["KEPT"]) <= KEPT_AT_MOST, out
    assert lines["FWJOIN"] == "True", out
