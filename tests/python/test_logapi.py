"""The plain logging and the logging interface while no log director exists: the
printer's filters, headers, codes, wrapper and colours; the reports of both interfaces
in and out of release mode; the plain logging state with its counters, first fatal line,
switches and run-state gate; the plain-logging system exit."""
import re
import threading

import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcrunflags import _HCLZ
from velmorrte._zoln._rfw.fwssys.fwcore.logging import logapi, vlogapi
from velmorrte._zoln._rfw.fwssys.fwcore.logging.logconsts import _ELogLevel as L, _ELogType as T, _LogConfig
from velmorrte._zoln._rfw.fwssys.fwcore.logrd.logpacket import _EColorCode as Color, _LogPacket
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EDepInjCmd
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code
from velmorrte._zoln._rfw.fwssys.fwerrh.logs import vmoexception
from velmorrte._zoln._rfwaux import rlogapi

State = vlogapi._VLoggingImpl
CODE = Code.VFE_00470
SIGNED = str(CODE.toSInt)
ANONYMOUS = -(2 ** 63)
WAIT = 10  # seconds: bound of every wait on the threads of a test

STAMP = r"\d\d:\d\d:\d\d\.\d{3}"
WRAPPED = re.compile(rf"^\[(\d+|None)\] \[{STAMP}\] (\S+): (.*)$")    # release mode, forced or API
SHORT = re.compile(rf"^\[{STAMP}\] (\S+): (.*)$")                      # forced or API, unwrapped
FULL = re.compile(rf"^\[{STAMP}\] \[([^\]]+)\](\[[^\]]+\])? (.*)$")   # framework line outside release mode
FATAL_TEXT = f"Internal check failed fatally with error code {SIGNED}."
USER_TEXT = f"Internal check failed with error code {SIGNED}."


@pytest.fixture(autouse=True)
def plain(capsys):
    """A fresh plain logging state, the default configuration and no run state, before
    and after each test; yields a reader of the lines printed since its last call."""
    def reset():
        _LogConfig()._RestoreDefault()
        State._DepInjection(_EDepInjCmd.eDeInject, False)
        State._DepInjection(_EDepInjCmd.eInject, False)
        State._HMDivCG(None)
    reset()
    capsys.readouterr()
    yield lambda: capsys.readouterr().out.splitlines()
    reset()


@pytest.fixture
def debug():
    """Release mode off and every level enabled; the fixture plain restores the defaults."""
    _LogConfig(bRelMode_=False, eLogLevel_=L.eTrace, eUserLogLevel_=L.eTrace)


class RunState:
    """The lifecycle's run-state flags as the plain logging asks them."""

    def __init__(self, stopped):
        self.stopped = stopped

    def _HMLZAJ(self):
        return self.stopped


# ---- Framework error reports: each kind, in and out of release mode.

REPORTS = [
    pytest.param(lambda c, m: vlogapi._LogErrorEC(c, m), "ERR", "ERR", id="error"),
    pytest.param(lambda c, m: vlogapi._LogNotSupportedEC(c, m), "ERR", "ERR_NSY", id="not-supported"),
    pytest.param(lambda c, m: vlogapi._LogFatalEC(c, m), "FTL", "FTL", id="fatal"),
    pytest.param(lambda c, m: vlogapi._LogBadUseEC(c, m), "FTL", "FTL_BU", id="bad-use"),
    pytest.param(lambda c, m: vlogapi._LogImplErrorEC(c, m), "FTL", "FTL_IE", id="impl-error"),
    pytest.param(lambda c, m: vlogapi._LogNotImplementedEC(c, m), "FTL", "FTL_NIY", id="not-implemented"),
    pytest.param(lambda c, m: vlogapi._LogSysErrorEC(c, m), "FTL", "FTL_SOE", id="sys-error"),
    pytest.param(lambda c, m: vlogapi._LogSysExceptionEC(c, m), "FTL", "FTL_SOX", id="sys-exception"),
    pytest.param(lambda c, m: logapi._LogErrorEC(c, m), "ERR", "ERR", id="logapi-error"),
    pytest.param(lambda c, m: logapi._LogNotSupportedEC(c, m), "ERR", "ERR_NSY", id="logapi-not-supported"),
    pytest.param(lambda c, m: logapi._LogFatalEC(c, m), "FTL", "FTL", id="logapi-fatal"),
    pytest.param(lambda c, m: logapi._LogBadUseEC(c, m), "FTL", "FTL_BU", id="logapi-bad-use"),
    pytest.param(lambda c, m: logapi._LogImplErrorEC(c, m), "FTL", "FTL_IE", id="logapi-impl-error"),
    pytest.param(lambda c, m: logapi._LogNotImplementedEC(c, m), "FTL", "FTL_NIY", id="logapi-not-implemented"),
    pytest.param(lambda c, m: logapi._LogSysErrorEC(c, m), "FTL", "FTL_SOE", id="logapi-sys-error"),
    pytest.param(lambda c, m: rlogapi._LogErrorEC(c, m), "ERR", "ERR", id="rlogapi-error"),
]


