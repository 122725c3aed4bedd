"""A Ctrl-C, or a SIGTERM whose handler exits, at chosen moments of the framework's start
and of its join, each run in a fresh interpreter under a time limit: the join books a
Ctrl-C, waits for the framework's end and answers as usual; the start answers False
after ending what it started, or raises KeyboardInterrupt with nothing started. A
handler's SystemExit leaves either call only once it has ended so. Either way the
process ends cleanly and a new run starts."""
import textwrap

import pytest

from scriptruns import COLOUR_CODE, RunCode, Results

PREAMBLE = """
import os, signal, sys, threading, time
from velmorrte.api import EExecutionCmdID
from velmorrte._zolng._rfwg.gbindae import _XMainTask, _XTask, _XTaskConfig
from velmorrte._zoln._rfw.fwssys.assys.fwsscommon import _FwSSCommon
from velmorfe import fwapi, fwcontrol

OPTIONS = "--fw-log-level warning --suppress-start-preamble --disable-log-highlighting"
EXIT_CODE = {exit_code}
mainThread = threading.main_thread()
sent = []  # per Ctrl-C: whether the main thread was still in the call after it

def InCall():
    frame = sys._current_frames().get(mainThread.ident)
    while frame is not None and frame.f_code is not fwapi.StartVmoFW.__code__:
        frame = frame.f_back
    return frame is not None

def Interrupt(delays_, signum_):
    deadline = time.monotonic() + {limit_s}
    while not InCall() and time.monotonic() < deadline:  # bounded: a call that never came
        time.sleep(0.0005)
    t0 = time.monotonic()
    for d in delays_:
        time.sleep(max(0.0, t0 + d - time.monotonic()))
        os.kill(os.getpid(), signum_)
        sent.append(InCall())

def InterruptInCall(delays_, signum_=signal.SIGINT):
    \"\"\"The signal (Ctrl-C unless told) at each delay after the main thread entered an
    API call (its front-end frame, which every API call shares, is on the main thread's
    stack).\"\"\"
    interrupter = threading.Thread(target=Interrupt, args=(delays_, signum_))
    interrupter.start()
    return interrupter

def Terminate(signum_, frame_):
    \"\"\"A service's usual SIGTERM handler.\"\"\"
    sys.exit(EXIT_CODE)

def Others():
    return [t.name for t in threading.enumerate() if t is not mainThread and t.is_alive()]

class Inbox(_XTask):
    \"\"\"Message-driven; ends with its first message.\"\"\"
    def __init__(self):
        cfg = _XTaskConfig()
        cfg.isExternalQueueEnabled = cfg.isExternalQueueBlocking = True
        super().__init__(cfg)

    def ProcessExternalMessage(self, xmsg_):
        return EExecutionCmdID.STOP

class Feeder(_XMainTask):
    \"\"\"Feeds an inbox and waits for its end: both end before the stop.\"\"\"
    def RunXTask(self):
        inbox = Inbox()
        inbox.Start()
        self.SendMessage(inbox.taskUID, 2, 7, {{"n": 1}})
        inbox.Join({limit_ms})
        return EExecutionCmdID.STOP

class Busy(_XTask):
    \"\"\"Cyclic, and busy in most of its cycle.\"\"\"
    def __init__(self, queued_):
        cfg = _XTaskConfig()
        cfg.runPhaseFrequencyMS = 5
        cfg.isExternalQueueEnabled = queued_
        super().__init__(cfg)

    def RunXTask(self):
        time.sleep(0.004)
        return EExecutionCmdID.CONTINUE

def Report(name_, value_):
    print(f"{{name_}}: {{value_!r}}", flush=True)
"""
LIMIT_S = 30               # a run takes about a second; a hang reaches it
JOIN_LIMIT_MS = 10000      # only a lost message reaches it
EXIT_CODE = 3              # what a SIGTERM handler exits with: no code of the host's own
LATE_SIGNAL_S = 0.2        # a signal sent just after the call reaches its handler by then


def RunInterrupted(program_):
    done = RunCode(textwrap.dedent(PREAMBLE.format(limit_s=LIMIT_S, limit_ms=JOIN_LIMIT_MS, exit_code=EXIT_CODE) + program_), LIMIT_S)
    got = Results(done)
    assert done.returncode == 0, got["output"]
    return got


# After the stop: the join of a framework whose tasks are busy, its main task and the
# inbox that task fed ended before. The join waits 200 ms before it joins the guard
# thread, which runs the shutdown: each delay lands inside the join.
INTERRUPTED_JOIN = """
assert fwcontrol.StartVmoFW(OPTIONS)
Feeder().Start()
for queued in (False, True, False):
    assert Busy(queued).Start()
fwcontrol.StopVmoFW()
interrupter = InterruptInCall({delays!r})
joined = fwcontrol.JoinVmoFW()
interrupter.join()
Report("joined", joined)
Report("interrupts", sent)
Report("booked", _FwSSCommon._LastBookedKBI() is not None)
Report("available", fwapi.IsFwAvailable())
Report("left", Others())
"""


@pytest.mark.parametrize("delays", [
    pytest.param([0.002], id="as-the-join-begins"),
    pytest.param([0.02], id="early"),
    pytest.param([0.1], id="before-the-guard-join"),
    pytest.param([0.01, 0.05, 0.12], id="again-during-the-shutdown"),
])
def test_a_ctrl_c_during_the_join_is_booked_and_the_framework_stops(delays):
    got = RunInterrupted(INTERRUPTED_JOIN.format(delays=delays))
    out = got["output"]
    assert got["interrupts"] == [True] * len(delays), out
    assert got["joined"] is True and got["booked"] is True and got["available"] is False, out
    assert "Log summary" in out and "TMgrStopped" in out and "TMgrStarted" not in out, out
    assert got["left"] == [], out
    assert "FTL" not in out and "Traceback" not in out, out


