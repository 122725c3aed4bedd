"""A task that has ended lets go of its host thread once the application drops it: its
driver and its connection named each other, so neither was ever freed, and every task
started kept a host thread object and its unjoined thread's stack for the rest of the
process. A driver without a message queue goes with the next start after its end; a
message-driven task's with the task manager's clean-up, which runs periodically. Each
run in a fresh interpreter under a time limit (the framework's start is the process's).

A message-driven task that has exchanged messages is also let go of as a whole once it
has ended and the application drops it: parts of its runnable named the runnable out of
the collector's sight, so the runnable, its connection, queues and profile stayed for
ever (about 10 KB a task)."""
import pathlib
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
kept = ended_host_threads() - before
while kept > KEPT_AT_MOST and time.monotonic() < deadline:
    settle = Once()  # a start purges the drivers that have ended since the last one
    assert settle.Start() and settle.Join(5000)
    del settle
    time.sleep(0.1)
    kept = ended_host_threads() - before
# The count the wait ended on: a settling task's thread still leaving at that moment
# would be counted by a later look without being kept.
print("KEPT", kept)
fwcontrol.StopVmoFW()
print("FWJOIN", fwcontrol.JoinVmoFW())
"""


def run_script(script_, *args_):
    """Runs script_ in a fresh interpreter in the tests' directory, whose helpers it may
    import; its keyed lines ("KEY value"), once the framework it started was stopped and
    joined."""
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(script_), *map(str, args_)], capture_output=True,
                          text=True, timeout=RUN_LIMIT_S, cwd=pathlib.Path(__file__).parent)
    assert done.returncode == 0, done.stdout + done.stderr
    lines = {line.split(" ", 1)[0]: line.split(" ", 1)[1] for line in done.stdout.splitlines()
             if line[:1].isupper() and " " in line}
    assert lines["FWJOIN"] == "True", done.stdout
    return lines


@pytest.mark.parametrize("kind", [
    pytest.param("once", id="run-once"),
    pytest.param("stopped", id="cycling-stopped"),
    pytest.param("queued", id="message-driven-stopped"),
    pytest.param("detached", id="cycling-detached"),
])
def test_ended_task_lets_go_of_its_host_thread(kind):
    lines = run_script(SCRIPT, kind, TASKS, KEPT_AT_MOST, CLEANUP_WAIT_S)
    assert int(lines["KEPT"]) <= KEPT_AT_MOST, lines


# The pairs measured come after as many to warm up: by then the allocator's and the host
# threads' caches have grown to what they keep, and only what the tasks keep still grows.
PAIRS = 600
WARM_UP_PAIRS = 300
# Measured over the pairs measured (2 x PAIRS tasks): at most 2.4 MiB of growth, against
# 11 MiB while every task kept its runnable and connection.
RSS_GROWTH_LIMIT_KB = 5 * 1024

MESSAGE_SCRIPT = """
import gc
import sys
import time
import weakref
from velmorrte.api import EExecutionCmdID as X
from velmorrte._zolng._rfwg.gbindae import _XTask, _XTaskConfig
from velmorrte._zoln._rfw.fwssys.fwmt.utask.apptaskconn import _AppTaskConn
from velmorrte._zoln._rfw.fwssys.fwmt.utask.apptaskrbl import _AppTaskRbl
from velmorfe import fwcontrol
from heldmemory import HeldKB

PAIRS, WARM_UP, WAIT_S = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
ASK, ANSWER, CLUSTER = 2, 3, 2

def MessageDriven(bSetUp):
    cfg = _XTaskConfig()
    cfg.isSetupPhaseEnabled = bSetUp
    cfg.isExternalQueueEnabled = True
    cfg.isExternalQueueBlocking = True
    cfg.runPhaseFrequencyMS = 20
    return cfg

class Answering(_XTask):
    def __init__(self):
        super().__init__(MessageDriven(False))

    def ProcessExternalMessage(self, xmsg_):
        n = xmsg_.msgPayload.GetParameter("n")
        return X.STOP if self.SendMessage(xmsg_.msgHeader.msgSender, ANSWER, CLUSTER, {"n": n + 1}) else X.ABORT

class Asking(_XTask):
    def __init__(self, peer):
        super().__init__(MessageDriven(True))
        self.peer, self.answer = peer, None

    def SetUpXTask(self, *args_):
        return X.CONTINUE if self.SendMessage(self.peer, ASK, CLUSTER, {"n": 1}) else X.ABORT

    def ProcessExternalMessage(self, xmsg_):
        self.answer = xmsg_.msgPayload.GetParameter("n")
        return X.STOP

def run_pair():
    answering = Answering()
    assert answering.Start()
    asking = Asking(answering.taskUID)
    assert asking.Start()
    assert asking.Join(5000) and answering.Join(5000)
    assert asking.isDone and answering.isDone and asking.answer == 2
    return weakref.ref(asking), weakref.ref(answering)

def kept_parts():
    gc.collect()
    return sum(1 for o in gc.get_objects() if isinstance(o, (_AppTaskRbl, _AppTaskConn)))

def settle(tasks_):
    # The lifecycle monitor releases a finished task's driver some passes after its end.
    deadline = time.monotonic() + WAIT_S
    while kept_parts() > 0 and time.monotonic() < deadline:
        time.sleep(0.1)
    return sum(1 for ref in tasks_ if ref() is not None)

assert fwcontrol.StartVmoFW("--log-level warning --fw-log-level warning")
settle([ref for _ in range(WARM_UP) for ref in run_pair()])
before = HeldKB()
tasks = [ref for _ in range(PAIRS) for ref in run_pair()]
print("TASKS", settle(tasks))
print("PARTS", kept_parts())
print("GROWTH", HeldKB() - before)
fwcontrol.StopVmoFW()
print("FWJOIN", fwcontrol.JoinVmoFW())
"""


@pytest.fixture(scope="module")
def message_pairs():
    """Keyed lines of one run: pairs of message-driven tasks, one asking, one answering."""
    return run_script(MESSAGE_SCRIPT, PAIRS, WARM_UP_PAIRS, CLEANUP_WAIT_S)


def test_ended_message_driven_tasks_are_collected(message_pairs):
    assert int(message_pairs["TASKS"]) == 0, message_pairs
    assert int(message_pairs["PARTS"]) == 0, message_pairs  # runnables and connections


def test_message_driven_tasks_keep_rss_flat(message_pairs):
    assert int(message_pairs["GROWTH"]) <= RSS_GROWTH_LIMIT_KB, message_pairs
