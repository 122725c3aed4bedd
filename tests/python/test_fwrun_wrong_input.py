"""What an application gets back, and what the log says, for reads and arguments that
have nothing wrong with the framework behind them: each run in a fresh interpreter."""
import re
import textwrap

import pytest

from scriptruns import RunCode, Results

OPTIONS = "--log-level warning --fw-log-level warning --suppress-start-preamble --disable-log-highlighting --disable-log-callstack"

PROLOGUE = """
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

assert fwcontrol.StartVmoFW({options!r})
"""

EPILOGUE = """
fwcontrol.StopVmoFW()
print("joined:", fwcontrol.JoinVmoFW(), flush=True)
"""


def Run(body, options=OPTIONS):
    done = RunCode(PROLOGUE.format(options=options) + textwrap.dedent(body) + EPILOGUE)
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


# ---- A log call whose message has no text form.

def test_a_message_without_text_form_counts_only_the_refusal_of_its_call():
    res = Run("""
        from velmorfe import fwapi
        class Textless:
            def __str__(self):
                raise ValueError("no text")
        print("answers:", [fwapi.LogWarning(Textless()), fwapi.LogError(Textless())], flush=True)
    """)
    out = res["output"]
    assert res["answers"] == [None, None], out
    assert out.count("Unexpected ValueError in API call") == 2, out
    assert Summary(out)[:3] == (0, 2, 0), out  # the two refusals; no entry of either message


# ---- An anomaly the application reports with an exception of its own.

@pytest.mark.parametrize("raising", [
    pytest.param("open('/nonexistent/dir/file')", id="caught-oserror"),
    pytest.param("int('no number')", id="caught-valueerror"),
])
def test_an_anomaly_with_an_application_exception_is_logged_without_a_traceback(raising):
    res = Run(f"""
        from velmorfe import fwapi
        class Reporting(Cyclic):
            def RunXTask(self):
                try:
                    {raising}
                except Exception as xcp:
                    print("answers:", [fwapi.LogAnomaly("caught", xcp), fwapi.LogAnomalyEC("caught", xcp, 7)], flush=True)
                return EExecutionCmdID.STOP
        task = Reporting()
        task.Start()
        task.Join(10000)
    """)
    out = res["output"]
    assert res["answers"] == [None, None], out
    assert "[XFTL][XTask" in out and "] caught" in out, out
    assert "Exception ignored" not in out and "Traceback" not in out, out


# The passed exception is raised (and so carries a traceback) in a function of its own,
# whose name its traceback shows; the handler around the report handles another one.
@pytest.mark.parametrize("passed, handled, ownTraceback", [
    pytest.param("Raised()", "KeyError", True, id="other-exception-handled"),
    pytest.param("Raised()", None, True, id="no-exception-handled"),
    pytest.param("ValueError('passed')", "KeyError", False, id="never-raised"),
])
def test_an_anomaly_prints_the_traceback_of_the_exception_it_is_given(passed, handled, ownTraceback):
    report = "fwapi.LogAnomaly('caught', xcp)"
    if handled:
        report = f"try:\n    raise {handled}('handled')\nexcept {handled}:\n    {report}"
    res = Run(f"""
        from velmorfe import fwapi
        def Raised():
            try:
                raise ValueError("passed")
            except ValueError as xcp:
                return xcp
        class Reporting(Cyclic):
            def RunXTask(self):
                xcp = {passed}
{textwrap.indent(report, " " * 16)}
                return EExecutionCmdID.STOP
        task = Reporting()
        task.Start()
        task.Join(10000)
    """, options=OPTIONS.replace(" --disable-log-callstack", ""))
    out = res["output"]
    assert "] caught" in out and "ValueError: passed" in out, out
    assert ("in Raised" in out) == ownTraceback and ("Traceback" in out) == ownTraceback, out
    assert "KeyError" not in out and "NoneType: None" not in out, out


# ---- A phase answering a value that is no command, no Boolean and not None.

@pytest.mark.parametrize("phase, answer, typeName", [
    pytest.param("setup", "2", "int", id="setup-answers-2"),
    pytest.param("run", "'x'", "str", id="run-answers-text"),
    pytest.param("teardown", "1", "int", id="teardown-answers-1"),
])
def test_a_phase_answering_no_command_is_named_with_its_task_and_phase(phase, answer, typeName):
    res = Run(f"""
        class Answering(_XTask):
            def __init__(self):
                cfg = _XTaskConfig()
                cfg.runPhaseFrequencyMS = 10
                cfg.isSetupPhaseEnabled = cfg.isTeardownPhaseEnabled = True
                super().__init__(cfg)
            def SetUpXTask(self):
                return {answer} if {phase!r} == "setup" else EExecutionCmdID.CONTINUE
            def RunXTask(self):
                return {answer} if {phase!r} == "run" else EExecutionCmdID.STOP
            def TearDownXTask(self):
                return {answer} if {phase!r} == "teardown" else EExecutionCmdID.STOP
        task = Answering()
        task.Start()
        task.Join(10000)
        print("failed:", task.isFailed, flush=True)
    """)
    out = res["output"]
    assert res["failed"] is True and res["joined"] is False, out
    named = re.compile(rf"\[ERR:-20259\]\[XTask\d+\] The callback of '{phase}' returned a value of type '{typeName}'")
    assert len(named.findall(out)) == 1, out


# ---- The hint on user-defined ids where a send is refused or its payload left out.

