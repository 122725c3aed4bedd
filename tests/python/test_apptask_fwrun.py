"""Application tasks on a framework started as the stand-in front end starts it, each
run in a fresh interpreter under a time limit: task objects of the API driven on
thread-kind drivers (asynchronous and synchronous) and through the app-task runnable
(queued), with start arguments, set-up, run cycles and tear-down, a current error set,
read and cleared on the task's own thread and refused from another task's, and the
framework's stop and join."""
import subprocess
import sys
import textwrap

RUN_LIMIT_S = 60  # a run takes about a second; only a hang reaches it

SCRIPT = """
import threading
from velmorrte.api import EExecutionCmdID as X
from velmorrte._zolng._rfwg.gbindae import _XTask, _XTaskConfig
from velmorfe import fwcontrol

def config(**settings):
    cfg = _XTaskConfig()
    for name, value in {"isSetupPhaseEnabled": True, "isTeardownPhaseEnabled": True, **settings}.items():
        setattr(cfg, name, value)
    return cfg

class Job(_XTask):
    # Runs n cycles; in its first, sets, reads and clears a current error, and calls
    # other_(self) when given.
    def __init__(self, n=1, other_=None, **settings):
        super().__init__(config(**settings))
        self.n, self.other, self.calls, self.seen = n, other_, [], {}
    def SetUpXTask(self, *args, **kwargs):
        self.calls.append(("SetUpXTask", args, kwargs))
        return X.CONTINUE
    def RunXTask(self, *args, **kwargs):
        self.calls.append(("RunXTask", args, kwargs))
        if len(self.calls) == 2:
            self.SetErrorEC("mine", 4711)
            self.seen.update(error=self.currentError is not None, cleared=self.ClearCurrentError(),
                             after=self.currentError is None)
            if self.other is not None:
                self.other(self)
        return X.CONTINUE if sum(c[0] == "RunXTask" for c in self.calls) < self.n else X.STOP
    def TearDownXTask(self):
        self.calls.append(("TearDownXTask", (), {}))
        return X.STOP

def report(tag, task, started, joined):
    print(tag, started, joined, task.isDone, [c[0] for c in task.calls], task.calls[0][1:], sorted(task.seen.items()))

assert fwcontrol.StartVmoFW("--log-level warning --fw-log-level warning")
for tag, queued in (("THREAD", False), ("QUEUED", True)):
    task = Job(3, runPhaseFrequencyMS=5, isExternalQueueEnabled=queued)
    report(tag, task, task.Start(1, k=2), task.Join(5000))

synced = []
def run_sync():
    task = Job(1, isSyncTask=True)
    synced.append((task, task.Start(3)))
starter = threading.Thread(target=run_sync)
starter.start()
starter.join(10)
report("SYNC", synced[0][0], synced[0][1], True)

parked = threading.Event()
owner = Job(1, other_=lambda me: parked.wait(5) and me.seen.update(untouched=me.currentError is None))
assert owner.Start()
intruder = Job(1, other_=lambda me: owner.SetErrorEC("not mine", 4711))
report("INTRUDER", intruder, intruder.Start(), intruder.Join(5000))
parked.set()
print("OWNER", owner.Join(5000), owner.seen.get("untouched"))

fwcontrol.StopVmoFW()
print("FWJOIN", fwcontrol.JoinVmoFW())
print("LEFT", [t.name for t in threading.enumerate() if t is not threading.main_thread()])
"""

ALL_PHASES = "['SetUpXTask', 'RunXTask', 'RunXTask', 'RunXTask', 'TearDownXTask'] ((1,), {'k': 2})"
ERROR_ROUND = "[('after', True), ('cleared', True), ('error', True)]"


def test_application_tasks_on_a_started_framework():
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(SCRIPT)], capture_output=True, text=True,
                          timeout=RUN_LIMIT_S)
    out = done.stdout
    assert done.returncode == 0, out + done.stderr
    lines = {line.split(" ", 1)[0]: line.split(" ", 1)[1] for line in out.splitlines() if line[:1].isupper() and " " in line}
    for tag in ("THREAD", "QUEUED"):
        assert lines[tag] == f"True True True {ALL_PHASES} {ERROR_ROUND}", out
    assert lines["SYNC"] == f"True True True ['SetUpXTask', 'RunXTask', 'TearDownXTask'] ((3,), {{}}) {ERROR_ROUND}", out
    assert lines["INTRUDER"].startswith("True True True"), out
    assert lines["OWNER"] == "True True", out  # the intruder's error call left the owner's error alone
    assert lines["FWJOIN"] == "True" and lines["LEFT"] == "[]", out