@pytest.mark.parametrize("report, group, kind", REPORTS)
def test_release_mode_report_prints_its_message_before_the_signed_code(plain, report, group, kind):
    report(CODE, "what went wrong.")
    [line] = plain()
    uid, type_name, text = WRAPPED.match(line).groups()
    assert type_name == group and int(uid) > 0
    assert text == "what went wrong. " + (FATAL_TEXT if group == "FTL" else USER_TEXT)


@pytest.mark.parametrize("report, group, kind", REPORTS)
def test_release_mode_report_without_message_is_the_code_alone(plain, report, group, kind):
    report(CODE, None)
    [line] = plain()
    assert WRAPPED.match(line).group(3) == (FATAL_TEXT if group == "FTL" else USER_TEXT)


@pytest.mark.parametrize("report, group, kind", REPORTS)
def test_report_outside_release_mode_is_a_full_line_of_its_type(plain, debug, report, group, kind):
    report(CODE, "what went wrong")
    [line] = plain()
    type_name, suffix, text = FULL.match(line).groups()
    assert type_name == f"{group}({SIGNED})" and text == "what went wrong"
    assert suffix == (None if kind == group else f"[{kind}]")


@pytest.mark.parametrize("report, group, kind", REPORTS)
def test_reports_are_dropped_once_the_coordinated_shutdown_has_stopped(plain, report, group, kind):
    State._HMDivCG(RunState(stopped=True))
    report(CODE, "late")
    assert plain() == [] and State._GetInstance()._counter[70] == 0


def test_system_exception_report_prints_the_exception_and_the_traceback_after_the_code(plain):
    logapi._LogSysExceptionEC(CODE, "could not write.", OSError("disk full"), "\tTraceback\n\tOSError: disk full\n\t")
    first, *rest = plain()
    assert WRAPPED.match(first).group(3) == "could not write. " + FATAL_TEXT
    assert rest == ["sysOpXcp: disk full", "traceback: \tTraceback", "\tOSError: disk full"]


@pytest.mark.parametrize("msg, xcp, tb, expected", [
    pytest.param(None, OSError("x"), "tb", "sysOpXcp: x\ntraceback: tb", id="no-message"),
    pytest.param("m", OSError("x"), None, "m\nsysOpXcp: x", id="no-traceback"),
    pytest.param("m", None, "tb", "m", id="no-exception-drops-the-traceback"),
    pytest.param(None, None, "tb", None, id="nothing-but-a-traceback"),
    pytest.param("", OSError("x"), None, "\nsysOpXcp: x", id="empty-message"),
])
def test_system_exception_text_assembled_without_a_director(plain, debug, msg, xcp, tb, expected):
    logapi._LogSysExceptionEC(CODE, msg, xcp, tb)
    lines = plain()
    _, _, text = FULL.match(lines[0]).groups()
    assert "\n".join([text] + lines[1:]) == ("-" if expected is None else expected)


def test_sys_exception_of_the_api_takes_the_handled_traceback(plain, debug):
    try:
        raise KeyError("lost")
    except KeyError as xcp:
        logapi._XLogSysExceptionEC(CODE, "api", xcp)
    out = "\n".join(plain())
    assert "api\nsysOpXcp: 'lost'\ntraceback: \tTraceback" in out and "KeyError: 'lost'" in out


# ---- The internal-check report.

