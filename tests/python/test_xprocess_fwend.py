"""Children at the framework's end, each case in an interpreter of its own: a child still
running is terminated and its agent answers that end, one that ended keeps its result,
one never started is detached, and the interpreter exits at once, after a failed
lifecycle too; the process manager ends them whether its tear-down or its clean-up
finds them, and a child whose state the lifecycle no longer lets it read is not taken
for ended."""
import ast
import os
import pathlib
import signal
import subprocess
import sys

import pytest

TESTS = str(pathlib.Path(__file__).parent)
# A child left running kept the interpreter's exit waiting for an hour: well within
# this, even on a loaded machine, the run must be over.
PROMPT_EXIT_S = 60.0

STARTED_FRAMEWORK = """
import multiprocessing, sys
sys.path.insert(0, {tests!r})
import xproctargets as tg
from velmorfe import fwapi
from velmorfe.xprocess import XProcess

def end(p):
    return p.endState.name if p.endState is not None else None, p.exitCode, p.suppliedData

if __name__ == "__main__":
    multiprocessing.set_start_method({method!r})
    assert fwapi.StartVmoFW()
    running, ended, unstarted = XProcess(tg.hang), XProcess(tg.value, alias="ended_"), XProcess(tg.value)
    got = (running.Start(), ended.Start(3), ended.Join(30.0))
    assert got == (True, True, True), (got, str(ended._agent))
    assert fwapi.StopVmoFW() and fwapi.JoinVmoFW()
    print("RESULT", [end(running), end(ended), end(unstarted)], flush=True)
"""


def run_script(tmp_path, text):
    """Runs text as a script, in a session of its own: a run that does not end in time is
    killed with every child it left, and fails the test."""
    script = tmp_path / "fwend.py"
    script.write_text(text)
    with subprocess.Popen([sys.executable, str(script)], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          start_new_session=True) as proc:
        try:
            out, err = proc.communicate(timeout=PROMPT_EXIT_S)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            out, err = proc.communicate()
            pytest.fail(f"the interpreter did not exit within {PROMPT_EXIT_S} s:\n{out}{err}")
    assert proc.returncode == 0, out + err
    assert "resource_tracker" not in err and "Exception in thread" not in err
    assert not [n for n in os.listdir("/dev/shm") if n.startswith(f"zolnt_{proc.pid}_")]
    return ast.literal_eval(next(line for line in out.splitlines() if line.startswith("RESULT"))[len("RESULT "):])


@pytest.mark.parametrize("method", ["forkserver", "spawn", "fork"])
def test_children_left_at_the_framework_end_end_with_it(tmp_path, method):
    got = run_script(tmp_path, STARTED_FRAMEWORK.format(tests=TESTS, method=method))
    assert got == [("ePTermByCmd", -15, None), ("ePDone", 0, b"xxx"), (None, 51, None)]


# A task fails while a child runs: the failed lifecycle ceases its services, which skips
# the process manager's tear-down.
FAILED_FRAMEWORK = """
import multiprocessing, sys
sys.path.insert(0, {tests!r})
import xproctargets as tg
from velmorrte._zolng._rfwg.gbindae import _XTask, _XTaskConfig
from velmorfe import fwapi
from velmorfe.xprocess import XProcess

class Raising(_XTask):
    def __init__(self):
        super().__init__(_XTaskConfig())

    def RunXTask(self, *args_):
        raise RuntimeError("RunXTask fails on purpose")

def end(p):
    return p.endState.name if p.endState is not None else None, p.exitCode, p.isTerminated

if __name__ == "__main__":
    multiprocessing.set_start_method({method!r})
    assert fwapi.StartVmoFW("--log-level fatal --fw-log-level fatal")
    running = XProcess(tg.hang)
    assert running.Start()
    task = Raising()
    assert task.Start() and task.Join(30000)
    # Ended by now or not, the agent claims an end only with its exit code.
    during = running.isTerminated == (running.exitCode is not None)
    fwapi.StopVmoFW()
    joined = fwapi.JoinVmoFW()
    print("RESULT", [during, joined, end(running)], flush=True)
"""


