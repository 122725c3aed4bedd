"""The log entry as Python code sees it: construction with its checks and reports,
queries, colours, cloning, re-stamping, the class-level header switches, the header
pieces on and off and the text, and subclasses that override its hooks."""
import enum
import re
import threading

import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.logging import logitem
from velmorrte._zoln._rfw.fwssys.fwcore.logging.logconsts import _EErrorImpact, _ELogType
from velmorrte._zoln._rfw.fwssys.fwcore.logging.logitem import _LogItem
from velmorrte._zoln._rfw.fwssys.fwcore.logrd.logpacket import _EColorCode, _ELRType, _IRDLogRP, _LogPacket
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EDepInjCmd
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds2 import _AbsSlotsObject
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code
from velmorrte._zoln._rfw.fwtdb.fwphraseid import _EFwPhraseID
from velmorrte._zoln._rfw.fwtdb.fwtdbcore import _FwTDbCore

T = _ELogType
WAIT = 10  # seconds: the bound of every wait on a test thread
STAMP = re.compile(r"\d\d:\d\d:\d\d\.\d{3}")
_ELogType.ERR.compactName  # the first text fetch creates the text database, which may print


class Phase(enum.IntEnum):
    """Members with the values of the task execution phases the header tells apart."""
    eNA = 0
    eFwHandling = 21
    eRblSetup = 31
    eXTaskRun = 43


FW_AT_LOAD = dict(includeUniqueID_=True, includeTimestamp_=True, includeTaskName_=True, includeTaskID_=True,
                  includeFuncName_=True, includeFileName_=True, includeLineNo_=True, includeCallstack_=True,
                  includeRaisedByInfo_=True, includeEuNum_=True, includeErrImp_=True, includeExecPhase_=True)
USER_AT_LOAD = dict(FW_AT_LOAD, includeUniqueID_=False, includeFuncName_=False, includeEuNum_=False,
                    includeErrImp_=False, includeExecPhase_=False)


@pytest.fixture
def switches():
    """The class-level switches at their load values, and back at them afterwards."""
    def restore():
        _LogItem._ClsDepInjection(_EDepInjCmd.eInject, bUserFmt_=False, **FW_AT_LOAD)
        _LogItem._ClsDepInjection(_EDepInjCmd.eInject, bUserFmt_=True, **USER_AT_LOAD)
        _LogItem._ClsDepInjection(_EDepInjCmd.eInject, bHLMode_=True)
    restore()
    yield
    restore()


def header(entry):
    """The header with the time of day as TS."""
    text = entry.header
    return None if text is None else STAMP.sub("TS", text)


def text(entry):
    return STAMP.sub("TS", entry.ToString())


# ---- The class.

def test_bases_and_module():
    assert _LogItem.__mro__[1:3] == (_AbsSlotsObject, _IRDLogRP)
    assert [n for n in dir(logitem) if not n.startswith("__")] == ["_LogItem"]
    assert _LogItem._IsCompactOutputFormatEnabled() is True


# ---- Construction.

def test_info_entry_with_a_short_message(switches):
    entry = _LogItem(T.INF, shortMsg_="  word  ")
    assert entry.isValid and not entry.isInvalid
    assert (entry.shortMessage, entry.longMessage, entry.message) == ("word", None, "word")
    assert (entry.dtaskUID, entry.uniqueID, entry.taskXPhase) == (None, -1, 0)
    assert entry.dtaskName == threading.current_thread().name
    assert (entry.filePath, entry.fileName, entry.functionName, entry.lineNo) == (None, None, None, None)
    assert entry._logPacket._recColor is _EColorCode.NONE
    assert STAMP.fullmatch(entry.timestampMS)


@pytest.mark.parametrize("log_type, short, expected", [
    pytest.param(T.FREE, "  word  ", "  word  ", id="free-keeps-blanks"),
    pytest.param(T.INF, "   ", "", id="blanks-only"),
    pytest.param(T.INF, None, "", id="none"),
    pytest.param(T.INF, "\u3000word\u00a0", "word", id="host-white-space"),
    pytest.param(T.INF, 42, 42, id="no-text-kept"),
])
def test_short_message(log_type, short, expected):
    assert _LogItem(log_type, shortMsg_=short).shortMessage == expected


def test_long_message_is_kept_unchanged():
    entry = _LogItem(T.INF, longMsg_="  long  ")
    assert entry.longMessage == "  long  " and entry.message == ""


