"""The app-task connection: construction and its refusals, the binding of the driving
framework task and the state it carries into the mirror, the detachment, the self
check, the provider of the lifecycle delegate, the execution-state queries, the
current error, messages and queue requests, the text form and the release."""
import threading

import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskkit import _ETaskSelfCheckResultID as SCR
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EDepInjCmd
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code
from velmorrte._zoln._rfw.fwssys.fwmt.utask import apptaskconn
from velmorrte._zoln._rfw.fwssys.fwmt.utask.apptaskconn import _AppTaskConn
from velmorrte._zoln._rfw.fwssys.fwmt.utask.apptaskdefs import _EUTaskXState as XS, _UTaskMirror
from velmorrte._zoln._rfw.fwssys.fwmt.xtasksetupext import _XTaskSetupExt
from velmorrte._zoln._rfw.fwssys.fwmt.xtasksetupimpl import _XTaskSetupImpl
from velmorrte._zoln._rfw.fwssys.fwmt.api.xtaskfaultimpl import _XTaskErrorImpl

from apptaskpeers import KEY, ST, WAIT, Agent, Delegate, DrivingProfile, Driver, Setup, framework  # noqa: F401
import rblpeers
from rblpeers import warnings  # noqa: F401 (the fixture)

pytestmark = pytest.mark.usefixtures("framework")

STATE_PROPS = ["_isStarted", "_isPendingRun", "_isRunning", "_isDone", "_isCanceled", "_isFailed", "_isStopping",
               "_isCanceling", "_isAborting"]


def true_props(conn):
    return [name for name in STATE_PROPS if getattr(conn, name)]


def codes(*members):
    return [m.toSInt for m in members]


# ---- Construction.

def _mirror(cfg):
    return _UTaskMirror(Agent(cfg), cfg, "alias")


@pytest.mark.parametrize("make, code", [
    pytest.param(lambda cfg: (object(), cfg), Code.VFE_00014, id="no-mirror"),
    pytest.param(lambda cfg: (object(), _XTaskSetupImpl()), Code.VFE_00014, id="mirror-checked-first"),
    pytest.param(lambda cfg: (_mirror(cfg), _XTaskSetupImpl()), Code.VFE_00017, id="configuration-not-an-extension"),
    pytest.param(lambda cfg: (_mirror(cfg), (cfg._CleanUp(), cfg)[1]), Code.VFE_00017, id="configuration-invalid"),
])
def test_refused_construction_leaves_an_invalid_connection(reported, make, code):
    cfg = _XTaskSetupExt()
    mirror, config = make(cfg)
    reported()
    conn = _AppTaskConn(mirror, config)
    assert reported() == codes(code)
    assert (conn._isUTConnected, conn._taskUID, conn._taskConfig, conn._xCard, conn._utAgent) == (False, None, None, None, None)
    assert conn._PcSelfCheck() is SCR.eScrStop
    assert conn._UpdateUTD(Driver()) is False
    conn._DisconnectUTask()
    conn._IncEuRNumber()
    assert conn._xrNumber == -1 and not cfg.isFrozen
    assert str(conn) == "_AppTaskConn" and reported() == []


def test_accepted_construction():
    s = Setup()
    conn = s.conn
    assert s.cfg.isFrozen and conn._isUTConnected and conn._taskUID is None
    assert conn._taskConfig is s.cfg and conn._xCard.isValid and conn._utAgent is s.agent
    assert true_props(conn) == [] and conn._utXStateToString is None and conn._xrNumber == -1
    assert isinstance(conn, apptaskconn._IUTaskConn) and isinstance(conn, apptaskconn._LcDelegateClient)


def test_the_cards_face_made_when_first_asked_is_the_one_kept():
    s = Setup()
    card = s.conn._xCard
    assert card.isValid and s.conn._xCard is card
    s.conn._CleanUp()
    assert s.conn._xCard is None


# ---- Binding and the states carried into the mirror.

