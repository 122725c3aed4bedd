"""The callback-task profile and the callback-task side of an agent: evaluation,
hiding of disabled phases, set-up, text form, release, the queries and error
operations, the phase routings, control, task data, self-check and messaging."""
import pytest

from rctaskpeers import CONTINUE, STOP, Agent, Calls, RcCommTask, RcTask, ext, run, setup, teardown
from rctaskpeers import messaging_off, warnings_seen  # noqa: F401 (fixtures)
from velmorrte.api import EXmsgPredefinedID, ITaskProfile
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as EC
from velmorrte._zoln._rfw.fwssys.fwmsg.apiimpl.xmsgdirectorimpl import _XMsgDirectorImpl
from velmorrte._zoln._rfw.fwssys.fwmt.api.rctaskbroker import _RCTAgentBase, _RCTaskProfile
from velmorrte._zoln._rfw.fwssys.fwmt.xtasksetupext import _XTaskSetupExt

DONT_CARE = EXmsgPredefinedID.DontCare
QUERIES = ("isMainTask", "isPrivilegedTask", "isSyncTask", "aliasName", "isRunPhaseEnabled", "isSetupPhaseEnabled",
           "isTeardownPhaseEnabled", "isInternalQueueEnabled", "isExternalQueueEnabled", "isExternalQueueBlocking",
           "isCyclicRunPhase", "isSingleCycleRunPhase", "runPhaseFrequencyMS", "runPhaseMaxProcessingTimeMS")


# --- the profile ---------------------------------------------------------------------

def config(freq=None, main=False, alias=None):
    cfg = _XTaskSetupExt(bMainXT_=main)
    if freq is not None:
        cfg.runPhaseFrequencyMS = freq
    if alias is not None:
        cfg.aliasName = alias
    return cfg


@pytest.mark.parametrize("cfg", [
    pytest.param(config(0), id="single-cycle"),
    pytest.param(config(100, main=True, alias="worker"), id="cyclic-main"),
    pytest.param(config(alias="x"), id="default"),
])
def test_profile_forwards_each_query(cfg):
    p = _RCTaskProfile(cfg)
    assert isinstance(p, ITaskProfile)
    assert {q: getattr(p, q) for q in QUERIES} == {q: getattr(cfg, q) for q in QUERIES}
    assert str(p) == str(cfg)


def test_profile_single_cycle_and_cyclic():
    single, cyclic = _RCTaskProfile(config(0)), _RCTaskProfile(config(100))
    assert (single.isSingleCycleRunPhase, single.isCyclicRunPhase, single.runPhaseFrequencyMS) == (True, False, 0)
    assert (cyclic.isSingleCycleRunPhase, cyclic.isCyclicRunPhase, cyclic.runPhaseFrequencyMS) == (False, True, 100)


def test_profile_follows_the_configuration_and_its_release():
    cfg = config(100)
    p = _RCTaskProfile(cfg)
    cfg.runPhaseFrequencyMS = 250
    assert p.runPhaseFrequencyMS == 250  # nothing cached
    cfg._CleanUp()
    assert [getattr(p, q) for q in QUERIES if q not in ("aliasName", "isCyclicRunPhase", "runPhaseFrequencyMS",
                                                        "runPhaseMaxProcessingTimeMS")] == [False] * 10
    assert (p.aliasName, p.runPhaseMaxProcessingTimeMS, p.runPhaseFrequencyMS) == (None, None, -1)


def test_profile_is_read_only():
    p = _RCTaskProfile(config())
    with pytest.raises(AttributeError):
        p.isSyncTask = True


# --- the evaluation ------------------------------------------------------------------

class XT:
    """A task object as the evaluation sees it: its four phase methods on the class."""

    def SetUpXTask(self, *a, **k):
        return CONTINUE

    def RunXTask(self, *a, **k):
        return CONTINUE

    def TearDownXTask(self):
        return STOP

    def ProcessExternalMessage(self, xmsg_):
        return STOP


