"""The first framework run end to end, each in a fresh interpreter under a time limit:
the example with and without a failing worker, and a Ctrl-C during the join."""
import pathlib
import subprocess
import sys
import textwrap

import pytest

from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode

EXAMPLE = pathlib.Path(__file__).resolve().parents[2] / "examples" / "framework_run.py"
RUN_LIMIT_S = 60  # a run takes about a second; only a hang reaches it


def run(args, tmp_path):
    log = tmp_path / "run.log"
    result = subprocess.run([sys.executable, *args(log)], capture_output=True, text=True, timeout=RUN_LIMIT_S)
    return result, log


@pytest.mark.parametrize("extra, code, result", [
    pytest.param([], 0, "SUCCEEDED", id="free-of-failures"),
    pytest.param(["--fail"], 0, "FAILED", id="failing-worker"),  # 0: the run failed, as the option shows
])
def test_the_example_runs_and_ends(tmp_path, extra, code, result):
    done, log = run(lambda log: [str(EXAMPLE), str(log), *extra], tmp_path)
    out = done.stdout
    assert done.returncode == code, out + done.stderr
    assert "Framework start" not in out and out.count("Lifecycle result:") == 1, out  # no preamble: quiet
    assert f"Lifecycle result: {result}" in out
    assert "threads left" not in out, out
    if not extra:
        assert "ping sent 5, received 5" in out and "pong sent 5, received 5" in out
        assert "Log summary (fatal: 0, error: 0," in out, out  # no message meets a receiver not yet there
    text = log.read_text()
    assert "Log summary" in text and f"Lifecycle result: {result}" in text, text


# In terminal mode the join waits for a stop request; a Ctrl-C ends that wait instead.
INTERRUPTED_JOIN = """
import os, signal, sys, threading
from velmorrte.api import ERtePolicyID
from velmorrte._zoln._rfw.fwssys.assys.fwsscommon import _FwSSCommon
from velmorfe import fwapi, fwcontrol
fwapi.RtePolicyConfigure(ERtePolicyID.eEnableTerminalMode)
assert fwcontrol.StartVmoFW()
threading.Timer({delay}, os.kill, (os.getpid(), signal.SIGINT)).start()
print("JOINED", fwcontrol.JoinVmoFW())
print("BOOKED", _FwSSCommon._LastBookedKBI() is not None)
print("LEFT", [t.name for t in threading.enumerate() if t is not threading.main_thread()])
"""
INTERRUPT_DELAY_S = 0.3


def test_a_ctrl_c_during_the_join_is_booked_and_the_run_ends(tmp_path):
    script = textwrap.dedent(INTERRUPTED_JOIN.format(delay=INTERRUPT_DELAY_S))
    done, _ = run(lambda log: ["-c", script], tmp_path)
    out = done.stdout
    assert done.returncode == 0, out + done.stderr
    assert "JOINED True" in out and "BOOKED True" in out and "LEFT []" in out, out


# A task's error that goes on to its error handling is shown once, where it is logged,
# and the summary counts what was shown.
REPORTED_ERROR = """
import sys
sys.path.insert(0, {examples!r})
import framework_run as fr
from velmorfe import fwcontrol
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskdirector import _TaskDirector
from velmorrte._zoln._rfw.fwssys.fwcore.logging import logapi
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode

class Erring(fr.Worker):
    def _RunExecutable(self):
        logapi._LogErrorEC(_EFwErrorCode.UE_00002, {text!r})
        return False

assert fwcontrol.StartVmoFW(fr.START_OPTIONS)
uid = fr.start_worker(Erring("erring"))
_TaskDirector()._StartTask(uid)
_TaskDirector()._JoinTask(uid, timeout_=None)
fwcontrol.StopVmoFW()
print("JOINED", fwcontrol.JoinVmoFW())
"""
ERROR_TEXT = "erring: an error, as asked."


def test_a_task_error_is_printed_and_counted(tmp_path):
    script = textwrap.dedent(REPORTED_ERROR.format(examples=str(EXAMPLE.parent), text=ERROR_TEXT))
    done, _ = run(lambda log: ["-c", script], tmp_path)
    out = done.stdout
    assert done.returncode == 0, out + done.stderr
    assert out.count(f"[ERR:{_EFwErrorCode.UE_00002.toSInt}]") == 1 and out.count(ERROR_TEXT) == 1, out
    assert "error: 1," in out and "JOINED True" in out, out