# Every framework-task state: the execution state it maps to, and whether the mirror
# stays attached.
MAPPING = [
    (ST.eInitialized, XS.eUTInitialized, True), (ST.ePendingRun, XS.eUTPendingRun, True),
    (ST.eRunning, XS.eUTRunning, True), (ST.eDone, XS.eUTDone, False), (ST.eCanceled, XS.eUTCanceled, False),
    (ST.eFailed, XS.eUTFailed, False), (ST.ePendingStopRequest, XS.eUTStopping, True),
    (ST.ePendingCancelRequest, XS.eUTCanceling, True), (ST.eProcessingCanceled, XS.eUTCanceling, True),
    (ST.eProcessingStopped, XS.eUTStopping, True), (ST.eFailedByXCmdReturn, XS.eUTAborting, True),
    (ST.eRunProgressAborted, XS.eUTAborting, True), (ST.ePreRunAborted, XS.eUTAborting, True),
    (ST.eSetupAborted, XS.eUTAborting, True), (ST.eProcessingAborted, XS.eUTAborting, True),
    (ST.eTeardownAborted, XS.eUTAborting, True), (ST.eTimerProcessingAborted, XS.eUTAborting, True),
]


@pytest.mark.parametrize("state, xstate, attached", [pytest.param(*row, id=row[0].name) for row in MAPPING])
def test_state_mapping_reaches_the_mirror(state, xstate, attached):
    s = Setup()
    s.bind(state)
    assert s.mirror._mrUTaskXState == xstate
    assert (s.mirror.mrUTConn is s.conn) is attached
    assert s.mirror.mrUTaskUID == 501001 and s.mirror.mrUTaskName == "XTask501001"
    expected = [] if xstate is XS.eUTInitialized else ["_isStarted", "_is" + xstate.name[3:]]
    assert true_props(s.conn) == sorted(expected, key=STATE_PROPS.index)


def test_binding_happens_once_and_the_iteration_count_starts_at_zero():
    s = Setup()
    s.conn._IncEuRNumber()
    assert s.conn._xrNumber == -1  # nothing bound: nothing counted
    driver = s.bind(ST.ePendingRun)
    assert s.conn._xrNumber == -1
    s.conn._IncEuRNumber()
    assert s.conn._xrNumber == 0
    other = Driver(ST.eRunning, uid=501002)
    assert s.conn._UpdateUTD(other) is True  # only the state is carried
    assert s.conn._xrNumber == 0 and s.conn._taskUID == 501001 and s.conn._isRunning
    assert driver.sendOperator.sent == []


class CountingConn(_AppTaskConn):
    """A connection class that overrides the run count, as an application's could."""

    def _IncEuRNumber(self):
        self.counted = getattr(self, "counted", 0) + 1
        super()._IncEuRNumber()


@pytest.mark.parametrize("connClass, overridden", [
    pytest.param(_AppTaskConn, False, id="runtime-class"),
    pytest.param(CountingConn, True, id="overriding-subclass"),
])
def test_a_runnables_run_count_reaches_its_connection(connClass, overridden):
    s = Setup()
    conn = connClass(s.mirror, s.cfg)
    s.mirror._MrUpdateConn(conn, s.agent, False)
    assert conn._UpdateUTD(Driver(ST.eRunning)) is True
    rbl, task = rblpeers.bound(rblpeers.runnable_class("RunExecutable", name="Run"))
    rbl._AbsRunnable__utc = conn
    rbl._IncEuRNumber()
    rbl._IncEuRNumber()
    assert conn._xrNumber == 1 and task.xrNumber == 2
    assert getattr(conn, "counted", 0) == (2 if overridden else 0)


@pytest.mark.parametrize("driver, code", [
    pytest.param(lambda: Driver(profile=DrivingProfile(frozen=False)), Code.VFE_00009, id="profile-not-frozen"),
    pytest.param(lambda: Driver(profile=DrivingProfile(drives=False)), Code.VFE_00010, id="profile-not-driving"),
    pytest.param(lambda: Driver(sender=False), Code.VFE_00946, id="no-send-operator"),
])
def test_refused_binding_starts_again_with_a_new_record(reported, driver, code):
    s = Setup()
    reported()
    assert s.conn._UpdateUTD(driver()) is False
    assert reported() == codes(code)
    assert s.conn._taskUID is None and true_props(s.conn) == [] and s.conn._utXStateToString is None
    s.bind(ST.eRunning)
    assert s.conn._isRunning and s.conn._taskUID == 501001