def evaluate(xt=None, **kw):
    kw.setdefault("rctClassName_", "MyTask")
    return _RCTAgentBase._EvaluateCtor(XT() if xt is None else xt, RcTask(), **kw)


def test_sync_task_with_blocking_queue_is_refused_before_the_callbacks(reported):
    # The callbacks are invalid: a callback set would report them.
    assert evaluate(cbRun_=42, bSTask_=True, bBlockingExtQ_=True) == (None, None, None)
    assert reported() == [EC.UE_00232.toSInt]


def test_invalid_callback_set_is_refused_and_released(reported):
    assert evaluate(cbRun_=42) == (None, None, None)
    codes = reported()
    assert codes and EC.UE_00232.toSInt not in codes  # the set reported its own refusal


@pytest.mark.parametrize("kw,freq", [
    pytest.param({}, 0, id="default-single-cycle"),
    pytest.param({"runFreq_": 40}, 40, id="given"),
    pytest.param({"runFreq_": 40, "bSTask_": True}, 40, id="sync-then-frequency"),
    pytest.param({"runFreq_": 0.25}, 250, id="float-seconds"),
])
def test_evaluation_builds_set_configuration_and_mirror(kw, freq):
    xt = XT()
    cbc, cfg, mirror = evaluate(xt, aliasn_="worker", cbRun_=run, **kw)
    assert cbc.isValid and cbc.runCallback is not None
    assert isinstance(cfg, _XTaskSetupExt) and cfg.isValid and cfg.isRcTask and cfg._rcTaskInst is not None
    assert (cfg.runPhaseFrequencyMS, cfg.aliasName, cfg.isPrivilegedTask, cfg.isMainTask) == (freq, "worker", False, False)
    assert cfg.isSyncTask is bool(kw.get("bSTask_"))
    assert mirror.mrUTaskProfile is cfg and mirror.mrUTAgent is xt and mirror._mrIsRcTaskMirror is True


def test_evaluation_marks_a_main_task_and_keeps_a_default_alias():
    _, cfg, _ = evaluate(cbRun_=run, bMTask_=True)
    assert cfg.isMainTask is True and cfg.aliasName is None


@pytest.mark.parametrize("kw", [
    pytest.param({"aliasn_": 5}, id="refused-alias"),
    pytest.param({"runFreq_": -1}, id="negative-frequency"),
    pytest.param({"runFreq_": "fast"}, id="frequency-of-another-type"),
])
def test_configuration_refusing_a_setting_refuses_the_task(reported, kw):
    assert evaluate(cbRun_=run, **kw) == (None, None, None)
    assert reported()  # the configuration reported it


def hidden(xt):
    return sorted(n for n in ("SetUpXTask", "RunXTask", "TearDownXTask", "ProcessExternalMessage") if n in vars(xt))


@pytest.mark.parametrize("kw,hides", [
    pytest.param({"cbRun_": run}, ["ProcessExternalMessage", "SetUpXTask", "TearDownXTask"], id="run-only"),
    pytest.param({"cbRun_": run, "cbSetup_": setup, "cbTeardown_": teardown}, ["ProcessExternalMessage"],
                 id="all-phases"),
    pytest.param({"cbProcExtMsg_": ext, "bMsgTask_": True, "bBlockingExtQ_": True},
                 ["RunXTask", "SetUpXTask", "TearDownXTask"], id="blocking-queue-replaces-run-phase"),
    pytest.param({"cbRun_": run, "cbProcExtMsg_": ext, "bMsgTask_": True}, ["SetUpXTask", "TearDownXTask"],
                 id="run-and-messages"),
])
def test_hiding_follows_the_callbacks(kw, hides):
    xt = XT()
    _, cfg, _ = evaluate(xt, **kw)
    assert hidden(xt) == hides
    assert all(getattr(xt, n) is None for n in hides) and all(callable(getattr(XT, n)) for n in hides)
    assert cfg.isExternalQueueEnabled is ("cbProcExtMsg_" in kw)
    assert cfg.isExternalQueueBlocking is ("cbRun_" not in kw)


