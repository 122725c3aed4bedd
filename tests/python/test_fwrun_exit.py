"""An application that ends without stopping and joining its framework still exits:
each run in a fresh interpreter under a time limit, which only a hang reaches."""
import queue
import subprocess
import sys
import textwrap
import threading
import time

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


# A non-daemon worker thread joins a task without a limit after the main thread returned:
# only the framework's stop is sure to end that wait, so the exit stops the framework at
# once, whatever the tasks still do. A task that would end by itself, or end what the
# worker waits for, is stopped at its next check, and the wait ends.
WORKER_WAITS = """
import threading
from velmorrte.api import EExecutionCmdID
from velmorrte._zolng._rfwg.gbindae import _XTask, _XTaskConfig
from velmorfe import fwcontrol

class Counter(_XTask):
    def __init__(self):
        cfg = _XTaskConfig()
        cfg.runPhaseFrequencyMS = {cycle_ms}
        super().__init__(cfg)
        self.done = 0

    def RunXTask(self):
        self.done += 1
        return EExecutionCmdID.CONTINUE if self.done < {work} else EExecutionCmdID.STOP

class Inbox(_XTask):
    def __init__(self):
        cfg = _XTaskConfig()
        cfg.isExternalQueueEnabled = cfg.isExternalQueueBlocking = True
        super().__init__(cfg)
        self.done = 0

    def ProcessExternalMessage(self, xmsg_):
        self.done += 1
        return EExecutionCmdID.CONTINUE if self.done < {work} else EExecutionCmdID.STOP

class Feeder(Counter):
    def __init__(self, target_):
        super().__init__()
        self.target = target_

    def RunXTask(self):
        self.SendMessage(self.target, 2, 7, {{"n": self.done}})
        return super().RunXTask()

assert fwcontrol.StartVmoFW("--fw-log-level warning")
waiting = threading.Event()

def Worker():
    wait = {wait!r}
    task = Counter() if wait == "self-ending" else Inbox()
    assert task.Start()
    if wait == "fed":
        assert Feeder(task.taskUID).Start()
    waiting.set()
    joined = task.Join()
    print("WAIT ENDED", joined, task.done, flush=True)

threading.Thread(target=Worker).start()
assert waiting.wait(10)
print("RETURNING", flush=True)
"""
WORK = 20            # cycles or messages of a task that would end by itself
CYCLE_MS = 50        # 20 of them take a second, which the exit's stop does not wait for


@pytest.mark.parametrize("wait, most", [
    pytest.param("self-ending", WORK - 1, id="join-of-a-cyclic-task-that-would-end-by-itself"),
    pytest.param("fed", WORK - 1, id="join-of-an-inbox-a-cyclic-task-feeds"),
    pytest.param("unfed", 0, id="join-of-an-inbox-nobody-feeds"),
])
def test_the_exit_stops_the_framework_at_once_when_a_worker_waits_on_it_without_a_limit(wait, most):
    done_run = RunCode(textwrap.dedent(WORKER_WAITS.format(wait=wait, work=WORK, cycle_ms=CYCLE_MS)))
    out = done_run.stdout
    assert done_run.returncode == 0, out + done_run.stderr
    tail = out[out.index("RETURNING"):]
    ended = [line.split() for line in tail.splitlines() if line.startswith("WAIT ENDED")]
    assert len(ended) == 1 and ended[0][2] == "True" and int(ended[0][3]) <= most, out
    assert tail.index("without stopping and joining the framework") < tail.index("WAIT ENDED"), out
    assert "Lifecycle result: SUCCEEDED" in tail and "did not end within" not in tail, out


# The exit's own stop comes before the application's atexit handlers, which the host
# calls only once every thread it waits for has ended: a handler finds the framework
# stopped and joined, and answers as for a framework that no longer runs.
AT_EXIT = """
import atexit
from velmorrte.api import EExecutionCmdID
from velmorrte._zolng._rfwg.gbindae import _XTask, _XTaskConfig
from velmorfe import fwapi, fwcontrol
{cyclic}
def AtExit():
    print("HANDLER", fwcontrol.StopVmoFW(), fwcontrol.JoinVmoFW(), fwapi.IsLcFailureFree(), flush=True)

assert fwcontrol.StartVmoFW("--fw-log-level warning")
atexit.register(AtExit)
assert Cyclic().Start()
print("RETURNING", flush=True)
"""


def test_an_atexit_handler_finds_the_framework_stopped_and_its_result_kept():
    done = RunCode(textwrap.dedent(AT_EXIT.format(cyclic=CYCLIC)))
    out = done.stdout
    assert done.returncode == 0, out + done.stderr
    assert out.count("without stopping and joining the framework") == 1, out
    assert out.count("Lifecycle result: SUCCEEDED") == 1, out
    assert "HANDLER False False True" in out[out.index("Lifecycle result"):], out


# An exit that waits says so while it waits, into a pipe too, which would otherwise keep
# the line in the host's buffer for as long as the wait lasts.
SLEEPER = """
import threading, time
from velmorfe import fwcontrol

assert fwcontrol.StartVmoFW("--fw-log-level warning")
threading.Thread(target=time.sleep, args=({sleep},), name="sleeper").start()
"""
SLEEPER_S = 60       # far beyond the notice: the test ends the run once it has read it
NOTICE_WITHIN_S = 10  # the notice comes after 2 s of waiting


def PutLines(stream_, into_):
    for line in stream_:
        into_.put(line)


def test_the_exit_names_the_thread_it_waits_for_while_it_waits():
    proc = subprocess.Popen([sys.executable, "-c", textwrap.dedent(SLEEPER.format(sleep=SLEEPER_S))],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    lines = queue.Queue()
    threading.Thread(target=PutLines, args=(proc.stdout, lines), daemon=True).start()
    deadline = time.monotonic() + NOTICE_WITHIN_S
    try:
        seen = []
        while not any("waits for the application's threads" in line for line in seen):
            seen.append(lines.get(timeout=max(0.0, deadline - time.monotonic())))
    except queue.Empty:
        pytest.fail(f"no notice within {NOTICE_WITHIN_S} s: {seen}")
    finally:
        proc.kill()
        proc.wait()
    assert "(sleeper)" in seen[-1], seen