def test_refused_reports(reported):
    s = Setup()
    invalid = Driver()
    invalid.isValid = False
    reported()
    assert s.conn._UpdateUTD(invalid) is False
    assert reported() == codes(Code.VFE_00945)
    s.bind(ST.eRunning)
    s.driver._tskState = "no phase"
    assert s.conn._UpdateUTD(s.driver) is False
    assert reported() == codes(Code.VFE_00013, Code.VFE_00033)
    assert s.conn._isRunning and s.mirror._mrUTaskXState == XS.eUTRunning  # kept


def test_no_framework_connector_refuses_silently(reported):
    from velmorrte._zoln._rfw.fwssys.fwctrl.fwapidirap import _FwApiDirectorAP as AP
    s = Setup()
    lock = threading.RLock()
    AP._APSetFwApiDirector(None, lock)
    reported()
    assert s.conn._UpdateUTD(Driver()) is False
    assert reported() == []


@pytest.mark.parametrize("before, warned", [
    pytest.param(ST.eRunning, True, id="first-failure"),
    pytest.param(ST.eProcessingAborted, False, id="after-aborting"),
])
def test_failure_detaches_the_mirror(warnings, before, warned):  # noqa: F811
    s = Setup()
    s.bind(before)
    warnings()
    assert s.report(ST.eFailed) is True
    lines = warnings()
    assert len(lines) == (1 if warned else 0)
    if warned:
        assert "Task 'xtask501001'" in lines[0]
    assert s.mirror._mrUTaskXState == XS.eUTFailed and s.mirror.mrUTConn is None
    assert s.conn._taskUID is None and s.conn._utAgent is None and not s.conn._isUTConnected


@pytest.mark.parametrize("main, label", [
    pytest.param(False, "Task 'xtask501001'", id="plain-task"),
    pytest.param(True, "Main task 'xtask501001'", id="main-task"),
])
def test_a_failed_tasks_warning_names_its_kind_once(warnings, main, label):  # noqa: F811
    s = Setup(main=main)
    s.bind(ST.eRunning)
    warnings()
    assert s.report(ST.eFailed) is True
    line, = warnings()
    assert line.endswith(f"] {label} has failed."), line


def test_reports_after_the_detachment(reported):
    s = Setup()
    s.bind(ST.eRunning)
    assert s.report(ST.eDone) is True
    reported()
    assert s.report(ST.eCanceled) is False
    assert s.report(ST.ePendingStopRequest) is False
    assert reported() == []
    assert s.report(ST.eRunning) is False
    assert reported() == codes(Code.VFE_00034)
    assert s.conn._isRunning  # the record keeps answering
    assert s.conn._utXStateToString == XS.eUTRunning._ToString(True)


# ---- Detachment.

@pytest.mark.parametrize("state, api, delegate, stops, xstate", [
    pytest.param(ST.eRunning, False, True, 0, XS.eUTRunning, id="release-never-stops"),
    pytest.param(ST.eRunning, True, True, 1, XS.eUTRunning, id="api-request-stops-a-running-task"),
    pytest.param(ST.ePendingRun, True, True, 0, XS.eUTPendingRun, id="pending-not-stopped"),
    pytest.param(ST.ePendingStopRequest, True, True, 0, XS.eUTStopping, id="stopping-not-stopped"),
    pytest.param(ST.eProcessingAborted, True, True, 0, XS.eUTAborting, id="aborting-not-stopped"),
    pytest.param(ST.eRunning, True, False, 0, XS.eUTRunning, id="no-delegate-mirror-state"),
])
def test_disconnect(state, api, delegate, stops, xstate):
    s = Setup(delegate=delegate)
    s.bind(state)
    s.conn._DisconnectUTask(bDetachApiRequest_=api)
    assert s.mirror.mrUTConn is None and s.mirror._mrUTaskXState == xstate
    if delegate:
        assert s.delegate.tm.stops == [(s.conn, False, False)] * stops


