"""A refused child-process start answers False and says why in one error line, never
with a host exception out of the call, and the child that never ran answers its join
False; each in a fresh interpreter under a time limit."""
import textwrap

import pytest

from scriptruns import RunScript

OPTIONS = "--log-level warning --fw-log-level warning --suppress-start-preamble --disable-log-highlighting"
PROLOGUE = f"""
import multiprocessing
from velmorfe import fwcontrol
from velmorfe.xprocess import XProcess

def work():
    return 7

def run(n):
    fwcontrol.StartVmoFW({OPTIONS!r})
    child = XProcess(work, alias="w_")
    print(f"RUN {{n}} START {{child.Start()}}", flush=True)
    print(f"RUN {{n}} CHILD JOINED {{child.Join(30.0)}}", flush=True)
    fwcontrol.StopVmoFW()
    print(f"RUN {{n}} JOINED {{fwcontrol.JoinVmoFW()}}", flush=True)
"""
# Under forkserver (and spawn) the child imports the main module: unguarded, it runs the
# application again and dies before it takes its target over.
UNGUARDED = PROLOGUE + """
multiprocessing.set_start_method("forkserver")
run(1)
"""
# Under spawn the target goes to the child pickled: a lambda cannot.
UNPICKLABLE = PROLOGUE.replace("XProcess(work,", "XProcess(lambda: 7,") + """
if __name__ == "__main__":
    multiprocessing.set_start_method("spawn")
    run(1)
"""
# The runtime refuses, when it is made, a target that is no function or bound method.
NOT_A_FUNCTION = PROLOGUE.replace("XProcess(work,", "XProcess(sum,") + """
if __name__ == "__main__":
    run(1)
"""
# The process manager of the first run does not come back in a second one.
SECOND_RUN = PROLOGUE + """
if __name__ == "__main__":
    run(1)
    run(2)
"""


@pytest.mark.parametrize("script, refused, why", [
    pytest.param(UNGUARDED, "RUN 1", ["the child process ended before it took its target over",
                                      "app.py has no 'if __name__ == \"__main__\":' guard"], id="unguarded-main-module"),
    pytest.param(UNPICKLABLE, "RUN 1", ["the host could not start the child process (PicklingError",
                                        "a function defined at a module's top level"], id="unpicklable-target"),
    pytest.param(NOT_A_FUNCTION, "RUN 1", ["its target <built-in function sum> is no function or bound method"],
                 id="not-a-function"),
    pytest.param(SECOND_RUN, "RUN 2", ["no process manager runs"], id="second-run"),
])
def test_a_refused_start_answers_false_with_one_reason(tmp_path, script, refused, why):
    app = tmp_path / "app.py"
    app.write_text(textwrap.dedent(script))
    done = RunScript(app)
    out = done.stdout + done.stderr
    assert done.returncode == 0, out
    assert f"{refused} START False" in done.stdout and f"{refused} JOINED True" in done.stdout, out
    assert f"{refused} CHILD JOINED False" in done.stdout, out  # it never ran: no end to wait for
    assert "RUN 1 START True" in done.stdout or refused == "RUN 1", out
    reports = [line for line in done.stdout.splitlines() if "XERR: XProcess " in line]
    assert len(reports) == 1 and all(text in reports[0] for text in why), out
    assert "ConnectionResetError: [Errno" not in done.stderr, out


@pytest.mark.parametrize("method, started, told", [
    pytest.param("forkserver", False, "has no 'if __name__ == \"__main__\":' guard", id="forkserver"),
    pytest.param("spawn", True, "-20247", id="spawn"),  # it ends, after its start, with an exit code of its own
])
def test_a_child_of_an_unguarded_main_module_ends_without_a_traceback(tmp_path, method, started, told):
    app = tmp_path / "app.py"
    # Forced: the child, running this line again, would otherwise fail on it, not on its start.
    app.write_text(textwrap.dedent(UNGUARDED.replace('("forkserver")', f"({method!r}, force=True)")))
    done = RunScript(app)
    out = done.stdout + done.stderr
    assert done.returncode == 0 and "RUN 1 JOINED True" in done.stdout, out
    assert f"RUN 1 START {started}" in done.stdout and told in done.stdout, out
    assert done.stderr == "", out  # the child's side: no host traceback of its refused start