@pytest.mark.parametrize("task_name, x_task, expected", [
    pytest.param(" worker ", None, "worker", id="stripped"),
    pytest.param("   ", None, "MainThread", id="blanks-take-the-thread"),
    pytest.param("worker", True, "worker", id="x-task-true"),
    pytest.param("worker", False, None, id="x-task-false-removes-the-given"),
    pytest.param(None, False, None, id="x-task-false-removes-the-thread"),
])
def test_task_name(switches, task_name, x_task, expected):
    assert _LogItem(T.INF, taskName_=task_name, bXTaskTask_=x_task).dtaskName == expected


@pytest.mark.parametrize("task_id, expected", [
    pytest.param(7, 7, id="integer"),
    pytest.param("7", None, id="text-dropped"),
    pytest.param(True, True, id="boolean-kept"),
    pytest.param(2 ** 70, 2 ** 70, id="beyond-64-bits"),
])
def test_task_id(reports, task_id, expected):
    entry = _LogItem(T.INF, taskID_=task_id)
    assert entry.dtaskUID is expected or entry.dtaskUID == expected
    assert type(entry.dtaskUID) is type(expected)
    assert reports() == []


@pytest.mark.parametrize("kwargs, code", [
    pytest.param(dict(logType_=60), Code.VFE_00434, id="type-no-member"),
    pytest.param(dict(logType_=None, taskName_=42), Code.VFE_00434, id="type-checked-first"),
    pytest.param(dict(logType_=T.INF, taskName_=42), Code.VFE_00435, id="task-name-no-text"),
    pytest.param(dict(logType_=None, cloneby_="entry"), Code.VFE_00433, id="clone-of-no-entry"),
])
def test_rejected_arguments(reports, kwargs, code):
    entry = _LogItem(**kwargs)
    assert entry.isInvalid and entry._bCleanedUp
    assert reports() == ["FTL " + str(code.toSInt)]


def test_skipped_set_up_reports_nothing(reports):
    entry = _LogItem(60, taskName_=42, cloneby_="x", doSkipSetup_=True)
    assert entry.isInvalid and not entry._bCleanedUp and entry.shortMessage is None
    assert reports() == []


# ---- Queries.

@pytest.mark.parametrize("log_type, color, lr", [
    pytest.param(T.FREE, _EColorCode.NONE, _ELRType.LR_FREE, id="free"),
    pytest.param(T.TRC, _EColorCode.NONE, _ELRType.LR_TRC, id="trace"),
    pytest.param(T.XDBG, _EColorCode.NONE, _ELRType.LR_DBG, id="api-debug"),
    pytest.param(T.INF, _EColorCode.NONE, _ELRType.LR_INF, id="info"),
    pytest.param(T.XKPI, _EColorCode.BLUE, _ELRType.LR_KPI, id="api-kpi"),
    pytest.param(T.WNG, _EColorCode.YELLOW, _ELRType.LR_WNG, id="warning"),
    pytest.param(T.XWNG_URGENT, _EColorCode.RED, _ELRType.LR_WNG, id="api-urgent-warning"),
    pytest.param(T.ERR_NSY, _EColorCode.RED, _ELRType.LR_ERR, id="error"),
    pytest.param(T.FTL_BU, _EColorCode.RED, _ELRType.LR_FTL, id="fatal"),
])
def test_colour_and_packet(log_type, color, lr):
    entry = _LogItem(log_type)
    packet = entry._logPacket
    assert isinstance(packet, _LogPacket) and packet is entry._logPacket
    assert (packet._recColor, packet._recType) == (color, lr)
    assert packet._recItem is entry
    entry._Adapt(logType_=T.INF)
    assert entry.logType is T.INF and entry._logPacket._recColor is color


@pytest.mark.parametrize("log_type, group, user_error, fatal, warning, kpi, free", [
    pytest.param(T.XERR_NSY, T.ERR, True, False, False, False, False, id="api-error"),
    pytest.param(T.FTL_SOX, T.FTL, False, True, False, False, False, id="fatal"),
    pytest.param(T.WNG_URGENT, T.WNG, False, False, True, False, False, id="urgent-warning"),
    pytest.param(T.XKPI, T.KPI, False, False, False, True, False, id="api-kpi"),
    pytest.param(T.FREE, T.FREE, False, False, False, False, True, id="free"),
])
def test_type_queries(log_type, group, user_error, fatal, warning, kpi, free):
    entry = _LogItem(log_type)
    assert (entry.isUserError, entry.isFatalError, entry.isWarning, entry.isKPI, entry.isFreeLog) == (
        user_error, fatal, warning, kpi, free)
    assert entry.isError is (user_error or fatal)
    assert entry._logTypeGrpID is group
    assert entry.isFwApiLog is log_type.isFwApiLogType