# The connection's state queries read what each change left, whichever path made it.
@pytest.mark.parametrize("change, connected, running", [
    pytest.param(lambda s: None, True, True, id="bound-running"),
    pytest.param(lambda s: s.conn._DisconnectUTask(), False, True, id="disconnected-record-kept"),
    pytest.param(lambda s: s.report(ST.ePendingStopRequest), True, False, id="stopping"),
    pytest.param(lambda s: s.report(ST.eDone), False, False, id="done-detaches"),
    pytest.param(lambda s: s.report(ST.eFailed), False, False, id="failed-detaches"),
    pytest.param(lambda s: s.conn.CleanUp(), False, False, id="released"),
])
def test_state_queries_follow_each_change(change, connected, running):
    s = Setup()
    s.bind(ST.eRunning)
    change(s)
    assert (s.conn._isUTConnected, s.conn._isRunning) == (connected, running)


def test_disconnect_before_any_state_keeps_the_mirror():
    s = Setup()
    s.conn._DisconnectUTask(bDetachApiRequest_=True)
    assert s.mirror.mrUTConn is s.conn


# ---- Self check.

@pytest.mark.parametrize("stored, setup, answer, kept", [
    pytest.param(SCR.eScrAbort, {}, SCR.eScrAbort, SCR.eScrAbort, id="stored-not-ok-is-final"),
    pytest.param(SCR.eScrNA, {"delegate": False}, SCR.eScrStop, SCR.eScrStop, id="no-delegate"),
    pytest.param(SCR.eScrNA, {"failed": True}, SCR.eScrStop, SCR.eScrStop, id="task-manager-failed"),
    pytest.param(SCR.eScrNA, {"cur": False}, SCR.eScrNA, SCR.eScrNA, id="other-thread-stored-answer"),
    pytest.param(SCR.eScrNA, {"scr": SCR.eScrStop}, SCR.eScrStop, SCR.eScrStop, id="own-thread-asks-the-task"),
])
def test_self_check(stored, setup, answer, kept):
    s = Setup(delegate=setup.get("delegate", True))
    s.bind()
    s.mirror._mrSelfCheckResult = stored
    if s.delegate is not None:
        s.delegate.failed = setup.get("failed", False)
        s.delegate.tm.cur = setup.get("cur", True)
        s.delegate.tm.scr = setup.get("scr", SCR.eScrOK)
    assert s.conn._PcSelfCheck() == answer
    assert s.mirror._mrSelfCheckResult == kept


# ---- The provider of the lifecycle delegate.

class Provider:
    def __init__(self, delegate):
        self.delegate = delegate

    def _GetLcDelegate(self):
        return self.delegate


def test_provider_injection(reported):
    first, second = Provider(Delegate()), Provider(Delegate())
    reported()
    assert _AppTaskConn._SetPRFC(KEY + 1, first) is False
    assert _AppTaskConn._SetPRFC("key", first) is False
    assert reported() == codes(Code.VFE_00035, Code.VFE_00035)
    assert _AppTaskConn._ClsDepInjection(_EDepInjCmd.eDeInject, KEY, first) is True  # the command does not decide
    assert _AppTaskConn._SetPRFC(KEY, second) is True
    assert _AppTaskConn._AppTaskConn__prfc is first  # the first stays
    s = Setup(delegate=False)
    s.bind()
    assert s.conn._currentError is None  # the read takes the provider's delegate
    assert s.conn._PcGetLcDelegate() is first.delegate
    assert _AppTaskConn._ClsDepInjection(_EDepInjCmd.eInject, KEY, None) is True
    assert _AppTaskConn._SetPRFC(KEY, None) is True and _AppTaskConn._AppTaskConn__prfc is None
    other = Setup(delegate=False)
    assert other.conn._currentError is None and not other.conn._PcIsLcDelegateSet()


# ---- The current error.

class Entry:
    def __init__(self, fatal=False, frc=False, anonymous=False):
        self.uniqueID, self.shortMessage, self.errorCode = 77, "broken", Code.UE_00013
        self.isFatalError, self.hasNoImpactByFrcLinkage, self.isAnonymousError = fatal, frc, anonymous


class Emblem:
    isDrivingXTask = True


