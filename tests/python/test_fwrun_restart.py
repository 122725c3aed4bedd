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


RUN_S = 0.6  # each run lasts at least this long
RUN_TIME_SLACK_S = 0.3  # a run's own "Run time" lies within its start and its join

RUNS_WITH_RESULTS = f"""
import time
from velmorfe import fwcontrol

for run in range({RUNS}):
    t0 = time.monotonic()
    fwcontrol.StartVmoFW("--log-level warning --fw-log-level warning --suppress-start-preamble --disable-log-highlighting")
    time.sleep({RUN_S})
    fwcontrol.StopVmoFW()
    joined = fwcontrol.JoinVmoFW()
    print(f"RUN {{run}}: {{(joined, time.monotonic() - t0)}}", flush=True)
"""


def test_each_run_prints_its_own_result_and_run_time():
    done = RunCode(RUNS_WITH_RESULTS)
    out = done.stdout
    assert done.returncode == 0, out + done.stderr
    runs = [ast.literal_eval(line.split(": ", 1)[1]) for line in out.splitlines() if line.startswith("RUN ")]
    runTimes = [float(line.split(": ")[1]) for line in out.splitlines() if line.startswith("Run time: ")]
    assert [joined for joined, _ in runs] == [True] * RUNS, out
    assert out.count("Lifecycle result: SUCCEEDED") == RUNS and len(runTimes) == RUNS, out
    for (_, took), runTime in list(zip(runs, runTimes))[1:]:  # the first counts from its first text
        assert RUN_S <= runTime <= took + RUN_TIME_SLACK_S, out