def test_neutral_queries_of_a_plain_entry():
    entry = _LogItem(T.ERR)
    assert not (entry.isClone or entry.isPendingResolution or entry.hasErrorImpact or entry.hasNoImpactByFrcLinkage)
    assert entry.hasNoErrorImpact
    assert (entry.errorImpact, entry.errorCode, entry.callstack, entry._errorCode2String) == (None, None, None, None)
    assert (entry._causedBySystemException, entry._nestedLogXcp, entry._taskInstance) == (None, None, None)
    assert entry.xrNumber is None and entry._xrNumber is None


@pytest.mark.parametrize("log_type, my_tid, mine", [
    pytest.param(T.ERR, 5, True, id="error-of-the-task"),
    pytest.param(T.ERR, 6, False, id="error-of-another"),
    pytest.param(T.ERR, None, False, id="no-task"),
    pytest.param(T.INF, 5, False, id="no-error"),
])
def test_task_errors(log_type, my_tid, mine):
    entry = _LogItem(log_type, taskID_=5)
    assert entry.IsMyTaskError(my_tid) is mine and entry.IsForeignTaskError(my_tid) is (not mine)


def test_after_clean_up():
    entry = _LogItem(T.ERR, shortMsg_="m")
    entry.CleanUp()
    assert entry.isInvalid and entry.uniqueID is None and entry.message is None
    assert entry.taskXPhase == 0 and entry._logPacket is None and entry.header is None
    assert entry.ToString() == "" and str(entry) == ""


def test_entry_without_stamp_never_shows_the_time_of_formatting():
    entry = _LogItem(T.INF, doSkipSetup_=True)
    assert entry.timestampMS == _FwTDbCore.GetText(_EFwPhraseID.eTimeKit_GetTimeStamp_FmrStr_01)


# ---- Cloning.

def test_clone_of_a_valid_entry_shares_fields_and_packet(reports):
    source = _LogItem(T.ERR, taskName_="w", taskID_=3, shortMsg_="s", longMsg_="l", xrn_=9)
    source._Adapt(uniqueID_=4, eTaskExecPhaseID_=Phase.eRblSetup)
    clone = _LogItem("not a type", cloneby_=source)
    assert clone._logPacket is source._logPacket
    assert [getattr(clone, q) for q in ("logType", "dtaskName", "dtaskUID", "shortMessage", "longMessage",
                                         "xrNumber", "uniqueID", "taskXPhase", "timestampMS")] == [
        getattr(source, q) for q in ("logType", "dtaskName", "dtaskUID", "shortMessage", "longMessage",
                                      "xrNumber", "uniqueID", "taskXPhase", "timestampMS")]
    assert clone.taskXPhase is Phase.eRblSetup
    assert reports() == []


def test_clone_of_an_invalid_entry_is_invalid_without_report(reports):
    clone = _LogItem(T.INF, cloneby_=_LogItem(T.INF, doSkipSetup_=True))
    assert clone.isInvalid and not clone._bCleanedUp
    assert reports() == []


def test_plain_entry_does_not_clone(reports):
    assert _LogItem(T.ERR).Clone() is None
    assert reports() == ["ERR " + str(Code.VUE_00038.toSInt)]


# ---- Re-stamping.

class Recording(_LogItem):
    """Records the calls of its hooks."""
    __slots__ = ("calls",)

    def __init__(self, *args, **kwargs):
        self.calls = []
        super().__init__(*args, **kwargs)

    def _SetCleanUpPermission(self, bCleanupPermitted_):
        self.calls.append(("_SetCleanUpPermission", bCleanupPermitted_))

    def _CleanUp(self):
        self.calls.append(("_CleanUp",))
        super()._CleanUp()


def test_adapt_without_arguments_changes_nothing():
    entry = Recording(T.ERR, shortMsg_="s")
    before = entry.ToString()
    entry._Adapt()
    assert entry.ToString() == before and entry.calls == []


