"""The join of the framework waits for tasks whose teardown is slow to end, with other
message-driven tasks that end at once beside them: each teardown ends before JoinVmoFW
returns, for tasks with and without a message queue. Each run in a fresh interpreter."""
import textwrap

import pytest

from scriptruns import RunCode

SLOW_TEARDOWN_S = 0.3     # longer than a step of the shutdown's wait for the ending tasks
JOIN_ORDER = """
import sys, time
from velmorrte.api import EExecutionCmdID
from velmorrte._zolng._rfwg.gbindae import _XMainTask, _XTask, _XTaskConfig
from velmorfe import fwcontrol

def Queued(alias):
    cfg = _XTaskConfig()
    cfg.aliasName = alias
    cfg.isExternalQueueEnabled = True
    cfg.isExternalQueueBlocking = True
    return cfg

class Idle(_XTask):
    def ProcessExternalMessage(self, xmsg_):
        return EExecutionCmdID.CONTINUE

class SlowEnd:
    def TearDownXTask(self):
        time.sleep({slow_s!r})
        print("TEARDOWN-END", flush=True)
        return EExecutionCmdID.CONTINUE

class SlowQueued(SlowEnd, Idle):
    def __init__(self, alias):
        cfg = Queued(alias)
        cfg.isTeardownPhaseEnabled = True
        super().__init__(cfg)

class SlowRunning(SlowEnd, _XTask):
    def __init__(self, alias):
        cfg = _XTaskConfig()
        cfg.aliasName = alias
        cfg.isTeardownPhaseEnabled = True
        super().__init__(cfg)

    def RunXTask(self):
        return EExecutionCmdID.CONTINUE

class Main(_XMainTask):
    def RunXTask(self, *args_):
        self.tasks = [Idle(Queued(f"idle{{i}}")) for i in range({before})]
        self.tasks += [{slow_kind}(f"slow{{i}}") for i in range({slow_count})]
        self.tasks += [Idle(Queued(f"late{{i}}")) for i in range({after})]
        for t in self.tasks:
            assert t.Start()
        return EExecutionCmdID.STOP

assert fwcontrol.StartVmoFW("--log-level warning --fw-log-level warning")
main = Main(); main.Start(); main.Join()
fwcontrol.StopVmoFW()
print("JOINED", fwcontrol.JoinVmoFW(), flush=True)
"""


def CheckJoinedAfterTeardowns(slow_kind, slow_count, slow_s, before=0, after=0):
    """Runs the program and checks that every slow teardown ended before the join
    answered, and that nothing was given up on or reported on the way."""
    done = RunCode(textwrap.dedent(JOIN_ORDER.format(slow_kind=slow_kind, slow_count=slow_count, slow_s=slow_s,
                                                     before=before, after=after)))
    out = done.stdout + done.stderr
    assert done.returncode == 0, out
    lines = [line for line in done.stdout.splitlines() if line.startswith(("TEARDOWN-END", "JOINED"))]
    assert lines == ["TEARDOWN-END"] * slow_count + ["JOINED True"], out
    # The shutdown's waits for the ending tasks saw the slow ones end: they gave up on none.
    assert [line for line in out.splitlines() if "WNG" in line and "MainThread" not in line] == [], out
    assert "[ERR]" not in out and "[FTL]" not in out, out


@pytest.mark.parametrize("before, after", [
    pytest.param(0, 0, id="alone"),
    pytest.param(20, 0, id="stopped-last"),   # the stop-all goes from the latest task down
    pytest.param(0, 20, id="stopped-first"),
])
def test_the_join_waits_for_a_slow_teardown(before, after):
    CheckJoinedAfterTeardowns("SlowQueued", 1, SLOW_TEARDOWN_S, before, after)


# A task without a queue is still in its teardown when the final stop joins it: the
# join waits for it there, however long the teardown takes within the stop's bound.
@pytest.mark.parametrize("slow_kind, slow_count, slow_s", [
    pytest.param("SlowRunning", 1, 0.5, id="without-queue-half-second"),
    pytest.param("SlowRunning", 1, 2.0, id="without-queue-two-seconds"),
    pytest.param("SlowRunning", 3, 1.0, id="three-without-queue"),
    pytest.param("SlowQueued", 1, 2.0, id="queued-two-seconds"),
])
def test_the_final_stop_waits_for_a_teardown_in_progress(slow_kind, slow_count, slow_s):
    CheckJoinedAfterTeardowns(slow_kind, slow_count, slow_s)