@pytest.mark.parametrize("method", ["forkserver", "spawn", "fork"])
def test_a_child_running_when_the_lifecycle_fails_ends_with_the_framework(tmp_path, method):
    got = run_script(tmp_path, FAILED_FRAMEWORK.format(tests=TESTS, method=method))
    assert got == [True, False, ("ePTermByCmd", -15, True)]


# The stand-in process manager reaches its end one way or the other: its tear-down, or
# its clean-up where a failed shutdown skipped the tear-down. Once the lifecycle has left
# its normal mode a link answers no state: the running child is then not taken for
# ended, and a cycle keeps it for the end.
PROCESS_MANAGER_END = """
import multiprocessing, sys
sys.path.insert(0, {tests!r})
import xproctargets as tg
from velmorfe.xprocess import SetUpStandInProcessSupport, XProcess, _NormalDelegate

def end(p):
    return p.endState.name if p.endState is not None else None, p.exitCode

if __name__ == "__main__":
    multiprocessing.set_start_method("forkserver")
    pm = SetUpStandInProcessSupport()
    running, unstarted = XProcess(tg.hang), XProcess(tg.value)
    assert running.Start()
    if {outside_normal!r}:
        _NormalDelegate._PxyIsLcDelegateModeNormal = lambda self: False
        assert not running.isTerminated and running.exitCode is None
        assert pm._RunExecutable() is True
        assert not running.isTerminated
    if {end_by!r} == "clean-up":
        pm.CleanUp()
    else:
        assert pm._TearDownExecutable() is True
    print("RESULT", [end(running), end(unstarted), running.isTerminated], flush=True)
"""


@pytest.mark.parametrize("outside_normal", [pytest.param(False, id="normal-mode"),
                                            pytest.param(True, id="outside-normal-mode")])
@pytest.mark.parametrize("end_by", ["tear-down", "clean-up"])
def test_process_manager_ends_the_children_it_lets_go(tmp_path, end_by, outside_normal):
    got = run_script(tmp_path, PROCESS_MANAGER_END.format(tests=TESTS, end_by=end_by, outside_normal=outside_normal))
    assert got == [("ePTermByCmd", -15), (None, 51), True]


# Many children at one stop, running and never started: the stop signals every running
# child before it waits, so they end together, and one never started costs no wait.
MANY_AT_THE_STOP = """
import multiprocessing, sys, time
sys.path.insert(0, {tests!r})
import xproctargets as tg
from velmorfe import fwapi
from velmorfe.xprocess import XProcess

if __name__ == "__main__":
    multiprocessing.set_start_method("forkserver")
    assert fwapi.StartVmoFW()
    running = [XProcess(tg.hang) for _ in range({running})]
    assert all(p.Start() for p in running)
    unstarted = [XProcess(tg.value) for _ in range({unstarted})]
    began = time.monotonic()
    ok = fwapi.StopVmoFW() and fwapi.JoinVmoFW()
    took = time.monotonic() - began
    ends = sorted({{(p.endState.name if p.endState else None, p.exitCode) for p in running}})
    print("RESULT", [ok, took, ends, {{p.exitCode for p in unstarted}}], flush=True)
"""
MANY_RUNNING = 40
MANY_UNSTARTED = 100
# One child's close wait (0.3 s) and the stop's own steps, with room for a loaded
# machine; one child after another took 0.33 s each.
MANY_STOP_LIMIT_S = 3.0


def test_children_at_the_stop_end_together(tmp_path):
    ok, took, ends, unstarted = run_script(
        tmp_path, MANY_AT_THE_STOP.format(tests=TESTS, running=MANY_RUNNING, unstarted=MANY_UNSTARTED))
    assert ok is True and ends == [("ePTermByCmd", -15)] and unstarted == {51}
    assert took < MANY_STOP_LIMIT_S
