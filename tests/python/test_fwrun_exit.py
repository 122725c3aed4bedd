"""An application that ends without stopping and joining its framework still exits:
each run in a fresh interpreter under a time limit, which only a hang reaches."""
import textwrap

import pytest

from scriptruns import RunCode

# A cyclic task keeps the framework busy.
CYCLIC = """
class Cyclic(_XTask):
    def __init__(self):
        cfg = _XTaskConfig()
        cfg.runPhaseFrequencyMS = 20
        super().__init__(cfg)

    def RunXTask(self):
        return EExecutionCmdID.CONTINUE
"""

# The application's end is given by END.
LEFT_RUNNING = """
import threading
from velmorrte.api import EExecutionCmdID
from velmorrte._zolng._rfwg.gbindae import _XMainTask, _XTask, _XTaskConfig
from velmorfe import fwcontrol
{cyclic}
class Main(_XMainTask):
    def RunXTask(self):
        Cyclic().Start()
        return EExecutionCmdID.STOP

assert fwcontrol.StartVmoFW("--fw-log-level warning")
end = {end!r}
if end == "main-task":
    Main().Start()
else:
    assert Cyclic().Start()
if end == "stop-without-join":
    assert fwcontrol.StopVmoFW()
print("RETURNING", flush=True)
if end == "uncaught-exception":
    raise RuntimeError("the application fails")
"""


@pytest.mark.parametrize("end, code", [
    pytest.param("return", 0, id="return"),
    pytest.param("uncaught-exception", 1, id="uncaught-exception"),
    pytest.param("stop-without-join", 0, id="stop-without-join"),
    pytest.param("main-task", 0, id="main-task-on-main-thread"),
])
def test_the_interpreter_exits_after_stopping_and_joining_the_framework(end, code):
    done = RunCode(textwrap.dedent(LEFT_RUNNING.format(end=end, cyclic=CYCLIC)))
    out = done.stdout
    assert done.returncode == code, out + done.stderr
    tail = out[out.index("RETURNING"):]
    assert "without stopping and joining the framework" in tail, out
    assert "Lifecycle result: SUCCEEDED" in tail, out
    assert "did not end within" not in tail, out


# A child forked while the framework runs inherits the exit hook with the framework's
# state, but none of its threads. It ends in well under a second; a hook that acted
# there would hold it for the whole join bound of 30 s.
CHILD_EXIT_S = 15
FORKED_CHILD = """
import multiprocessing
from velmorfe import fwcontrol

assert fwcontrol.StartVmoFW("--fw-log-level warning")
child = multiprocessing.get_context("fork").Process(target=print, args=("CHILD RAN",))
child.start()
child.join({bound})
print("CHILD EXIT", child.exitcode, flush=True)
if child.exitcode is None:
    child.kill()
print("RETURNING", flush=True)
"""


def test_a_forked_child_exits_at_once_and_leaves_the_framework_to_its_parent():
    done = RunCode(textwrap.dedent(FORKED_CHILD.format(bound=CHILD_EXIT_S)))
    out = done.stdout
    assert done.returncode == 0, out + done.stderr
    assert "CHILD RAN" in out and "CHILD EXIT 0" in out, out
    tail = out[out.index("RETURNING"):]
    assert out.count("without stopping and joining the framework") == 1, out  # the parent's own, at its exit
    assert "without stopping and joining the framework" in tail and "Lifecycle result: SUCCEEDED" in tail, out


# A child made with os.fork() that ends by a normal interpreter exit holds copies of the
# framework's objects it can never release: it ends quietly. The parent's own exit, and a
# child forked before any framework ran, keep the binding layer's leak report.
OS_FORKED_CHILD = """
import os, sys
from velmorrte.api import EExecutionCmdID
from velmorrte._zolng._rfwg.gbindae import _XTask, _XTaskConfig
from velmorfe import fwcontrol
{cyclic}
assert fwcontrol.StartVmoFW("--fw-log-level warning")
task = Cyclic()
if {running!r}:
    assert task.Start()
pid = os.fork()
if pid == 0:
    print("CHILD ENDS", flush=True)
    sys.exit(0)
_, status = os.waitpid(pid, 0)
print("CHILD EXIT", os.waitstatus_to_exitcode(status), flush=True)
if {running!r}:
    assert task.Stop() and task.Join(20000)
assert fwcontrol.StopVmoFW() and fwcontrol.JoinVmoFW()
print("RETURNING", flush=True)
"""