@pytest.mark.parametrize("call, type_name, text", [
    pytest.param(lambda: vlogapi._LogOEC(True, CODE), "FTL", FATAL_TEXT, id="fatal-member"),
    pytest.param(lambda: vlogapi._LogOEC(False, CODE), "ERR", USER_TEXT, id="user-member"),
    pytest.param(lambda: vlogapi._LogOEC(1, -5), "FTL", "Internal check failed fatally with error code -5.", id="int"),
    pytest.param(lambda: vlogapi._LogOEC(0, None), "ERR", "Internal check failed with error code None.", id="none"),
    pytest.param(lambda: logapi._LogOEC(True, CODE), "FTL", FATAL_TEXT, id="logapi"),
    pytest.param(lambda: rlogapi._LogOEC(True, CODE), "FTL", FATAL_TEXT, id="rlogapi"),
])
def test_internal_check_report_is_one_forced_wrapped_line(plain, call, type_name, text):
    call()
    [line] = plain()
    assert WRAPPED.match(line).groups()[1:] == (type_name, text)


def test_fatal_internal_check_becomes_the_first_fatal_error(plain):
    assert vlogapi._GetFirstFatalError() is None
    vlogapi._LogOEC(True, CODE)
    vlogapi._LogOEC(True, Code.VFE_00436)
    [first, _] = plain()
    record = vlogapi._GetFirstFatalError()
    assert record.errorMessage == first and str(record.uniqueID) == WRAPPED.match(first).group(1)
    assert record.errorCode is None  # the code is in the text


def test_run_state_gate_prints_while_the_shutdown_has_not_stopped(plain):
    rs = RunState(stopped=False)
    State._HMDivCG(rs)
    assert vlogapi._HMDivCE() is rs and State._HMDivCE() is rs
    vlogapi._LogOEC(False, CODE)
    rs.stopped = True
    vlogapi._LogOEC(True, CODE)
    assert len(plain()) == 1 and vlogapi._GetFirstFatalError() is None


def test_the_lifecycle_run_state_silences_reports_once_its_coordinated_shutdown_has_stopped(plain):
    rs = _HCLZ()
    State._HMDivCG(rs)
    assert vlogapi._HMDivCE() is rs
    vlogapi._LogOEC(False, CODE)
    rs._HMLZBC(bCsdsEnabled_=True)
    vlogapi._LogOEC(False, CODE)
    rs._HMLZBC(bCsdsStopped_=True)
    vlogapi._LogOEC(False, CODE)
    logapi._LogErrorEC(CODE, "late")
    assert len(plain()) == 2


def test_unique_ids_count_up(plain):
    for _ in range(2):
        vlogapi._LogOEC(False, Code.UE_00034)
    first, second = (int(WRAPPED.match(line).group(1)) for line in plain())
    assert second == first + 1


# ---- The printer.

@pytest.mark.parametrize("release, call, expected", [
    pytest.param(True, lambda: vlogapi._VPrint(T.INF, "i", None), [], id="release-drops-unforced-info"),
    pytest.param(True, lambda: vlogapi._VPrint(T.ERR, "e", None), [], id="release-drops-unforced-error"),
    pytest.param(True, lambda: vlogapi._VPrint(None, "bare", None), [], id="release-drops-unforced-untyped"),
    pytest.param(True, lambda: vlogapi._VPrint(None, "bare", None, True), ["bare"], id="release-forced-untyped"),
    pytest.param(False, lambda: vlogapi._VPrint(None, None, None), ["None"], id="untyped-none"),
    pytest.param(True, lambda: vlogapi._VPrint(T.FREE, "free", True), ["free"], id="release-free"),
    pytest.param(False, lambda: vlogapi._VPrint(T.FREE, "free", True), ["[RTE] free"], id="free-prefixed"),
    pytest.param(False, lambda: vlogapi._VPrint(T.FREE, "free", None), ["free"], id="free-none-flag-unprefixed"),
])
def test_printer_filters_and_bare_lines(plain, release, call, expected):
    _LogConfig(bRelMode_=release, eLogLevel_=L.eTrace)
    call()
    assert plain() == expected