def test_adapt_stores_each_value_given():
    entry = Recording(T.ERR, taskName_="w", taskID_=1, shortMsg_="s")
    entry._Adapt(T.FTL, "short", 0, False, Phase.eFwHandling, "task", 8)
    assert (entry.logType, entry.shortMessage, entry.uniqueID, entry.taskXPhase) == (T.FTL, "short", 0, Phase.eFwHandling)
    assert (entry.dtaskName, entry.dtaskUID) == ("task", 8)
    assert entry.calls == [("_SetCleanUpPermission", False)]


def test_adapt_refuses_a_type_that_is_no_member():
    with pytest.raises(TypeError):
        _LogItem(T.ERR)._Adapt(logType_="ERR")


def test_force_clean_up_runs_the_hook_once():
    entry = Recording(T.ERR)
    entry._ForceCleanUp()
    entry._ForceCleanUp()
    assert entry.calls == [("_CleanUp",)] and entry.isInvalid


def test_packet_release_reaches_the_subclass_hooks():
    class Shouting(Recording):
        __slots__ = ()

        def _ToString(self):
            return "LOUD"

    entry = Shouting(T.WNG)
    packet = entry._logPacket
    assert packet._recToStr == "LOUD" and packet._recItem is entry
    packet._CleanUp()
    assert entry.calls == [("_CleanUp",)] and entry.isInvalid


def test_packet_gives_a_face_to_an_entry_it_outlives():
    entry = _LogItem(T.ERR, shortMsg_="kept")
    packet, expected = entry._logPacket, entry.ToString()
    del entry
    face = packet._recItem
    assert type(face) is _LogItem and face.ToString() == expected and face._logPacket is packet


# ---- Class-level switches, seen through the header.

def test_switches_at_load(switches):
    framework = _LogItem(T.ERR, taskName_="w", taskID_=1)
    framework._Adapt(uniqueID_=5, eTaskExecPhaseID_=Phase.eRblSetup)
    user = _LogItem(T.XERR, taskName_="w", taskID_=1)
    user._Adapt(uniqueID_=5)
    assert header(framework) == "[5][TS][ERR][w:1|-|xph:31]"
    assert header(user) == "[TS][XERR][w:1]"


def test_injection_with_only_a_command(switches):
    assert _LogItem._DepInjection(_EDepInjCmd.eDeInject) is None  # the object base's entry passes it on
    entry = _LogItem(T.ERR, taskName_="w", taskID_=1)
    entry._Adapt(uniqueID_=5, eTaskExecPhaseID_=Phase.eRblSetup)
    assert header(entry) == "[5][TS][ERR]"  # neither task name nor task id: no task part


def test_highlighting_alone_changes_nothing_else(switches):
    _LogItem._ClsDepInjection(_EDepInjCmd.eInject, bHLMode_=False, bUserFmt_=True, includeUniqueID_=True)
    entry = _LogItem(T.XERR, taskName_="w")
    entry._Adapt(uniqueID_=5)
    assert header(entry) == "[TS][XERR][w]"


@pytest.mark.parametrize("flags, expected", [
    pytest.param({}, "[TS][ERR][w|-|xph:21]", id="at-load"),
    pytest.param(dict(includeEuNum_=False), "[TS][ERR][w|xph:21]", id="run-number-off"),
    pytest.param(dict(includeEuNum_=None), "[TS][ERR][w|-|xph:21]", id="run-number-none-keeps"),
    pytest.param(dict(includeExecPhase_=False), "[TS][ERR][w|-]", id="phase-off"),
    pytest.param(dict(includeTaskName_=None), "[TS][ERR]", id="task-name-none-reads-off"),
])
def test_injected_switches_shape_the_header(switches, flags, expected):
    _LogItem._ClsDepInjection(_EDepInjCmd.eInject, **dict(FW_AT_LOAD, **flags))
    entry = _LogItem(T.ERR, taskName_="w")
    entry._Adapt(eTaskExecPhaseID_=Phase.eFwHandling)
    assert header(entry) == expected


# ---- Header pieces on and off, and the text.

