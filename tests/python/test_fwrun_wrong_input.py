"""What an application gets back, and what the log says, for reads and arguments that
have nothing wrong with the framework behind them: each run in a fresh interpreter."""
import textwrap

import pytest

from scriptruns import RunCode, Results

OPTIONS = "--log-level warning --fw-log-level warning --suppress-start-preamble --disable-log-highlighting --disable-log-callstack"

PROLOGUE = f"""
import time
from velmorrte.api import EExecutionCmdID
from velmorrte._zolng._rfwg.gbindae import _XTask, _XTaskConfig
from velmorfe import fwcontrol
from velmorfe.rctask import RCTask

class Cyclic(_XTask):
    def __init__(self, fail=False):
        cfg = _XTaskConfig()
        cfg.runPhaseFrequencyMS = 10
        super().__init__(cfg)
        self.fail = fail

    def RunXTask(self):
        if self.fail:
            raise ValueError("on purpose")
        return EExecutionCmdID.CONTINUE

class Inbox(_XTask):
    def __init__(self):
        cfg = _XTaskConfig()
        cfg.isExternalQueueEnabled = cfg.isExternalQueueBlocking = True
        super().__init__(cfg)

    def ProcessExternalMessage(self, xmsg_):
        return EExecutionCmdID.CONTINUE

assert fwcontrol.StartVmoFW({OPTIONS!r})
"""

EPILOGUE = """
fwcontrol.StopVmoFW()
print("joined:", fwcontrol.JoinVmoFW(), flush=True)
"""


def Run(body):
    done = RunCode(PROLOGUE + textwrap.dedent(body) + EPILOGUE)
    assert done.returncode == 0, done.stdout + done.stderr
    return Results(done)


def Summary(out):
    """The counts of the run's log summary: fatal, error, warning, info."""
    line = next(line for line in out.splitlines() if line.startswith("Log summary ("))
    return tuple(int(part.split(": ")[1]) for part in line[len("Log summary ("):-1].split(", "))


# ---- Reading the current error of a task that has no framework task behind it.

def test_error_reads_of_tasks_without_a_framework_task_answer_quietly():
    res = Run("""
        idle = Cyclic()
        print("never-started:", (idle.currentError, idle.isErrorFree, idle.isFatalErrorFree), flush=True)
        failing = Cyclic(fail=True)
        failing.Start()
        failing.Join(10000)
        late = Cyclic()
        print("late-start:", late.Start(), flush=True)  # refused: the lifecycle has failed
        print("after-refusal:", [(t.currentError, t.isErrorFree) for t in (late, idle) for _ in range(12)][0], flush=True)
    """)
    out = res["output"]
    assert res["never-started"] == (None, True, True), out
    assert res["late-start"] is False and res["after-refusal"][0] is None, out
    assert "-6036" not in out and "Internal check failed" not in out, out
    assert Summary(out)[0] == 1, out  # the failing task's own fatal entry only