SEND_REPORTS = [
    pytest.param("msgPayload_=[1, 2]", "refused: the payload must be", False, id="payload-of-no-accepted-kind"),
    pytest.param("msgPayload_={}", "the payload is empty and is left out", False, id="empty-payload"),
    pytest.param("msgLabelID_=-5", "refused: invalid label or cluster", True, id="label-out-of-range"),
]


def test_only_a_wrong_label_or_cluster_gets_the_hint_on_user_defined_ids():
    res = Run(f"""
        receiver = Inbox()
        receiver.Start()
        class Sender(Cyclic):
            def RunXTask(self):
                print("sent:", [self.SendMessage(receiver.taskUID, **kw) for kw in
                                ({", ".join("dict(" + p.values[0] + ")" for p in SEND_REPORTS)})], flush=True)
                return EExecutionCmdID.STOP
        sender = Sender()
        sender.Start()
        sender.Join(10000)
    """)
    out = res["output"]
    lines = out.splitlines()
    for case in SEND_REPORTS:
        _, report, hinted = case.values
        line = next((line for line in lines if report in line), None)
        assert line is not None, (case.id, out)
        assert ("user-defined ids start at" in line) == hinted, (case.id, line)


# ---- A payload that cannot be restored where it is received.

def test_a_payload_that_cannot_be_restored_on_receipt_gets_only_the_serializers_report():
    res = Run("""
        import threading
        def refuse():
            raise ValueError("cannot be restored")
        class Unrestorable:
            def __reduce__(self):
                return (refuse, ())
        received = threading.Event()
        class Receiver(Inbox):
            def ProcessExternalMessage(self, xmsg_):
                received.set()
                return EExecutionCmdID.CONTINUE
        receiver = Receiver()
        receiver.Start()
        class Sender(Cyclic):
            def RunXTask(self):
                sent = [self.SendMessage(receiver.taskUID, msgPayload_=payload) for payload in ({"x": Unrestorable()}, {"n": 1})]
                print("sent:", sent, flush=True)
                return EExecutionCmdID.STOP
        sender = Sender()
        sender.Start()
        sender.Join(10000)
        print("received:", received.wait(10), flush=True)  # the second message, after the first was refused
        receiver.Stop()
        receiver.Join(10000)
    """)
    out = res["output"]
    assert res["sent"] == [1, 2] and res["received"] is True, out
    assert "Serializer: unpickling the data failed: cannot be restored." in out, out
    assert "Internal check failed" not in out, out


# ---- Odd limits of a join, odd timings of a task.

STOP_AFTER_S = 0.3  # a join without limit ends when a timer stops the task


@pytest.mark.parametrize("limit", ["10**30", "2**64", "1e308", "float('inf')"])
def test_a_join_limit_beyond_any_timeout_waits_without_limit(limit):
    res = Run(f"""
        import threading
        task = Cyclic()
        task.Start()
        threading.Timer({STOP_AFTER_S}, task.Stop).start()
        t0 = time.monotonic()
        print("joined-task:", task.Join({limit}), flush=True)
        print("waited:", time.monotonic() - t0, flush=True)
    """)
    out = res["output"]
    assert res["joined-task"] is True and res["waited"] >= STOP_AFTER_S * 0.9, out
    assert "lies above" not in out and Summary(out)[:2] == (0, 0), out


def test_a_join_limit_that_is_no_number_is_refused_as_an_ordinary_error():
    res = Run("""
        from velmorfe import fwapi
        task = Cyclic()
        task.Start()
        print("joined-task:", task.Join(float("nan")), flush=True)
        print("joined-tasks:", fwapi.JoinTasks([task], float("nan")), flush=True)
        task.Stop()
        task.Join(10000)
    """)
    out = res["output"]
    assert res["joined-task"] is False and res["joined-tasks"] == 0, out
    assert "ERR(-20016): Cannot join task " in out and "no timeout can be made of 'nan'" in out, out
    assert "ERR(-20031): Cannot join tasks: no timeout can be made of 'nan'" in out, out
    assert Summary(out)[:2] == (0, 2), out


@pytest.mark.parametrize("setting, value, code", [
    pytest.param("runPhaseFrequencyMS", "10**30", -20176, id="run-phase-frequency"),
    pytest.param("runPhaseMaxProcessingTimeMS", "2**70", -20177, id="max-processing-time"),
])
def test_a_task_timing_no_timeout_can_hold_refuses_the_task_as_an_ordinary_error(setting, value, code):
    res = Run(f"""
        class Timed(Cyclic):
            def __init__(self):
                cfg = _XTaskConfig()
                cfg.{setting} = {value}
                _XTask.__init__(self, cfg)
        print("task-started:", Timed().Start(), flush=True)
        print("callback-task-started:", RCTask(runPhaseFreqMS=10**30, runCallback=lambda: EExecutionCmdID.STOP).Start(),
              flush=True)
    """)
    out = res["output"]
    assert res["task-started"] is False and res["callback-task-started"] is False, out
    assert f"XERR({code}): Value {eval(value)} lies above the maximum 9223372036000." in out, out
    assert "FTL" not in out and Summary(out)[:2] == (0, 2), out


# ---- The same event prints the same on every kind of task.

@pytest.mark.parametrize("kind", ["Cyclic", "Inbox"])
def test_a_timed_out_join_reports_alike_on_either_kind_of_task(kind):
    res = Run(f"""
        task = {kind}()
        task.Start()
        print("joined-task:", task.Join(50), flush=True)
        task.Stop()
        print("joined-after-stop:", task.Join(10000), flush=True)
    """)
    out = res["output"]
    assert (res["joined-task"], res["joined-after-stop"]) == (False, True), out
    assert out.count("ERR: Internal check failed with error code -8018.") == 1, out