class Holder:
    def __init__(self, entry=None, clears=True):
        self.taskEmblem, self._currentErrorEntry, self.clears, self.cleared = Emblem(), entry, clears, 0

    currentErrorUniqueID = property(lambda self: None if self._currentErrorEntry is None else 77)
    isErrorFree = property(lambda self: self._currentErrorEntry is None)

    def ClearError(self):
        self.cleared += 1
        if self.clears:
            self._currentErrorEntry = None
        return self.clears


@pytest.mark.parametrize("entry, fatal, code", [
    pytest.param(Entry(), False, Code.UE_00013, id="plain"),
    pytest.param(Entry(fatal=True), True, Code.UE_00013, id="fatal"),
    pytest.param(Entry(frc=True), True, Code.UE_00013, id="impact-taken-by-failure-cause"),
    pytest.param(Entry(anonymous=True), False, None, id="anonymous"),
])
def test_current_error_is_the_apis_task_error(entry, fatal, code):
    s = Setup()
    s.bind()
    s.delegate.tm.holder = Holder(entry)
    err = s.conn._currentError.terr
    assert isinstance(err, _XTaskErrorImpl)
    assert (err._uniqueID, err._isFatalError, err._message, err._errorCode) == (77, fatal, "broken", code)


def _holder_without_emblem():
    h = Holder(Entry())
    h.taskEmblem = None
    return h


@pytest.mark.parametrize("arrange, code", [
    pytest.param(lambda s: s.delegate.__setattr__("shutdown", True), None, id="shutdown"),
    pytest.param(lambda s: s.delegate.__setattr__("available", False), None, id="task-manager-unavailable"),
    pytest.param(lambda s: s.delegate.tm.__setattr__("holder", None), Code.VFE_00036, id="no-holder"),
    pytest.param(lambda s: s.delegate.tm.__setattr__("holder", _holder_without_emblem()), None, id="no-emblem"),
    pytest.param(lambda s: s.delegate.tm.__setattr__("holder", Holder()), None, id="no-error"),
    pytest.param(lambda s: s.conn._DisconnectUTask(), None, id="detached"),
])
def test_current_error_none(reported, arrange, code):
    s = Setup()
    s.bind()
    s.delegate.tm.holder = Holder(Entry())
    arrange(s)
    reported()
    assert s.conn._currentError is None
    assert reported() == ([] if code is None else codes(code))


@pytest.mark.parametrize("bind", [
    pytest.param(lambda s: None, id="never-bound"),
    pytest.param(lambda s: s.bind(ST.eInitialized), id="bound-start-refused"),  # refused once the lifecycle failed
])
def test_current_error_of_a_task_never_started_is_none_and_silent(reported, bind):
    s = Setup()
    bind(s)
    s.delegate.tm.holder = None  # no framework task ever ran, so the task manager holds no error holder for it
    reported()
    assert [s.conn._currentError for _ in range(3)] == [None] * 3
    assert reported() == []


def test_current_error_read_while_the_mode_is_not_normal():
    s = Setup()
    s.bind()
    s.delegate.tm.holder = Holder(Entry())
    s.delegate.normal = False
    assert s.conn._currentError is not None
    assert s.conn._ClearCurrentError() is False and s.delegate.tm.holder.cleared == 0


@pytest.mark.parametrize("holder, result, cleared, code", [
    pytest.param(lambda: Holder(Entry()), True, 1, None, id="cleared"),
    pytest.param(lambda: Holder(), True, 0, None, id="nothing-to-clear"),
    pytest.param(lambda: Holder(Entry(), clears=False), False, 1, Code.VFE_00023, id="not-cleared"),
])
def test_clear_current_error(reported, holder, result, cleared, code):
    s = Setup()
    s.bind()
    h = s.delegate.tm.holder = holder()
    reported()
    assert s.conn._ClearCurrentError() is result
    assert h.cleared == cleared and reported() == ([] if code is None else codes(code))