@pytest.mark.parametrize("running", [
    pytest.param(False, id="idle-task"),
    pytest.param(True, id="running-task"),
])
def test_a_child_forked_from_a_running_framework_exits_without_a_leak_report(running):
    done = RunCode(textwrap.dedent(OS_FORKED_CHILD.format(running=running, cyclic=CYCLIC)))
    assert done.returncode == 0, done.stdout + done.stderr
    assert "CHILD ENDS" in done.stdout and "CHILD EXIT 0" in done.stdout, done.stdout
    assert "leaked" not in done.stderr, done.stderr


# The application ends the framework itself, from a non-daemon worker thread, after its
# main thread returned: the exit hook leaves the framework to it.
WORKER_ENDS_IT = """
import threading, time
from velmorfe import fwcontrol

assert fwcontrol.StartVmoFW("--fw-log-level warning")

def Worker():
    time.sleep({delay})
    print("STOPPED", fwcontrol.StopVmoFW(), flush=True)
    print("JOINED", fwcontrol.JoinVmoFW(), flush=True)

threading.Thread(target=Worker).start()
print("RETURNING", flush=True)
"""
WORKER_DELAY_S = 0.3      # the main thread has returned by then


def test_a_worker_that_stops_and_joins_after_main_returned_gets_true_and_no_warning():
    done = RunCode(textwrap.dedent(WORKER_ENDS_IT.format(delay=WORKER_DELAY_S)))
    out = done.stdout + done.stderr
    assert done.returncode == 0, out
    assert "STOPPED True" in done.stdout and "JOINED True" in done.stdout, out
    assert "without stopping and joining the framework" not in out, out
    assert "-20209" not in out, out


# A non-daemon worker thread waits inside the framework after the main thread returned:
# in the join of a cyclic task, or in a synchronous queued task that it runs, which waits
# between its cycles for messages. Only the framework's stop ends that wait: the exit
# stops the framework, and the wait ends.
WORKER_WAITS = """
import threading
from velmorrte.api import EExecutionCmdID
from velmorrte._zolng._rfwg.gbindae import _XTask, _XTaskConfig
from velmorfe import fwcontrol
{cyclic}
class Listener(_XTask):
    def __init__(self):
        cfg = _XTaskConfig()
        cfg.isSyncTask, cfg.isExternalQueueEnabled, cfg.runPhaseFrequencyMS = True, True, 20
        super().__init__(cfg)

    def RunXTask(self):
        return EExecutionCmdID.CONTINUE

    def ProcessExternalMessage(self, xmsg_):
        return EExecutionCmdID.CONTINUE

assert fwcontrol.StartVmoFW("--fw-log-level warning")
waiting = threading.Event()

def Worker():
    if {wait!r} == "task-join":
        task = Cyclic()
        assert task.Start()
        waiting.set()
        task.Join()
    else:
        listener = Listener()
        threading.Timer(0.1, waiting.set).start()
        listener.Start()
    print("WAIT ENDED", flush=True)

threading.Thread(target=Worker).start()
assert waiting.wait(10)
print("RETURNING", flush=True)
"""


@pytest.mark.parametrize("wait", [
    pytest.param("task-join", id="join-of-a-cyclic-task"),
    pytest.param("message", id="synchronous-task-waiting-for-messages"),
])
def test_a_worker_waiting_on_the_framework_ends_as_the_framework_is_stopped_at_exit(wait):
    done = RunCode(textwrap.dedent(WORKER_WAITS.format(wait=wait, cyclic=CYCLIC)))
    out = done.stdout
    assert done.returncode == 0, out + done.stderr
    tail = out[out.index("RETURNING"):]
    assert "without stopping and joining the framework" in tail, out
    assert "WAIT ENDED" in tail and "Lifecycle result: SUCCEEDED" in tail, out
    assert "did not end within" not in tail, out
