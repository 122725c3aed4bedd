"""What a started framework reports, each run in a fresh interpreter: refusals met on a
thread that runs no application task, a refused start, and a main task enclosing the
main thread."""
import textwrap

import pytest

from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode

from scriptruns import Results, RunCode

# Two refusals on the thread given by WHERE, after the start; each prints its code.
REFUSALS_WITHOUT_TASK = """
import threading
from velmorfe import fwapi, fwcontrol
from velmorfe.xprocess import XProcess

def refusals():
    XProcess(None)
    fwapi.JoinTasks(["x"])

assert fwcontrol.StartVmoFW("--fw-log-level warning")
if {where!r} == "plain-thread":
    t = threading.Thread(target=refusals)
    t.start()
    t.join()
else:
    refusals()
print("STOPPED", fwcontrol.StopVmoFW(), "JOINED", fwcontrol.JoinVmoFW(), flush=True)
"""


def Code(code):
    """A code as a log line shows it."""
    return f"({code.toSInt})"


@pytest.mark.parametrize("where", [
    pytest.param("main-thread", id="main-thread-without-main-task"),
    pytest.param("plain-thread", id="plain-thread"),
])
def test_refusals_on_a_thread_without_task_reach_the_log(where):
    done = RunCode(textwrap.dedent(REFUSALS_WITHOUT_TASK.format(where=where)))
    out = done.stdout
    assert done.returncode == 0, out + done.stderr
    assert "STOPPED True JOINED True" in out, out
    assert Code(_EFwErrorCode.UE_00034) in out and "Not a valid callback" in out, out
    assert Code(_EFwErrorCode.UE_00242) in out and "Cannot join tasks" in out, out
    assert "error: 2," in out, out  # the summary counts them


# Start options of kinds a start does not take (name of the kind, the value's source),
# each given to one start in turn; a start with good options follows.
WRONG_OPTION_KINDS = [("int", "123"), ("bytes", "b'--fw-log-level warning'"), ("dict", "{}"), ("object", "object()"),
                      ("tuple", "('--fw-log-level', 'warning')")]


@pytest.fixture(scope="module")
def wrong_kind_starts():
    code = "from velmorfe import fwcontrol\n" + "".join(
        f"print('started-{name}:', fwcontrol.StartVmoFW({value}), flush=True)\n" for name, value in WRONG_OPTION_KINDS)
    code += "print('then-started:', fwcontrol.StartVmoFW('--fw-log-level warning'), flush=True)\n"
    code += "print('joined:', fwcontrol.StopVmoFW() and fwcontrol.JoinVmoFW(), flush=True)\n"
    return Results(RunCode(code))


@pytest.mark.parametrize("kind", [pytest.param(name, id=name) for name, _ in WRONG_OPTION_KINDS])
def test_a_start_with_options_of_a_wrong_kind_says_why_it_is_refused(wrong_kind_starts, kind):
    res = wrong_kind_starts
    out = res["output"]
    assert res[f"started-{kind}"] is False, out
    assert f"{Code(_EFwErrorCode.UE_00188)}: The start options must be a list of strings, not an object of type {kind}." \
        in out, out


def test_a_refused_kind_of_options_is_the_one_report_and_leaves_no_failed_lifecycle(wrong_kind_starts):
    res = wrong_kind_starts
    out = res["output"]
    assert out.count(Code(_EFwErrorCode.UE_00188)) == len(WRONG_OPTION_KINDS), out
    assert f"error code {_EFwErrorCode.VFE_00361.toSInt}." not in out and Code(_EFwErrorCode.UE_00162) not in out, out
    assert res["then-started"] is True and res["joined"] is True, out


MAIN_TASK_ON_MAIN_THREAD = """
import threading
from velmorrte.api import EExecutionCmdID
from velmorrte._zolng._rfwg.gbindae import _XMainTask
from velmorfe import fwcontrol

class Main(_XMainTask):
    def RunXTask(self):
        print("NAMES", threading.current_thread().name, self.ToString().split("[")[0], flush=True)
        return EExecutionCmdID.STOP

assert fwcontrol.StartVmoFW("--fw-log-level warning")
Main().Start()
print("JOINED", fwcontrol.StopVmoFW() and fwcontrol.JoinVmoFW(), flush=True)
"""


def test_a_main_task_names_itself_and_says_the_thread_keeps_its_name():
    done = RunCode(MAIN_TASK_ON_MAIN_THREAD)
    out = done.stdout
    assert "JOINED True" in out, out + done.stderr
    names = next(line.split()[1:] for line in out.splitlines() if line.startswith("NAMES"))
    assert names[0] == "MainThread" and names[1] != "MainThread", out
    warning = next(line for line in out.splitlines() if "'MainThread'" in line)
    assert "task name 'MainThread' is replaced" in warning and "thread keeps its own name" in warning, out