@pytest.mark.parametrize("op, text", [
    pytest.param(lambda c: c._ClearCurrentError(), "clear its current error", id="clear"),
    pytest.param(lambda c: c._SetTaskError(False, "m"), "set its error", id="set"),
    pytest.param(lambda c: c._SetTaskError(True, "m", Code.UE_00013), "set its fatal error", id="set-fatal"),
])
def test_error_operations_off_the_tasks_thread_warn(warnings, op, text):  # noqa: F811
    s = Setup()
    s.bind()
    s.delegate.tm.holder = Holder(Entry())
    s.delegate.tm.cur = False
    warnings()
    assert op(s.conn) in (False, None)
    lines = warnings()
    assert len(lines) == 1 and text in lines[0] and "501001" in lines[0]
    assert s.delegate.tm.holder.cleared == 0


# ---- Messages and queue requests.

@pytest.mark.parametrize("state, sent, triggered", [
    pytest.param(ST.eInitialized, "sent", -1, id="initialized"),
    pytest.param(ST.ePendingRun, "sent", -1, id="pending"),
    pytest.param(ST.eRunning, "sent", 3, id="running"),
    pytest.param(ST.ePendingStopRequest, "sent", 3, id="stopping"),
    pytest.param(ST.ePendingCancelRequest, "sent", -1, id="canceling"),
    pytest.param(ST.eSetupAborted, False, -1, id="aborting"),
])
def test_messages_by_state(reported, state, sent, triggered):
    s = Setup()
    s.bind(state)
    reported()
    assert s.conn._SendXMsg("msg") == sent
    assert s.conn._TriggerQueueProcessing(True) == triggered
    assert s.driver.sendOperator.sent == (["msg"] if sent else [])
    assert s.driver.sendOperator.triggered == ([True] if triggered == 3 else [])
    assert reported() == []


@pytest.mark.parametrize("state", [ST.eDone, ST.eFailed])
def test_messages_of_a_detached_task(reported, state):
    s = Setup()
    s.bind(state)
    reported()
    assert s.conn._SendXMsg("msg") is False and s.conn._TriggerQueueProcessing(False) is False
    assert reported() == []


def test_messages_without_delegate_or_driver(reported, warnings, capsys):  # noqa: F811
    s = Setup(delegate=False)
    reported()
    assert s.conn._SendXMsg("msg") is False and s.conn._TriggerQueueProcessing(True) is False
    assert reported() == []
    unbound = Setup()
    assert unbound.conn._TriggerQueueProcessing(True) == -1
    out = capsys.readouterr().out
    assert "Cannot trigger the queue processing of task 'alias'" in out


def test_send_without_driver_is_an_error(reported):
    s = Setup()
    reported()
    assert s.conn._SendXMsg("msg") is False
    assert reported() == codes(Code.UE_00178)


class Msg:
    def __init__(self, internal):
        self.isInternalMsg = internal


def plain_msg(internal):
    """An application message of exactly the runtime's class, read in C++."""
    from test_xmsgwire import Ch, plain_message
    return plain_message(None, channel=Ch.eChIntraTask if internal else Ch.eChInterTask)


@pytest.mark.parametrize("make", [pytest.param(Msg, id="double"), pytest.param(plain_msg, id="plain")])
@pytest.mark.parametrize("internal, mandatory, sent, code", [
    pytest.param(True, False, False, Code.VFE_00942, id="internal"),
    pytest.param(False, True, False, Code.VFE_00943, id="external-queue-mandatory"),
    pytest.param(False, False, "sent", None, id="external"),
])
def test_messages_of_a_driver_not_an_application_tasks(reported, make, internal, mandatory, sent, code):
    from velmorrte._zoln._rfw.fwssys.assys.fwsscommon import _FwSSCommon
    s = Setup()
    s.bind(xtask=False)
    _FwSSCommon._SetSenderExternalQueueSupportMandatory(mandatory)
    try:
        reported()
        assert s.conn._SendXMsg(make(internal)) == sent
        assert s.conn._TriggerQueueProcessing(True) == -1
        assert reported() == ([] if code is None else codes(code)) + codes(Code.VFE_00027)
    finally:
        _FwSSCommon._SetSenderExternalQueueSupportMandatory(False)


# ---- Text form, labels and release.

def test_text_form():
    s = Setup(main=True)
    assert str(s.conn) == "[AppTaskConn] [alias] , agent: AgentText"
    s.bind(ST.eDone)
    assert str(s.conn) == "[AppTaskConn] [XTask501001] "  # detached: no agent
    s.conn.CleanUp()
    assert str(s.conn) == "_AppTaskConn"