@pytest.mark.parametrize("call, pattern, groups", [
    pytest.param(lambda: vlogapi._VPrint(T.ERR, "e", None, True), WRAPPED, ("ERR", "e"), id="forced-error-wrapped"),
    pytest.param(lambda: vlogapi._VPrint(T.WNG, "w", None, True), SHORT, ("WNG", "w"), id="forced-warning-unwrapped"),
    pytest.param(lambda: vlogapi._VPrint(T.KPI, "k", None, True), SHORT, ("KPI", "k"), id="forced-kpi-unwrapped"),
    pytest.param(lambda: vlogapi._VPrint(T.XERR, "x", 5), WRAPPED, ("XERR(5)", "x"), id="api-error"),
    pytest.param(lambda: vlogapi._VPrint(T.XERR_NSY, "x", None), WRAPPED, ("XERR", "x"), id="api-type-named-by-group"),
    pytest.param(lambda: vlogapi._VPrint(T.ERR, None, None, True), WRAPPED, ("ERR", "-"), id="none-message-is-dash"),
])
def test_printer_lines_in_release_mode(plain, call, pattern, groups):
    _LogConfig(eLogLevel_=L.eTrace, eUserLogLevel_=L.eTrace)
    call()
    [line] = plain()
    assert pattern.match(line).groups()[-2:] == groups


def test_api_line_takes_no_unique_id(plain):
    vlogapi._VPrint(T.XERR, "x", None)
    vlogapi._VPrint(T.ERR, "e", None, True)
    api, fw = plain()
    assert WRAPPED.match(api).group(1) == "None" and WRAPPED.match(fw).group(1).isdigit()


def test_unforced_info_takes_no_unique_id_in_release_mode(plain):
    vlogapi._VPrint(T.ERR, "before", None, True)
    vlogapi._VPrint(T.INF, "dropped", None)
    vlogapi._VPrint(T.ERR, "after", None, True)
    before, after = (int(WRAPPED.match(line).group(1)) for line in plain())
    assert after == before + 1


def test_forced_line_below_the_level_prints_nothing(plain):
    vlogapi._VPrint(T.INF, "quiet", None, True)  # the framework level is eError by default
    vlogapi._VPrint(T.WNG, "quiet", None, True)
    assert plain() == []


def test_unforced_urgent_warning_passes_release_mode_and_level_with_its_full_header(plain):
    vlogapi._VPrint(T.WNG_URGENT, "loud", None)
    [line] = plain()
    uid, rest = re.match(r"^\[(\d+)\] (.*)$", line).groups()
    assert FULL.match(rest).groups() == ("WNG", "[WNG_URGENT]", "loud")


@pytest.mark.parametrize("log_type, code, strict, expected", [
    pytest.param(T.ERR, Code.VFE_00470, False, [("ERR(" + SIGNED + ")", None, "m")], id="member-signed"),
    pytest.param(T.ERR, ANONYMOUS, False, [("ERR", None, "m")], id="anonymous-dropped-silently"),
    pytest.param(T.ERR, 0, False, [("WNG", None, "The invalid error code 0 is dropped."), ("ERR", None, "m")],
                 id="invalid-warned-and-dropped"),
    pytest.param(T.ERR, "x", False, [("WNG", None, "The invalid error code x is dropped."), ("ERR", None, "m")],
                 id="not-an-integer"),
    pytest.param(T.ERR, 7, False, [("WNG", None, "The error code 7 is not a valid framework error code."),
                                   ("ERR(7)", None, "m")], id="positive-framework-code-warned-kept"),
    pytest.param(T.ERR_NSY, -3, False, [("ERR(-3)", "[ERR_NSY]", "m")], id="subtype-suffix"),
    pytest.param(T.ERR, 2 ** 70, False, [("WNG", None, f"The error code {2 ** 70} is not a valid framework error code."),
                                         (f"ERR({2 ** 70})", None, "m")], id="beyond-64-bits"),
])
def test_framework_line_codes_outside_release_mode(plain, debug, log_type, code, strict, expected):
    vlogapi._VPrint(log_type, "m", code, bECSM_=strict)
    assert [FULL.match(line).groups() for line in plain()] == expected


@pytest.mark.parametrize("code, strict, warned", [
    pytest.param(-5, False, False, id="negative-not-strict"),
    pytest.param(-5, True, True, id="negative-strict"),
    pytest.param(5, True, False, id="valid"),
])
def test_api_line_codes(plain, debug, code, strict, warned):
    vlogapi._VPrint(T.XERR, "m", code, bECSM_=strict)
    lines = plain()
    assert lines[-1].endswith(f"XERR({code}): m")
    assert (len(lines) == 2) == warned


def test_release_mode_drops_the_warning_but_not_the_code_check(plain):
    vlogapi._VPrint(T.ERR, "m", 0, True)
    [line] = plain()
    assert WRAPPED.match(line).groups()[1:] == ("ERR", "m")


