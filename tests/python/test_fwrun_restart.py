"""The framework started, stopped and joined three times in one process, each time with
tasks exchanging messages: run in a fresh interpreter under a time limit. A process has
one main task for good, so only the first run has one."""
import ast

from scriptruns import RunCode

RUNS = 3
MESSAGES = 3

THREE_RUNS = f"""
import threading
from velmorrte.api import EExecutionCmdID
from velmorrte._zolng._rfwg.gbindae import _XMainTask, _XTask, _XTaskConfig
from velmorfe import fwapi, fwcontrol

JOIN_MS = 10000

class Inbox(_XTask):
    def __init__(self):
        cfg = _XTaskConfig()
        cfg.isExternalQueueEnabled = True
        cfg.runPhaseFrequencyMS = 20
        super().__init__(cfg)
        self.labels = []

    def RunXTask(self):
        return EExecutionCmdID.CONTINUE if len(self.labels) < {MESSAGES} else EExecutionCmdID.STOP

    def ProcessExternalMessage(self, xmsg_):
        self.labels.append(int(xmsg_.msgHeader.msgLabel))
        return EExecutionCmdID.CONTINUE

def Exchange(sender):
    inbox = Inbox()
    inbox.Start()
    for label in range({MESSAGES}):
        sender.SendMessage(inbox.taskUID, msgLabelID_=label + 2)
    inbox.Join(JOIN_MS)
    sender.labels = inbox.labels
    return EExecutionCmdID.STOP

class Main(_XMainTask):
    RunXTask = Exchange

class Sender(_XTask):
    RunXTask = Exchange

for run in range({RUNS}):
    started = fwcontrol.StartVmoFW()
    sender = Main() if run == 0 else Sender()
    sender.Start()
    sender.Join(JOIN_MS)
    result = (started, getattr(sender, "labels", None), fwcontrol.StopVmoFW(), fwcontrol.JoinVmoFW(),
              fwapi.GetLcFailure() is None)
    print(f"RUN {{run}}: {{result!r}}", flush=True)
print("LEFT:", [t.name for t in threading.enumerate() if t is not threading.main_thread()], flush=True)
"""


def test_three_runs_in_one_process_each_start_exchange_and_end():
    done = RunCode(THREE_RUNS)
    out = done.stdout
    assert done.returncode == 0, out + done.stderr
    results = {line.split(":")[0]: ast.literal_eval(line.split(": ", 1)[1]) for line in out.splitlines()
               if line.startswith(("RUN ", "LEFT:"))}
    for run in range(RUNS):
        assert results.get(f"RUN {run}") == (True, [2, 3, 4], True, True, True), out
    assert results["LEFT"] == [], out
    assert "could not be created" not in out and "Internal check failed" not in out, out
