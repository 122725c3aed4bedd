"""A task's join that a signal interrupts: Ctrl-C ends it with False and the not-joined
report and is booked for the framework; a SystemExit raised by an application's signal
handler is reported as an exception of the join. Neither is a fatal entry of the
framework, for either kind of application task. Each run in a fresh interpreter."""
import signal
import textwrap

import pytest

from scriptruns import RunCode

INTERRUPTED_JOIN = """
import os, signal, sys, threading, time
from velmorrte.api import EExecutionCmdID
from velmorrte._zolng._rfwg.gbindae import _XTask, _XTaskConfig
from velmorfe import fwcontrol

class Cyclic(_XTask):
    def __init__(self):
        cfg = _XTaskConfig()
        cfg.runPhaseFrequencyMS = 20
        cfg.isExternalQueueEnabled = {queued!r}
        super().__init__(cfg)

    def RunXTask(self, *args_):
        return EExecutionCmdID.CONTINUE

if {signum!r} == signal.SIGTERM:
    def Terminate(signum_, frame_):
        sys.exit(3)
    signal.signal(signal.SIGTERM, Terminate)
assert fwcontrol.StartVmoFW("--fw-log-level warning")
task = Cyclic()
assert task.Start()
threading.Timer({delay}, os.kill, (os.getpid(), {signum!r})).start()
print("JOINING", flush=True)
print("JOINED", task.Join(), flush=True)
task.Stop()  # a booked interrupt may have begun the shutdown already
task.Join({limit_ms})
fwcontrol.StopVmoFW()
fwcontrol.JoinVmoFW()
"""
SIGNAL_DELAY_S = 0.3      # the join waits by then
JOIN_LIMIT_MS = 10000     # only a hang reaches it
FATAL_OF_A_SYSTEM_OPERATION = "-10016"
UNHANDLED_IN_A_JOIN = "-10019"
NOT_JOINED = "-8019"


@pytest.mark.parametrize("queued", [pytest.param(True, id="queued"), pytest.param(False, id="queue-less")])
@pytest.mark.parametrize("signum, reported", [
    pytest.param(int(signal.SIGINT), False, id="ctrl-c"),
    pytest.param(int(signal.SIGTERM), True, id="sigterm-system-exit"),
])
def test_an_interrupted_join_answers_false_without_a_fatal_entry(queued, signum, reported):
    done = RunCode(textwrap.dedent(INTERRUPTED_JOIN.format(
        queued=queued, signum=signum, delay=SIGNAL_DELAY_S, limit_ms=JOIN_LIMIT_MS)))
    out = done.stdout + done.stderr
    assert "JOINED False" in done.stdout, out
    tail = out[out.index("JOINING"):]
    assert FATAL_OF_A_SYSTEM_OPERATION not in tail, out
    assert NOT_JOINED in tail, out
    assert (UNHANDLED_IN_A_JOIN in tail) == reported, out
    assert "Lifecycle result" in out, out
