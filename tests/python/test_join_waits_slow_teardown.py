"""The join of the framework waits for a message-driven task whose teardown is slow to
end, with other message-driven tasks that end at once beside it: the teardown ends
before JoinVmoFW returns. Each run in a fresh interpreter."""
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

class Slow(Idle):
    def __init__(self):
        cfg = Queued("slow")
        cfg.isTeardownPhaseEnabled = True
        super().__init__(cfg)

    def TearDownXTask(self):
        time.sleep({slow_s!r})
        print("TEARDOWN-END", flush=True)
        return EExecutionCmdID.CONTINUE

class Main(_XMainTask):
    def RunXTask(self, *args_):
        self.tasks = [Idle(Queued(f"idle{{i}}")) for i in range({before})]
        self.tasks.append(Slow())
        self.tasks += [Idle(Queued(f"late{{i}}")) for i in range({after})]
        for t in self.tasks:
            assert t.Start()
        return EExecutionCmdID.STOP

assert fwcontrol.StartVmoFW("--log-level warning --fw-log-level warning")
main = Main(); main.Start(); main.Join()
fwcontrol.StopVmoFW()
print("JOINED", fwcontrol.JoinVmoFW(), flush=True)
"""


@pytest.mark.parametrize("before, after", [
    pytest.param(0, 0, id="alone"),
    pytest.param(20, 0, id="stopped-last"),   # the stop-all goes from the latest task down
    pytest.param(0, 20, id="stopped-first"),
])
def test_the_join_waits_for_a_slow_teardown(before, after):
    done = RunCode(textwrap.dedent(JOIN_ORDER.format(slow_s=SLOW_TEARDOWN_S, before=before, after=after)))
    out = done.stdout + done.stderr
    assert done.returncode == 0, out
    lines = [line for line in done.stdout.splitlines() if line.startswith(("TEARDOWN-END", "JOINED"))]
    assert lines == ["TEARDOWN-END", "JOINED True"], out
    # The shutdown's wait for the ending tasks saw the slow one end: it gave up on none.
    assert [line for line in out.splitlines() if "[WNG]" in line and "MainThread" not in line] == [], out
    assert "[ERR]" not in out and "[FTL]" not in out, out