def test_messaging_disabled_leaves_the_external_queue_off(messaging_off):
    xt = XT()
    _, cfg, _ = evaluate(xt, cbRun_=run, cbProcExtMsg_=ext, bMsgTask_=True)
    assert (cfg.isValid, cfg.isExternalQueueEnabled, cfg.isExternalQueueBlocking) == (True, False, False)
    assert xt.ProcessExternalMessage is None


class Unhidable(XT):
    """A task object whose attributes cannot be set."""

    def __setattr__(self, name, value):
        raise RuntimeError("read-only")


def test_a_method_that_cannot_be_hidden_stays():
    xt = Unhidable()
    assert evaluate(xt, cbRun_=run)[1] is not None
    assert callable(xt.SetUpXTask) and callable(xt.TearDownXTask)


# --- invalid and released agents -----------------------------------------------------

NEUTRAL = [(name, False) for name in (
    "_RcIsAttachedToFW", "_RcIsMainTask", "_RcIsSyncTask", "_RcIsMsgTask", "_RcIsXQueueBlocking", "_RcIsStarted",
    "_RcIsPendingRun", "_RcIsRunning", "_RcIsDone", "_RcIsCanceled", "_RcIsFailed", "_RcIsTerminated",
    "_RcIsTerminating", "_RcIsStopping", "_RcIsCanceling", "_RcIsErrorFree", "_RcIsFatalErrorFree",
    "_RcIsFirstRunPhaseIteration", "_RcClearCurrentError", "_RcStop", "_RcCancel", "_RcJoin", "_RcSelfCheck",
    "_RcSelfCheckSleep", "_RcStart")]
NEUTRAL += [(name, None) for name in (
    "_RcPhasedXFInstance", "_RcTaskUID", "_RcTaskName", "_RcTaskAliasName", "_RcTaskCompUID", "_RcTaskProfile",
    "_RcCurrentError", "_RcDetachFromFW", "_RcGetTaskData")]
NEUTRAL += [("_RcIsDetachedFromFW", True), ("_RcCurrentRunPhaseIterationNo", -1), ("_RcRunPhaseFrequencyMS", -1),
            ("_RcTriggerExtQProc", 0), ("_RcBroadcastMsg", 0), ("_RcSendMsg", 0)]


def released_agent():
    a = Agent(cbRun_=run, cbSetup_=setup)
    a._CleanUp()
    return a


@pytest.fixture(params=["never-set-up", "refused", "released"])
def invalid_agent(request):
    return {"never-set-up": lambda: Agent.__new__(Agent),
            "refused": lambda: Agent(cbRun_=42),
            "released": released_agent}[request.param]()


def test_invalid_agent_answers_neutrally(invalid_agent):
    a = invalid_agent
    args = {"_RcSendMsg": (1,), "_RcBroadcastMsg": (1,)}
    assert {n: getattr(a, n)(*args.get(n, ())) for n, _ in NEUTRAL} == dict(NEUTRAL)
    assert a._RcSetTaskData("data") is None
    for setter, args in (("_RcSetError", ("m",)), ("_RcSetErrorEC", ("m", 7)), ("_RcSetFatalError", ("m",)),
                         ("_RcSetFatalErrorEC", ("m", 7))):
        assert getattr(a, setter)(*args) is None
    assert str(a) == a._ToString() == ""
    assert [a._RcSetUpTask(1), a._RcRunTask(), a._RcTearDownTask(), a._RcProcExtMsg("m")] == [STOP] * 4
    assert getattr(a, "calls", []) == []  # nothing reached the task object


def test_refused_agent_keeps_no_field():
    a = Agent(cbRun_=42)
    a.answers["isDetachedFromFW"] = False
    assert a._RcIsMsgTask() is False and a._RcTaskProfile() is None and a._RcPhasedXFInstance() is None