@pytest.mark.parametrize("log_type, color", [
    pytest.param(T.INF, Color.NONE, id="info"),
    pytest.param(T.KPI, Color.BLUE, id="kpi"),
    pytest.param(T.XKPI, Color.BLUE, id="api-kpi"),
    pytest.param(T.WNG, Color.YELLOW, id="warning"),
    pytest.param(T.WNG_URGENT, Color.RED, id="urgent-warning"),
    pytest.param(T.XERR, Color.RED, id="api-error"),
    pytest.param(T.FTL_SOX, Color.RED, id="fatal"),
    pytest.param(T.FREE, Color.NONE, id="free"),
])
def test_colours(log_type, color):
    assert vlogapi._GetColor(log_type) is color


def test_put_lr_takes_a_text_or_a_packet(plain):
    vlogapi._PutLR("text")
    vlogapi._PutLR("coloured", Color.RED)
    vlogapi._PutLR(_LogPacket("packet"))
    assert plain() == ["text", "coloured", "packet"]


# ---- Lines.

@pytest.mark.parametrize("release, call, expected", [
    pytest.param(True, lambda: vlogapi._LogNewline(), [], id="newline-release"),
    pytest.param(False, lambda: vlogapi._LogNewline(), [""], id="newline"),
    pytest.param(True, lambda: vlogapi._LogFree(None), [""], id="free-none-release"),
    pytest.param(False, lambda: vlogapi._LogFree(None), ["[RTE] "], id="free-none-prefix-alone"),
    pytest.param(False, lambda: vlogapi._LogFree("x", bPFX_=False), ["x"], id="free-unprefixed"),
    pytest.param(True, lambda: logapi._LogFree("x"), ["x"], id="logapi-free"),
    pytest.param(False, lambda: logapi._LogNewline(), [""], id="logapi-newline"),
])
def test_direct_output(plain, release, call, expected):
    _LogConfig(bRelMode_=release)
    call()
    assert plain() == expected


def test_release_mode_drops_unforced_lines_but_not_urgent_warnings(plain):
    assert vlogapi._IsReleaseModeEnabled() and logapi._IsReleaseModeEnabled() and rlogapi._IsReleaseModeEnabled()
    _LogConfig(eLogLevel_=L.eTrace)
    logapi._LogWarning("quiet")
    logapi._LogInfo("quiet")
    rlogapi._LogWarning("quiet")
    vlogapi._LogWarning("forced", bForce_=True)
    logapi._LogUrgentWarning("urgent")
    logapi._LogKPI("kpi")
    assert [SHORT.match(line).groups() for line in plain()] == [("WNG", "forced"), ("WNG", "urgent"), ("KPI", "kpi")]


@pytest.mark.parametrize("call, type_name", [
    pytest.param(lambda: logapi._XLogTrace("m"), "XTRC", id="trace"),
    pytest.param(lambda: logapi._XLogDebug("m"), "XDBG", id="debug"),
    pytest.param(lambda: logapi._XLogInfo("m"), "XINF", id="info"),
    pytest.param(lambda: logapi._XLogWarning("m"), "XWNG", id="warning"),
    pytest.param(lambda: logapi._XLogErrorEC(5, "m"), "XERR(5)", id="error"),
    pytest.param(lambda: logapi._XLogNotSupportedEC(5, "m"), "XERR(5)", id="not-supported"),
    pytest.param(lambda: logapi._XLogFatalEC(5, "m"), "XFTL(5)", id="fatal"),
])
def test_api_lines_pass_release_mode(plain, call, type_name):
    _LogConfig(eUserLogLevel_=L.eTrace)
    call()
    [line] = plain()
    assert WRAPPED.match(line).groups() == ("None", type_name, "m")


@pytest.mark.parametrize("silent, keep_api, printed", [
    pytest.param(False, False, True, id="api-type"),
    pytest.param(True, False, False, id="silent-framework-level-makes-it-info"),
    pytest.param(True, True, True, id="kept-api-type"),
])
def test_api_info_under_a_silent_framework_level(plain, silent, keep_api, printed):
    State._DepInjection(_EDepInjCmd.eInject, silent)
    assert State._IsSilentFwLogLevel() is silent
    logapi._XLogInfo("m", bAC_=keep_api)
    vlogapi._XLogWarning("w", bAC_=keep_api)
    assert len(plain()) == (2 if printed else 0)  # a framework info or warning line is dropped in release mode