# The start takes about 0.14 s here: its imports (the first 60 ms), the framework's
# creation, the wait for its set-up. A Ctrl-C that comes after it reaches the program.
INTERRUPTED_START = """
interrupter = InterruptInCall([{delay!r}])
try:
    started = fwcontrol.StartVmoFW(OPTIONS)
except KeyboardInterrupt:
    started = "raised"
inside = None
try:
    interrupter.join()
    inside = sent == [True]
    time.sleep(0.2)
except KeyboardInterrupt:
    pass
Report("started", started)
Report("inside", inside)
Report("booked", _FwSSCommon._LastBookedKBI() is not None)
Report("available", fwapi.IsFwAvailable())
if fwapi.IsFwAvailable():
    fwcontrol.StopVmoFW()
    Report("first", fwcontrol.JoinVmoFW())
Report("again", fwcontrol.StartVmoFW(OPTIONS))
Report("task", Busy(False).Start())
fwcontrol.StopVmoFW()
Report("second", fwcontrol.JoinVmoFW())
"""


@pytest.mark.parametrize("delay", [
    pytest.param(0.002, id="at-once"),
    pytest.param(0.03, id="imports"),
    pytest.param(0.06, id="later-imports"),
    pytest.param(0.09, id="creation"),
    pytest.param(0.12, id="set-up"),
])
def test_a_ctrl_c_during_the_start_leaves_nothing_half_started(delay):
    got = RunInterrupted(INTERRUPTED_START.format(delay=delay))
    out = got["output"]
    assert got["started"] in ("raised", True, False), out
    if got["inside"]:
        assert got["started"] is not True, out   # never as if no Ctrl-C had come
        assert got["available"] is False, out
        assert got["booked"] is (got["started"] is False), out
    if got["started"] is False:                  # one line says so, and no success is claimed
        first = out[:out.index("again: ")]
        assert first.count("start was interrupted by Ctrl-C") == 1 and "SUCCEEDED" not in first, out
    assert got.get("first", True) is True, out
    assert got["again"] is True and got["task"] is True and got["second"] is True, out
    assert COLOUR_CODE not in out and "ImportError" not in out and "-20273" not in out, out


def RunTerminated(program_):
    got = RunInterrupted(program_)
    assert got["raised"] == EXIT_CODE, got["output"]
    return got


# A service's SIGTERM handler that exits, while the join waits for a task that never
# ends: the join ends the framework as a Ctrl-C does, prints its blocks, then raises.
TERMINATED_JOIN = """
signal.signal(signal.SIGTERM, Terminate)
assert fwcontrol.StartVmoFW(OPTIONS)
assert Busy(True).Start()
interrupter = InterruptInCall({delays!r}, signal.SIGTERM)
try:
    Report("joined", fwcontrol.JoinVmoFW())
except SystemExit as e:
    interrupter.join()
    Report("raised", e.code)
    Report("interrupts", sent)
    Report("available", fwapi.IsFwAvailable())
    Report("left", Others())
"""


@pytest.mark.parametrize("delays", [
    pytest.param([0.3], id="waiting-for-the-tasks"),
    pytest.param([0.3, 0.35], id="twice"),
])
def test_a_signal_handlers_exit_during_the_join_comes_after_the_framework_ended(delays):
    got = RunTerminated(TERMINATED_JOIN.format(delays=delays))
    out = got["output"]
    assert "joined" not in got and got["interrupts"] == [True] * len(delays), out
    assert got["available"] is False and got["left"] == [], out
    assert "Log summary" in out and "Lifecycle result: SUCCEEDED" in out and "TMgrStopped" in out, out
    assert "FTL" not in out and "raised an exception" not in out, out


# The same handler during the process's first start, its imports included: nothing is
# left of the start, then the exit request comes, and a later start works.
TERMINATED_START = """
signal.signal(signal.SIGTERM, Terminate)
interrupter = InterruptInCall([{delay!r}], signal.SIGTERM)
try:
    Report("started", fwcontrol.StartVmoFW(OPTIONS))
    interrupter.join()
    time.sleep({late_s})  # a start faster than the delay: the exit comes here
except SystemExit as e:
    interrupter.join()
    Report("raised", e.code)
    Report("inside", sent == [True])
    Report("available", fwapi.IsFwAvailable())
    Report("left", Others())
if fwapi.IsFwAvailable():
    fwcontrol.StopVmoFW()
    fwcontrol.JoinVmoFW()
Report("again", fwcontrol.StartVmoFW(OPTIONS))
fwcontrol.StopVmoFW()
Report("second", fwcontrol.JoinVmoFW())
"""


@pytest.mark.parametrize("delay", [
    pytest.param(0.002, id="at-once"),
    pytest.param(0.03, id="imports"),
    pytest.param(0.06, id="later-imports"),
    pytest.param(0.09, id="creation"),
])
def test_a_signal_handlers_exit_during_the_first_start_leaves_nothing_half_started(delay):
    got = RunTerminated(TERMINATED_START.format(delay=delay, late_s=LATE_SIGNAL_S))
    out = got["output"]
    if got["inside"]:
        assert "started" not in got, out
        assert got["available"] is False and got["left"] == [], out
        assert "SUCCEEDED" not in out[:out.index("again: ")], out
    assert got["again"] is True and got["second"] is True, out
    assert "ImportError" not in out and "Traceback" not in out and "FTL" not in out, out