def test_release_twice_and_set_up_without_mirror():
    a = Agent(cbRun_=run)
    cbc = a.cbc
    a._CleanUp()
    assert cbc.runCallback is None  # the set was released
    a._CleanUp()
    b = Agent.__new__(Agent)
    _RCTAgentBase.__init__(b)
    b._SetUpBase(None, None, None)
    assert b._RcTaskProfile() is None and b._RcIsDetachedFromFW() is True


def test_messaging_disabled_warns_before_the_validity_test(messaging_off, warnings_seen, invalid_agent):
    assert (invalid_agent._RcSendMsg(1), invalid_agent._RcBroadcastMsg(1), invalid_agent._RcTriggerExtQProc()) == (0, 0, -1)
    assert warnings_seen() == 3


# --- valid agents --------------------------------------------------------------------

def test_queries_of_a_valid_agent():
    answers = dict(isStarted=True, isPendingRun=False, isRunning=True, isDone=False, isCanceled=False,
                   isStopping=False, isCanceling=False, isErrorFree=True, isFatalErrorFree=True,
                   isFirstRunPhaseIteration=True, currentRunPhaseIterationNo=0, taskUID=501, taskName="T",
                   aliasName="al", taskCompoundUID=(501, 1), currentError=None)
    a = Agent(answers=answers, cbRun_=run, runFreq_=30, aliasn_="al")
    ours = {"_RcIsStarted": "isStarted", "_RcIsPendingRun": "isPendingRun", "_RcIsRunning": "isRunning",
            "_RcIsDone": "isDone", "_RcIsCanceled": "isCanceled", "_RcIsStopping": "isStopping",
            "_RcIsCanceling": "isCanceling", "_RcIsErrorFree": "isErrorFree", "_RcIsFatalErrorFree": "isFatalErrorFree",
            "_RcIsFirstRunPhaseIteration": "isFirstRunPhaseIteration",
            "_RcCurrentRunPhaseIterationNo": "currentRunPhaseIterationNo", "_RcTaskUID": "taskUID",
            "_RcTaskName": "taskName", "_RcTaskAliasName": "aliasName", "_RcTaskCompUID": "taskCompoundUID",
            "_RcCurrentError": "currentError", "_RcIsAttachedToFW": "isAttachedToFW",
            "_RcIsDetachedFromFW": "isDetachedFromFW"}
    assert {n: getattr(a, n)() for n in ours} == {n: a.answers[t] for n, t in ours.items()}
    assert (a._RcIsMainTask(), a._RcIsSyncTask(), a._RcIsXQueueBlocking(), a._RcRunPhaseFrequencyMS()) == (False, False,
                                                                                                            False, 30)
    assert a._RcIsMsgTask() is False and a._RcPhasedXFInstance() is None
    assert a._RcTaskProfile() is a._RcTaskProfile() and isinstance(a._RcTaskProfile(), _RCTaskProfile)
    assert a._RcTaskProfile().runPhaseFrequencyMS == 30 and str(a) == a._ToString() == "task-object text"


def test_messaging_agent_is_a_message_task():
    a = Agent(rcInst=RcCommTask(), cbRun_=run, cbProcExtMsg_=ext, bMsgTask_=True)
    assert a._RcIsMsgTask() is True and a._RcIsXQueueBlocking() is False


def test_released_configuration_answers_neutrally_while_the_agent_stays_valid():
    a = Agent(cbRun_=run, bMTask_=True)
    a.cfg._CleanUp()
    assert (a._RcIsMainTask(), a._RcIsSyncTask(), a._RcIsXQueueBlocking(), a._RcRunPhaseFrequencyMS()) == (False, False,
                                                                                                            False, -1)
    assert a._RcIsDetachedFromFW() is False


