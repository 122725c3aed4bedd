"""What needs an interpreter process of its own: a process agent requested before the
framework's start froze the runtime configuration, one without a process manager
injected into the link class, children with exception tracking off, and an agent in a
started framework."""
import pathlib
import subprocess
import sys

CHILDREN_TIMEOUT_S = 120  # three children on a loaded machine

AGENT_HEAD = """
import sys
sys.path.insert(0, {tests!r})
import xproctargets as tg
from velmorrte._zoln._rfw.fwssys.fwmp.api.xprocbroker import _XProcessAgent

def neutral(agent):
    assert (agent._isAttachedToFW, agent._isStarted, agent._isTerminated) == (False, False, False)
    assert (agent._isRunning, agent._isDone, agent._isFailed, agent._isTerminatedByCmd) == (False,) * 4
    assert (agent._xprocessPID, agent._xprocessName, agent._xprocessAliasName) == (None,) * 3
    assert (agent._xprocessExitCode, agent._xprocessExitCodeAsStr, agent._xprocessSuppliedData) == (None,) * 3
    assert str(agent) == "XProcessAgent[uid=-, alias=-, name=-, pid=-, exitCode=-, state=-]"
    assert agent._Start() is False and agent._Join(0) is False and agent._Terminate() is False
"""
NOT_FROZEN = "The runtime configuration is not frozen yet; the child process is not created."


def test_agent_before_the_framework_start_warns_once_and_stays_invalid(run_fresh):
    out = run_fresh(AGENT_HEAD.format(tests=str(pathlib.Path(__file__).parent)) + """
agent = _XProcessAgent(tg.value)
neutral(agent)
assert agent._bCleanedUp is False
""").stdout
    assert out.count(NOT_FROZEN) == 1 and "WNG" in out


def test_agent_without_a_process_manager_stays_invalid_silently(run_fresh):
    out = run_fresh(AGENT_HEAD.format(tests=str(pathlib.Path(__file__).parent)) + """
from velmorrte._zolna._rfwa.fwrtesetup import _FwRteSetup
_FwRteSetup._GetInstance(bFreeze_=True)
agent = _XProcessAgent(tg.value, aliasn_="a b")
neutral(agent)
assert agent._bCleanedUp is False
""").stdout
    assert out == ""


TRACKING_OFF = """
import multiprocessing, os, sys
sys.path.insert(0, {tests!r})
import xproctargets as tg
from velmorfe.xprocess import SetUpStandInProcessSupport
from velmorrte._zoln._rfw.fwssys.fwmp.api.xprocbroker import _XProcessAgent

def ended(target, *args):
    agent = _XProcessAgent(target)
    assert agent._Start(*args) and agent._Join(30.0)
    return (agent._isDone, agent._isFailed, agent._xprocessExitCode, agent._xprocessSuppliedData,
            agent._xprocessException)

if __name__ == "__main__":
    multiprocessing.set_start_method("forkserver")
    SetUpStandInProcessSupport(bXcpTracking=False)
    assert ended(tg.value, 2) == (True, False, 0, b"xx", None)
    assert ended(tg.fail) == (False, True, 55, None, None)
    assert ended(tg.leave, 7) == (False, True, 7, None, None)
    assert not [n for n in os.listdir("/dev/shm") if n.startswith(f"zolnt_{{os.getpid()}}_")]
"""


def test_children_with_exception_tracking_off_report_no_exception(tmp_path):
    script = tmp_path / "tracking_off.py"
    script.write_text(TRACKING_OFF.format(tests=str(pathlib.Path(__file__).parent)))
    done = subprocess.run([sys.executable, str(script)], capture_output=True, text=True, timeout=CHILDREN_TIMEOUT_S)
    assert done.returncode == 0, done.stderr


# The process manager of a started framework carries the lifecycle's own delegate, which
# has no Python face; a link registering with it once got none and every agent stayed
# invalid.
STARTED_FRAMEWORK = """
import multiprocessing, sys
sys.path.insert(0, {tests!r})
import xproctargets as tg
from velmorfe import fwapi

if __name__ == "__main__":
    multiprocessing.set_start_method("forkserver")
    assert fwapi.StartVmoFW()
    agent = fwapi.CreatePA(tg.value)
    assert agent._xprocessAliasName is not None, str(agent)
    assert agent._Start(2) and agent._Join(30.0)
    assert (agent._isDone, agent._xprocessSuppliedData) == (True, b"xx")
    assert fwapi.StopVmoFW() and fwapi.JoinVmoFW()
"""


def test_agent_in_a_started_framework_is_valid_and_runs_its_child(tmp_path):
    script = tmp_path / "started.py"
    script.write_text(STARTED_FRAMEWORK.format(tests=str(pathlib.Path(__file__).parent)))
    done = subprocess.run([sys.executable, str(script)], capture_output=True, text=True, timeout=CHILDREN_TIMEOUT_S)
    assert done.returncode == 0, done.stdout + done.stderr