def test_release(reported):
    s = Setup()
    s.bind(ST.eRunning)
    s.conn.CleanUp()
    s.conn.CleanUp()
    assert s.mirror._mrUTaskXState == XS.eUTRunning and s.mirror.mrUTConn is None
    assert s.cfg.isValid and s.cfg.isFrozen  # the app task's
    assert true_props(s.conn) == [] and s.conn._utXStateToString is None and s.conn._xrNumber == -1
    assert (s.conn._isUTConnected, s.conn._taskConfig, s.conn._xCard) == (False, None, None)
    reported()
    assert s.conn._currentError is None and s.conn._ClearCurrentError() is False
    assert s.conn._SendXMsg("m") is False and s.conn._TriggerQueueProcessing(True) is False
    assert s.conn._UpdateUTD(s.driver) is False and reported() == []


# ---- Concurrency.

def test_state_change_and_detach_on_two_threads_never_deadlock():
    """The driver's thread holds its state mutex and reports a state while another
    thread detaches the task on request, whose pre-check and stop need that mutex."""
    s = Setup()
    s.bind(ST.eRunning)
    holding, detaching = threading.Event(), threading.Event()
    done = []

    class StoppingManager(type(s.delegate.tm)):
        def StopUTask(self, utConn_, bCancel_=False, bCleanupDriver_=True, tskOpPCheck_=None):
            s.driver.mtx.Take()  # as the real manager does while it stops the driver
            s.driver.mtx.Give()
            return super().StopUTask(utConn_, bCancel_, bCleanupDriver_, tskOpPCheck_)

    s.delegate.tm = StoppingManager()

    def driver_thread():
        s.driver.mtx.Take()
        holding.set()
        detaching.wait(WAIT)
        s.driver.go(ST.ePendingStopRequest)
        done.append(s.conn._UpdateUTD(s.driver))
        s.driver.mtx.Give()

    def detach_thread():
        holding.wait(WAIT)
        threading.Timer(0.05, detaching.set).start()
        s.conn._DisconnectUTask(bDetachApiRequest_=True)
        done.append("detached")

    threads = [threading.Thread(target=t, daemon=True) for t in (driver_thread, detach_thread)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(WAIT)
    assert not any(t.is_alive() for t in threads), "deadlock"
    assert sorted(map(str, done)) == ["True", "detached"]
    assert s.mirror.mrUTConn is None


def test_operations_racing_the_release_answer_neutrally():
    rounds = 50
    for _ in range(rounds):
        s = Setup()
        s.bind(ST.eRunning)
        start = threading.Barrier(3, timeout=WAIT)
        errors = []

        def use():
            try:
                start.wait()
                for _ in range(20):
                    assert s.conn._isRunning in (True, False)
                    assert s.conn._SendXMsg("m") in ("sent", False)
                    assert s.conn._utXStateToString in (None, "running", XS.eUTRunning._ToString(True))
                    assert s.conn._TriggerQueueProcessing(True) in (3, False, -1)
                    s.conn._IncEuRNumber()
            except Exception as e:  # noqa: BLE001 (reported below)
                errors.append(e)

        def release():
            start.wait()
            s.conn.CleanUp()

        threads = [threading.Thread(target=f) for f in (use, use, release)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(WAIT)
        assert not any(t.is_alive() for t in threads) and errors == []
        assert not s.conn._isRunning and s.conn._xrNumber == -1


# ---- The log manager reaches the current error of the calling thread's application
# task through the task's own connection.

from apptaskpeers import ApiTaskError  # noqa: E402
from test_logdirector import delegate, director, task  # noqa: E402,F401 (the fixtures)


def test_log_manager_reads_and_clears_through_the_connection(director, task):  # noqa: F811
    s = Setup()
    s.bind()
    s.delegate.tm.holder = Holder(Entry(fatal=True))
    task.conn = s.conn
    err = director._GetCurrentXTaskError()
    assert isinstance(err, ApiTaskError) and err.terr._isFatalError is True
    assert director._ClearCurrentXTaskError() is True
    assert s.delegate.tm.holder.cleared == 1 and director._GetCurrentXTaskError() is None