@pytest.mark.parametrize("aborting,failed,terminated,terminating,expected", [
    pytest.param(True, False, False, True, (True, True, False), id="aborting"),
    pytest.param(False, True, True, False, (True, True, False), id="failed-terminated"),
    pytest.param(False, False, False, True, (False, False, True), id="terminating"),
    pytest.param(False, False, False, False, (False, False, False), id="neither"),
])
def test_aborting_decides_failed_terminated_and_terminating(aborting, failed, terminated, terminating, expected):
    a = Agent(answers=dict(isAborting=aborting, isFailed=failed, isTerminated=terminated, isTerminating=terminating),
              cbRun_=run)
    assert (a._RcIsFailed(), a._RcIsTerminated(), a._RcIsTerminating()) == expected


def test_error_operations_reach_the_task_object_and_answer_none():
    a = Agent(cbRun_=run)
    assert [a._RcSetError("m"), a._RcSetErrorEC("m", 7), a._RcSetFatalError("f"),
            a._RcSetFatalErrorEC("f", 8)] == [None] * 4
    assert a._RcClearCurrentError() == "ClearCurrentError-answer"
    assert a.calls == [("SetError", ("m",), {}), ("SetErrorEC", ("m", 7), {}), ("SetFatalError", ("f",), {}),
                       ("SetFatalErrorEC", ("f", 8), {}), ("ClearCurrentError", (), {})]


def test_control_data_and_self_check_forward():
    a = Agent(cbRun_=run)
    answers = [a._RcStart(1, k=2), a._RcStop(), a._RcCancel(), a._RcJoin(), a._RcJoin(0.5), a._RcDetachFromFW(),
               a._RcGetTaskData(), a._RcGetTaskData(bDeser_=False), a._RcSetTaskData("d", True), a._RcSelfCheck(),
               a._RcSelfCheckSleep(), a._RcSelfCheckSleep(5), a._RcTriggerExtQProc()]
    assert answers == ["Start-answer", "Stop-answer", "Cancel-answer", "Join-answer", "Join-answer", None,
                       "GetTaskOwnedData-answer", "GetTaskOwnedData-answer", None, "SelfCheck-answer",
                       "SelfCheckSleep-answer", "SelfCheckSleep-answer", "TriggerExternalQueueProcessing-answer"]
    assert a.calls == [("Start", (1,), {"k": 2}), ("Stop", (), {}), ("Cancel", (), {}), ("Join", (None,), {}),
                       ("Join", (0.5,), {}), ("DetachFromFW", (), {}),
                       ("GetTaskOwnedData", (), {"bDeserialize_": True}),
                       ("GetTaskOwnedData", (), {"bDeserialize_": False}),
                       ("SetTaskOwnedData", ("d",), {"bSerialize_": True}), ("SelfCheck", (), {}),
                       ("SelfCheckSleep", (None,), {}), ("SelfCheckSleep", (5,), {}),
                       ("TriggerExternalQueueProcessing", (), {})]


# --- the phase routings --------------------------------------------------------------

def routed(generic):
    calls = Calls()
    a = Agent(cbRun_=calls.make("run"), cbSetup_=calls.make("setup"), cbTeardown_=calls.make("teardown"),
              cbProcExtMsg_=calls.make("ext"), bMsgTask_=True, rcInst=RcCommTask(), bGenericParam_=generic)
    return a, calls


@pytest.mark.parametrize("generic", [False, True], ids=["plain", "generic"])
def test_routings_call_the_callbacks_in_their_form(generic):
    a, calls = routed(generic)
    head = (a.rcInst,) if generic else ()
    assert [a._RcSetUpTask(1, k=2), a._RcSetUpTask(), a._RcRunTask(3), a._RcTearDownTask(), a._RcProcExtMsg("msg")] == [
        CONTINUE] * 5
    assert calls.seen == [("setup", head + (1,), {"k": 2}), ("setup", head, {}), ("run", head + (3,), {}),
                          ("teardown", head, {}), ("ext", head + ("msg",), {})]


def test_detached_agent_routes_stop_without_calling():
    a, calls = routed(False)
    a.answers["isDetachedFromFW"] = True
    assert [a._RcSetUpTask(), a._RcRunTask(), a._RcTearDownTask(), a._RcProcExtMsg("m")] == [STOP] * 4
    assert calls.seen == []