def test_api_fatal_line_is_remembered_but_never_raises(plain):
    vlogapi._SetVSystemExitStatus(True)
    vlogapi._XLogFatalEC(9, "api fatal")
    record = vlogapi._GetFirstFatalError()
    assert record.uniqueID is None and record.errorCode == 9 and record.errorMessage.endswith("XFTL(9): api fatal")


@pytest.mark.parametrize("release, forced, printed", [
    pytest.param(True, False, False, id="release"),
    pytest.param(True, True, True, id="release-forced"),
    pytest.param(False, False, True, id="debug"),
])
def test_print_exception(plain, release, forced, printed):
    _LogConfig(bRelMode_=release)
    vlogapi._PrintException(None, True)
    vlogapi._PrintException(KeyError("k"), bForce_=forced)
    assert plain() == (["KeyError: 'k'"] if printed else [])


def test_logapi_print_exception_prints_outside_release_mode(plain, debug):
    logapi._PrintException(ValueError("v"))
    logapi._LogUnhandledVmoBaseXcpEC(CODE, ValueError("forced"))
    assert plain() == ["ValueError: v", "ValueError: forced"]


# ---- The interface without a director.

def test_current_error_functions_without_a_director(plain):
    assert logapi._GetCurrentXTaskError() is None
    assert logapi._GetCurrentXTaskErrorEntry(5) is None
    assert logapi._ClearCurrentXTaskError() is False
    assert logapi._SetXErrorEC(5, "m") is None and logapi._SetXFatalErrorEC(5, "m") is None
    assert logapi._PrintSummary() is None
    assert plain() == []


@pytest.mark.parametrize("create", [
    pytest.param(lambda: logapi._CreateLogFatalEC(True, CODE, "m"), id="fatal-framework"),
    pytest.param(lambda: logapi._CreateLogFatalEC(False, CODE, "m", True), id="fatal-api-abort"),
    pytest.param(lambda: logapi._CreateLogImplErrorEC(CODE, "m"), id="impl-error"),
])
def test_create_functions_report_an_implementation_error_and_give_none(plain, create):
    assert create() is None
    [line] = plain()
    assert WRAPPED.match(line).group(3) == "m " + FATAL_TEXT


def test_interface_refuses_wrong_arguments():
    with pytest.raises(TypeError):
        logapi._LogErrorEC()
    with pytest.raises(TypeError):
        logapi._LogInfo("a", "b")
    with pytest.raises(TypeError):
        logapi._LogSysExceptionEC(CODE, "m", None)
    with pytest.raises(TypeError):
        logapi._XLogInfo("m", bForce_=True)


def test_formatted_traceback_is_the_handled_exception_indented_by_tabs():
    assert logapi._GetFormattedTraceback().strip() in ("", "NoneType: None")
    try:
        raise KeyError("lost")
    except KeyError:
        text = logapi._GetFormattedTraceback()
        assert vlogapi._GetFormattedTraceback() == text
    assert text.startswith("\tTraceback") and all(line.startswith("\t") for line in text.splitlines())
    assert "KeyError: 'lost'" in text


# ---- The plain logging state.

def test_state_is_made_on_demand_and_dropped_by_the_injection(plain):
    assert State._GetInstance(False) is None
    state = State._GetInstance()
    assert State._GetInstance() is state and State._GetInstance(False) is state
    assert set(state._counter) == {0, 10, 20, 30, 40, 50, 51, 60, 61, 70, 71, 72, 73, 74, 75, 76}
    State._DepInjection(_EDepInjCmd.eDeInject, True)
    assert State._GetInstance(False) is None and not State._IsSilentFwLogLevel()
    assert state._counter is None and state._ClearLogHistory() is None


def test_counts_by_group_with_api_and_framework_under_one_key(plain, debug):
    vlogapi._VPrint(T.ERR, "e", None)
    vlogapi._VPrint(T.XERR, "x", None)
    vlogapi._VPrint(T.FTL_BU, "f", None)
    counter = State._GetInstance()._counter
    assert counter[60] == 2 and counter[70] == 1 and counter[71] == 0


def test_clear_log_history_gives_the_total_and_keeps_the_switch(plain):
    state = State._GetInstance()
    state._SetVSystemExitStatus(True)
    for _ in range(5):
        vlogapi._LogOEC(False, CODE)
    vlogapi._SetVSystemExitStatus(False)
    vlogapi._LogOEC(True, CODE)
    record = state.firstFatalError
    assert state._ClearLogHistory() == 6
    assert state._counter == {} and state.firstFatalError is None and record.uniqueID is None
    assert record.ToString() is None and str(record) == ""
    assert state._isVSystemExistEnabled is False