@pytest.mark.parametrize("log_type, kwargs, adapt, flags, expected_header, expected_text", [
    pytest.param(T.INF, dict(taskName_="w", shortMsg_="hi"), {}, {}, "[TS][INF][w]", "[TS][INF][w] hi",
                 id="compact"),
    pytest.param(T.WNG, dict(taskName_="w", shortMsg_="hi"), {}, dict(includeTimestamp_=False), "[WNG][w]",
                 "[WNG][w] hi", id="compact-without-stamp"),
    pytest.param(T.WNG, dict(taskName_="w", shortMsg_="hi"), {}, dict(includeTimestamp_=False, includeTaskName_=False),
                 "[WNG]", "[WNG] hi", id="compact-without-stamp-and-name"),
    pytest.param(T.ERR, dict(taskName_="w", taskID_=7, shortMsg_="s", longMsg_="l"), dict(uniqueID_=3), {},
                 "[TS][ERR][w:7]", "[TS][ERR][w:7] s - l", id="error-user-set-without-phase"),
    pytest.param(T.ERR, dict(taskName_="w", taskID_=7, shortMsg_="s", xrn_=2),
                 dict(uniqueID_=3, eTaskExecPhaseID_=Phase.eRblSetup), {},
                 "[3][TS][ERR][w:7|2|xph:31]", "[3][TS][ERR][w:7|2|xph:31] s", id="error-framework-phase"),
    pytest.param(T.ERR, dict(taskName_="w", taskID_=7, shortMsg_="s"),
                 dict(uniqueID_=3, eTaskExecPhaseID_=Phase.eXTaskRun), {},
                 "[TS][ERR][w:7]", "[TS][ERR][w:7] s", id="error-application-phase"),
    pytest.param(T.ERR, dict(taskName_="w", taskID_=7, shortMsg_="s"), dict(eTaskExecPhaseID_=Phase.eFwHandling),
                 dict(includeTaskName_=False), "[TS][ERR][7|-|xph:21]", "[TS][ERR][7|-|xph:21] s",
                 id="error-task-id-without-name"),
    pytest.param(T.ERR, dict(taskName_="w", shortMsg_="s"), dict(uniqueID_=3, eTaskExecPhaseID_=Phase.eFwHandling),
                 dict(includeTimestamp_=False, includeTaskName_=False), "[3][ERR]", "[3][ERR] s",
                 id="error-without-main-block"),
    pytest.param(T.ERR, dict(taskName_="w", shortMsg_="s"), dict(eTaskExecPhaseID_=Phase.eFwHandling),
                 dict(includeTimestamp_=False), "[ERR][w|-|xph:21]", "[ERR][w|-|xph:21] s",
                 id="error-without-stamp"),
    pytest.param(T.XFTL_SOX, dict(taskName_="w", shortMsg_="s"), {}, {}, "[TS][XFTL][w]", "[TS][XFTL][w] s",
                 id="api-fatal-label"),
    pytest.param(T.FREE, dict(taskName_="w", shortMsg_="  free "), {}, {}, None, "free ", id="free-no-header"),
    pytest.param(T.INF, dict(taskName_="w", shortMsg_=""), {}, {}, "[TS][INF][w]", "[TS][INF][w] ",
                 id="empty-short-message"),
])
def test_header_and_text(switches, log_type, kwargs, adapt, flags, expected_header, expected_text):
    _LogItem._ClsDepInjection(_EDepInjCmd.eInject, **dict(FW_AT_LOAD, **flags))
    entry = _LogItem(log_type, **kwargs)
    entry._Adapt(**adapt)
    assert header(entry) == expected_header
    assert text(entry) == expected_text
    assert STAMP.sub("TS", entry._logPacket._recToStr) == expected_text


def test_header_shows_the_creating_thread_never_the_formatting_one(switches):
    _LogItem._ClsDepInjection(_EDepInjCmd.eInject, **dict(FW_AT_LOAD, includeTaskName_=False))
    made = []
    creator = threading.Thread(target=lambda: made.append(_LogItem(T.INF, shortMsg_="m")), name="creator")
    creator.start()
    creator.join(WAIT)
    _LogItem._ClsDepInjection(_EDepInjCmd.eInject, **FW_AT_LOAD)
    [entry] = made
    assert header(entry) == "[TS][INF][creator]"
    assert entry.dtaskName is None


def test_formatting_while_re_stamped_from_other_threads():
    formatters, rounds = 4, 300
    entry = _LogItem(T.ERR, taskName_="w", shortMsg_="bad")
    start = threading.Barrier(formatters + 1, timeout=WAIT)
    seen = []

    def format_lines():
        start.wait()
        seen.extend("bad" in entry.ToString() for _ in range(rounds))

    def stamp():
        start.wait()
        for n in range(rounds):
            entry._Adapt(shortMsg_=f"bad {n}", uniqueID_=n, taskID_=n)

    threads = [threading.Thread(target=format_lines) for _ in range(formatters)] + [threading.Thread(target=stamp)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(WAIT)
    assert seen.count(True) == formatters * rounds