def test_callback_result_and_exception_pass_unchanged():
    def boom(*a):
        raise ValueError("boom")
    a = Agent(cbRun_=lambda *x: "anything", cbSetup_=boom)
    assert a._RcRunTask() == "anything"
    with pytest.raises(ValueError, match="boom"):
        a._RcSetUpTask()


def test_run_routing_without_run_callback_stops_without_calling(messaging_off):
    # Messaging off: the blocking external queue that replaces the run phase is not set
    # up, so the task keeps its run phase without a callback for it.
    calls = Calls()
    a = Agent(cbProcExtMsg_=ext, cbSetup_=calls.make("setup"), bBlockingExtQ_=True)
    assert a.cfg.isRunPhaseEnabled and callable(a.RunXTask)
    assert a._RcRunTask(1) == STOP and calls.seen == []


def test_release_racing_a_routing_answers_from_what_it_read():
    calls = Calls()

    class Racing(Agent):
        @property
        def isDetachedFromFW(self):
            self._CleanUp()  # released between the validity test and the callback's read
            return False
    a = Racing(cbSetup_=calls.make("setup"), cbRun_=calls.make("run"))
    assert a._RcSetUpTask() == STOP and calls.seen == []
    assert a._RcIsDetachedFromFW() is True


# --- messaging -----------------------------------------------------------------------

@pytest.fixture
def director(monkeypatch):
    """The message API's send and broadcast, recording and answering a message id."""
    seen = []
    monkeypatch.setattr(_XMsgDirectorImpl, "_SendXMsg", staticmethod(lambda *a, **k: seen.append(("send", a, k)) or 77))
    monkeypatch.setattr(_XMsgDirectorImpl, "_BroadcastXMsg",
                        staticmethod(lambda *a, **k: seen.append(("broadcast", a, k)) or 78))
    return seen


@pytest.mark.parametrize("rx,forwarded", [
    pytest.param(RcCommTask(uid=4711), 4711, id="communicating-task-by-uid"),
    pytest.param(5, 5, id="uid"),
])
def test_send_forwards_with_defaults(director, rx, forwarded):
    a = Agent(cbRun_=run)
    assert a._RcSendMsg(rx) == 77
    assert director == [("send", (forwarded,), {"lblID_": DONT_CARE, "clrID_": DONT_CARE, "payload_": None})]


def test_send_hands_a_non_communicating_task_object_on(director):
    rx = RcTask()
    assert Agent(cbRun_=run)._RcSendMsg(rx, 3, 4, "p") == 77
    assert director == [("send", (rx,), {"lblID_": 3, "clrID_": 4, "payload_": "p"})]


def test_send_converts_the_receiver_before_the_validity_test(director):
    class Counting(RcCommTask):
        reads = 0

        @property
        def taskUID(self):
            Counting.reads += 1
            return 1
    assert released_agent()._RcSendMsg(Counting()) == 0 and Counting.reads == 1 and director == []


def test_broadcast_forwards(director):
    a = Agent(cbRun_=run)
    assert a._RcBroadcastMsg(9) == 78 and a._RcBroadcastMsg(9, 2, "p") == 78
    assert director == [("broadcast", (9,), {"clrID_": DONT_CARE, "payload_": None}),
                        ("broadcast", (9,), {"clrID_": 2, "payload_": "p"})]


def test_messaging_disabled_forwards_nothing(messaging_off, warnings_seen, director):
    a = Agent(cbRun_=run)
    assert (a._RcSendMsg(1), a._RcBroadcastMsg(1), a._RcTriggerExtQProc()) == (0, 0, -1)
    assert warnings_seen() == 3 and director == [] and a.calls == []


def test_base_alone_is_an_invalid_agent():
    b = _RCTAgentBase()
    assert b._RcIsDetachedFromFW() is True and str(b) == "" and b._RcRunTask() == STOP