def test_switch_follows_the_configuration_until_set(plain):
    state = State._GetInstance()
    assert state._isVSystemExistEnabled is False and vlogapi._IsVSystemExitEnabled() is False
    state._SetVSystemExitStatus(True)
    assert state._isVSystemExistEnabled and _LogConfig().isVSystemExistEnabled
    state._SetVSystemExitStatus(None)
    assert state._isVSystemExistEnabled and _LogConfig().isVSystemExistEnabled
    _LogConfig(bVSEMode_=False)
    assert state._isVSystemExistEnabled is False


def test_fatal_error_record_text():
    record = vlogapi._VFatalError(5, "the line", -10470)
    assert str(record) == "_VFatalError[5][-10470] the line"
    assert vlogapi._VFatalError(5, 42).ToString() == "_VFatalError[5] 42"
    assert vlogapi._VFatalError(None, "x").ToString() is None


def test_level_filter(plain):
    _LogConfig(eLogLevel_=L.eError, eUserLogLevel_=L.eWarning)
    assert State._IsLogLevelEnabled(T.WNG_URGENT) and State._IsLogLevelEnabled(T.XWNG_URGENT)
    assert not State._IsLogLevelEnabled(T.WNG) and State._IsLogLevelEnabled(T.XWNG)
    assert State._IsLogLevelEnabled(T.FTL) and not State._IsLogLevelEnabled(T.XINF)


def test_vanilla_prefix_is_a_class_attribute_once_fetched(plain, debug):
    vlogapi._LogFree("x")
    assert State._VLOG_PFX == "[RTE] " and State._GetInstance()._VLOG_PFX == "[RTE] "


def test_first_lines_from_many_threads_count_on_one_state(plain):
    threads_count, each = 8, 50
    start = threading.Barrier(threads_count, timeout=WAIT)

    def log():
        start.wait()
        for _ in range(each):
            vlogapi._LogOEC(False, CODE)

    threads = [threading.Thread(target=log) for _ in range(threads_count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(WAIT)
    assert not any(t.is_alive() for t in threads)
    assert State._GetInstance()._counter[60] == threads_count * each
    assert len(plain()) == threads_count * each


# ---- The plain-logging system exit.

def test_system_exit_is_raised_only_while_its_mode_is_on(plain):
    vlogapi._VSystemExit.RaiseException(5, "message")
    vlogapi._SetVSystemExitStatus(True)
    with pytest.raises(vlogapi._VSystemExit) as caught:
        vlogapi._VSystemExit.RaiseException(5, "message")
    xcp = caught.value
    assert (xcp.uniqueID, xcp.message, xcp.errorCode) == (5, "message", None)
    assert str(xcp) == "[VSystemExitException][5] message"
    assert isinstance(xcp, vmoexception._VmoException) and xcp._isVSystemExitXcp


@pytest.mark.parametrize("report", [
    pytest.param(lambda: vlogapi._LogOEC(True, CODE), id="internal-check"),
    pytest.param(lambda: logapi._LogBadUseEC(CODE, "m"), id="bad-use"),
    pytest.param(lambda: vlogapi._VPrint(T.FTL, "f", -7, True), id="printer"),
])
def test_fatal_framework_line_raises_after_printing_while_the_mode_is_on(plain, report):
    vlogapi._SetVSystemExitStatus(True)
    with pytest.raises(vmoexception._VmoXcpRootBase) as caught:
        report()
    [line] = plain()
    assert caught.value.message == line and vlogapi._GetFirstFatalError().errorMessage == line
    vlogapi._LogOEC(False, CODE)  # a non-fatal report never raises
    assert len(plain()) == 1


def test_system_exit_clone_and_clean_up():
    xcp = vlogapi._VSystemExit(5, "m", -3)
    clone = xcp.Clone()
    assert (clone.uniqueID, clone.message, clone.errorCode) == (5, "m", -3) and clone is not xcp
    xcp.CleanUp()
    assert xcp.uniqueID is None and xcp.errorCode is None and xcp.xcpType is None and xcp.Clone() is None
    xcp.CleanUp()
    assert vlogapi._VSystemExit(None, "m").xcpType is not None
