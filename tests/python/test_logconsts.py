"""The logging vocabulary as Python code sees it: levels, types, impacts and options,
the configuration and unique ids, the log utilities and the error-code tests."""
import datetime
import enum
import re
import subprocess
import sys
import threading
import traceback

import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.logging import logconsts, vlogapi
from velmorrte._zoln._rfw.fwssys.fwcore.logging.logconsts import (
    _EErrorImpact, _ELogApiOperationOption, _ELogLevel, _ELogType, _LogConfig, _LogErrorCode, _LogUniqueID, _LogUtil)
from velmorrte._zoln._rfw.fwssys.fwcore.logrd.logpacket import _ELRType
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EDepInjCmd, _FwIntEnum

T = _ELogType
L = _ELogLevel
WAIT = 10  # seconds: the bound of every wait on a test thread
STAMP = re.compile(r"^\d\d:\d\d:\d\d\.\d{3}$")


def test_module_takes_its_names_from_the_host_and_its_neighbours():
    assert logconsts._GetCurThread is threading.current_thread
    assert logconsts._PyRLock is threading.RLock
    assert logconsts._Datetime is datetime.datetime
    assert logconsts.maxsize == sys.maxsize and logconsts.traceback is traceback
    assert logconsts._ELRType is _ELRType and logconsts._EDepInjCmd is _EDepInjCmd


@pytest.mark.parametrize("cls", [_ELogLevel, _ELogType, _EErrorImpact, _ELogApiOperationOption])
def test_enumerations_are_unique_host_integer_enumerations(cls):
    assert issubclass(cls, enum.IntEnum) and not issubclass(cls, _FwIntEnum)
    assert len({m.value for m in cls}) == len(cls)


def test_values_in_definition_order():
    assert [m.value for m in _ELogLevel] == list(range(7))
    assert [(m.name, m.value) for m in _ELogType] == [
        ("FREE", 0), ("TRC", 10), ("DBG", 20), ("INF", 30), ("KPI", 40), ("WNG", 50), ("WNG_URGENT", 51),
        ("ERR", 60), ("ERR_NSY", 61), ("FTL", 70), ("FTL_BU", 71), ("FTL_IE", 72), ("FTL_NIY", 73),
        ("FTL_SOE", 74), ("FTL_SOX", 75), ("FTL_NERR", 76), ("XTRC", -10), ("XDBG", -20), ("XINF", -30),
        ("XKPI", -40), ("XWNG", -50), ("XWNG_URGENT", -51), ("XERR", -60), ("XERR_NSY", -61), ("XFTL", -70),
        ("XFTL_SOX", -75)]
    assert [m.value for m in _EErrorImpact] == [0] + list(range(3824, 3835))
    assert sorted(_EErrorImpact, key=int)[-3:] == [_EErrorImpact.eByUserError, _EErrorImpact.eByFatalError,
                                                   _EErrorImpact.eByAbortCmd]
    assert [m.value for m in _ELogApiOperationOption] == [0, 6704, 6804, 6904, 6905, 6906]


@pytest.mark.parametrize("member, absolute, api, free, kpi, warning, urgent, error, fatal, lr", [
    pytest.param(T.FREE, 0, False, True, False, False, False, False, False, _ELRType.LR_FREE, id="FREE"),
    pytest.param(T.XTRC, 10, True, False, False, False, False, False, False, _ELRType.LR_TRC, id="XTRC"),
    pytest.param(T.KPI, 40, False, False, True, False, False, False, False, _ELRType.LR_KPI, id="KPI"),
    pytest.param(T.WNG_URGENT, 51, False, False, False, True, True, False, False, _ELRType.LR_WNG, id="WNG_URGENT"),
    pytest.param(T.XWNG, 50, True, False, False, True, False, False, False, _ELRType.LR_WNG, id="XWNG"),
    pytest.param(T.ERR_NSY, 61, False, False, False, False, False, True, False, _ELRType.LR_ERR, id="ERR_NSY"),
    pytest.param(T.XFTL_SOX, 75, True, False, False, False, False, True, True, _ELRType.LR_FTL, id="XFTL_SOX"),
])
def test_log_type_properties(member, absolute, api, free, kpi, warning, urgent, error, fatal, lr):
    assert member._absValue == absolute and type(member._absValue) is int
    assert (member.isFwApiLogType, member.isFree, member.isKPI, member.isWarning, member.isUrgentWarning) == (
        api, free, kpi, warning, urgent)
    assert (member.isError, member.isNonError, member.isFatal) == (error, not error, fatal)
    assert member._toLRLogType is lr


def test_log_type_labels():
    assert T.FREE.compactName == "FREE"
    assert T.WNG_URGENT.compactName == T.XWNG.compactName == T.XWNG_URGENT.compactName == T.WNG.compactName
    assert T.XERR.compactName == T.ERR.compactName


def test_level_labels_decode_in_any_case():
    for level in _ELogLevel:
        label = level.compactName
        assert _ELogLevel.Decode(label.upper()) is level and _ELogLevel.Decode(label.lower()) is level
    assert _ELogLevel.Decode("wArNiNg") is L.eWarning


@pytest.mark.parametrize("code", [
    pytest.param(None, id="none"), pytest.param(4, id="integer"), pytest.param("verbose", id="no-label"),
    pytest.param("", id="empty"),
])
def test_decode_refuses_what_is_no_label(code):
    assert _ELogLevel.Decode(code) is None


@pytest.mark.parametrize("level, other, expected", [
    pytest.param(L.eInfo, L.eWarning, True, id="info-encloses-warning"),
    pytest.param(L.eWarning, L.eInfo, False, id="warning-not-info"),
    pytest.param(L.eTrace, L.eFatal, True, id="trace-encloses-fatal"),
    pytest.param(L.eFatal, L.eError, False, id="fatal-only-itself"),
    pytest.param(L.eTrace, 2, False, id="plain-integer"),
    pytest.param(L.eTrace, None, False, id="none"),
    pytest.param(L.eTrace, T.TRC, False, id="other-enumeration"),
])
def test_is_enclosing(level, other, expected):
    assert level.IsEnclosing(other) is expected
    assert level.IsEnclosing(level)


def test_labels_fall_back_to_names_without_a_text_database():
    # A process of its own: the text database is destroyed there, outside release mode.
    code = (
        "from velmorrte._zoln._rfw.fwtdb.fwtdbcore import _FwTDbCore\n"
        "from velmorrte._zoln._rfw.fwssys.fwcore.logging.logconsts import _ELogLevel, _ELogType, _EErrorImpact\n"
        "_FwTDbCore._CreateDB(False)\n"
        "_FwTDbCore._DestroyDB()\n"
        "print([l.compactName for l in _ELogLevel], _ELogType.XWNG.compactName, _ELogType.ERR.compactName,\n"
        "      _ELogLevel.Decode('KPI'), _EErrorImpact.eNIByFrcLinkageDueAbortCmd.compactName)\n")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60, check=True).stdout
    assert out.splitlines()[-1] == (
        "['Fatal', 'Error', 'Warning', 'KPI', 'Info', 'Debug', 'Trace'] XWNG ERR 3 NIByFrcLinkageDueAbortCmd")


# ---- Log utilities.

@pytest.mark.parametrize("stamp, expected", [
    pytest.param(datetime.datetime(2026, 1, 1), "00:00:00.000", id="midnight"),
    pytest.param(datetime.datetime(2026, 1, 1, 22, 40, 9, 123999), "22:40:09.123", id="cut-not-rounded"),
    pytest.param(datetime.datetime(2026, 1, 1, 23, 59, 59, 999999), "23:59:59.999", id="no-carry"),
    pytest.param(datetime.datetime(2026, 1, 1, 1, 2, 3, 4000, tzinfo=datetime.timezone(datetime.timedelta(hours=5))),
                 "01:02:03.004+05:00", id="utc-offset"),
])
def test_log_timestamp_of_a_stamp(stamp, expected):
    assert _LogUtil.GetLogTimestamp(stamp) == expected
    assert _LogUtil.GetLogTimestamp(stamp, bUS_=True) == expected
    assert expected == stamp.isoformat(timespec="milliseconds").split("T", 1)[1]


def test_log_timestamp_of_now():
    assert STAMP.match(_LogUtil.GetLogTimestamp())
    assert _LogUtil.GetInvalidUniqueID() == -1


SHUTDOWN_STAMP = """
import os
from velmorrte._zoln._rfw.fwssys.fwcore.base.timekit import _TimeKit
from velmorrte._zoln._rfw.fwssys.fwcore.logging.logconsts import _LogUtil

class AtShutdown:
    # Collected while the interpreter finalises its modules, after the host reports
    # itself no longer initialised.
    def __del__(self, stamp={stamp}, write=os.write):
        write(1, ("SHUTDOWN " + stamp() + "\\n").encode())

keeper = AtShutdown()
"""


@pytest.mark.parametrize("stamp", [pytest.param("_LogUtil.GetLogTimestamp", id="log-timestamp"),
                                   pytest.param("_TimeKit.GetTimestamp", id="time-kit-stamp")])
def test_stamp_while_the_interpreter_finalises_is_the_placeholder(run_fresh, stamp):
    out = run_fresh(SHUTDOWN_STAMP.format(stamp=stamp)).stdout
    assert out.splitlines() == ["SHUTDOWN --:--:--.---"]


@pytest.mark.parametrize("member, group", [
    pytest.param(T.XWNG_URGENT, T.WNG, id="api-urgent-warning"),
    pytest.param(T.FTL_NERR, T.FTL, id="nested-error"),
    pytest.param(T.XKPI, T.KPI, id="api-kpi"),
    pytest.param(T.FREE, T.FREE, id="free"),
    pytest.param(None, None, id="none"),
])
def test_log_type_group(member, group):
    assert _LogUtil.GetLogTypeGroup(member) is group


@pytest.mark.parametrize("member, level, expected", [
    pytest.param(T.ERR, L.eWarning, T.ERR, id="error-at-warning"),
    pytest.param(T.DBG, L.eInfo, None, id="debug-at-info"),
    pytest.param(T.FREE, L.eWarning, None, id="free-at-warning"),
    pytest.param(T.FREE, L.eKPI, T.FREE, id="free-at-kpi"),
    pytest.param(T.XFTL, L.eFatal, T.FTL, id="api-fatal-at-fatal"),
    pytest.param(None, L.eTrace, False, id="none"),
])
def test_level_filter(member, level, expected):
    assert _LogUtil.GetEnabledLogTypeGroup(member, level) is expected


def test_formatted_traceback_indents_every_line():
    try:
        raise KeyError("lost")
    except KeyError:
        text = _LogUtil._GetFormattedTraceback()
        host = traceback.format_exc()
    assert text == "\t" + host.replace("\n", "\n\t") and text.endswith("\n\t")
    assert _LogUtil._GetFormattedTraceback() == "\tNoneType: None\n\t"


@pytest.mark.parametrize("raised, expected", [
    pytest.param(KeyError("k"), KeyError, id="instance"),
    pytest.param(ValueError, ValueError, id="class"),
    pytest.param(42, TypeError, id="no-exception"),
])
def test_raise_exception(raised, expected):
    with pytest.raises(expected):
        _LogUtil._RaiseException(raised)
    assert _LogUtil._RaiseException(None) is None


def test_raised_instance_is_the_one_given():
    given = KeyError("k")
    with pytest.raises(KeyError) as raised:
        _LogUtil._RaiseException(given)
    assert raised.value is given


# ---- Error codes.

ANONYMOUS = -sys.maxsize - 1


@pytest.mark.parametrize("code, invalid, fw, api, anonymous", [
    pytest.param(0, True, False, False, False, id="zero"),
    pytest.param(False, True, False, False, False, id="false"),
    pytest.param(None, True, False, False, False, id="none"),
    pytest.param("7", True, False, False, False, id="text"),
    pytest.param(-1.5, True, False, False, False, id="float"),
    pytest.param(-5, False, True, False, False, id="framework"),
    pytest.param(True, False, False, True, False, id="true"),
    pytest.param(ANONYMOUS, False, True, False, True, id="anonymous"),
    pytest.param(ANONYMOUS + 1, False, True, False, False, id="next-to-anonymous"),
    pytest.param(-2 ** 70, False, True, False, False, id="beyond-64-bits-negative"),
    pytest.param(2 ** 70, False, False, True, False, id="beyond-64-bits-positive"),
])
def test_error_code_tests(code, invalid, fw, api, anonymous):
    assert _LogErrorCode._IsInvalidErrorCode(code) is invalid
    assert _LogErrorCode._IsValidFwErrorCode(code) is fw
    assert _LogErrorCode._IsValidApiErrorCode(code) is api
    assert _LogErrorCode._IsAnonymousErrorCode(code) is anonymous


def test_error_code_constants():
    assert (_LogErrorCode._GetInvalidErrorCode(), _LogErrorCode._GetAnonymousErrorCode()) == (0, -9223372036854775808)
    assert (_LogErrorCode._RESERVED_FW_FATAL_ERR_CODE_MAX, _LogErrorCode._RESERVED_FW_FATAL_ERR_CODE_MIN,
            _LogErrorCode._RESERVED_FW_USER_ERR_CODE_MAX, _LogErrorCode._RESERVED_FW_USER_ERR_CODE_MIN,
            _LogErrorCode._REGULAR_FW_ERR_CODE_MAX) == (-1001, -2999, -3001, -4999, -10001)


# ---- The configuration.

def values(config):
    return (config.isReleaseModeEnabled, config.isVSystemExistEnabled, config.logLevel, config.userLogLevel)


DEFAULTS = (True, False, L.eError, L.eInfo)


@pytest.fixture
def config():
    """The current configuration at its defaults, and back at them afterwards."""
    _LogConfig()._RestoreDefault()
    yield
    _LogConfig()._RestoreDefault()


def test_defaults(config):
    snapshot = _LogConfig()
    assert values(snapshot) == DEFAULTS
    assert snapshot.isDieModeEnabled and snapshot.isExceptionModeEnabled
    assert str(snapshot) == "" and snapshot.ToString() == ""


def test_values_write_field_by_field_and_snapshots_stay(config):
    before = _LogConfig()
    _LogConfig(bRelMode_=False)
    assert values(_LogConfig()) == (False, False, L.eError, L.eInfo)
    _LogConfig(bVSEMode_=True)
    assert values(_LogConfig()) == (False, True, L.eError, L.eInfo)
    assert values(before) == DEFAULTS


def test_release_mode_of_the_plain_logging_follows_the_configuration(config):
    assert vlogapi._IsReleaseModeEnabled()
    _LogConfig(False)
    assert not vlogapi._IsReleaseModeEnabled()


def test_clean_up_empties_only_the_snapshot(config):
    snapshot = _LogConfig(eUserLogLevel_=L.eTrace)
    snapshot.CleanUp()
    assert values(snapshot) == (None, None, None, None)
    assert snapshot.isDieModeEnabled and str(snapshot) == ""
    assert values(_LogConfig()) == (True, False, L.eError, L.eTrace)


@pytest.mark.parametrize("args, expected", [
    pytest.param((), DEFAULTS, id="nothing"),
    pytest.param((None, L.eTrace, None, None), (True, False, L.eTrace, L.eInfo), id="level-without-release-mode"),
    pytest.param((True, None, None, None), DEFAULTS, id="release-mode-only"),
    pytest.param((False, L.eWarning, L.eDebug, True), (False, True, L.eWarning, L.eDebug), id="all"),
])
@pytest.mark.parametrize("cmd", list(_EDepInjCmd), ids=lambda c: c.name)
def test_dependency_injection_applies_every_value_given(config, cmd, args, expected):
    assert _LogConfig._DepInjection(cmd, *args) is None
    assert values(_LogConfig()) == expected


def test_restore_default(config):
    _LogConfig(False, L.eTrace, L.eTrace, True)
    snapshot = _LogConfig()
    snapshot._RestoreDefault()
    assert values(snapshot) == DEFAULTS and values(_LogConfig()) == DEFAULTS


# ---- Unique ids.

def test_ids_count_from_one_after_a_reset_and_feed_the_plain_logging(capsys):
    _LogUniqueID._DepInjection(_EDepInjCmd.eReInject)
    assert (_LogUniqueID._GetNextUniqueID(), _LogUniqueID._GetNextUniqueID()) == (1, 2)
    capsys.readouterr()
    vlogapi._VPrint(vlogapi._ELogType.ERR, "counted", None, bForce_=True)  # a forced error line shows its id
    assert capsys.readouterr().out.startswith("[3] ")


def test_ids_from_many_threads_are_distinct_and_unbroken():
    threads_count, each = 8, 500
    _LogUniqueID._DepInjection(_EDepInjCmd.eInject)
    start = threading.Barrier(threads_count, timeout=WAIT)
    drawn = [[] for _ in range(threads_count)]

    def draw(i):
        start.wait()
        drawn[i].extend(_LogUniqueID._GetNextUniqueID() for _ in range(each))

    threads = [threading.Thread(target=draw, args=(i,)) for i in range(threads_count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(WAIT)
    assert sorted(i for ids in drawn for i in ids) == list(range(1, threads_count * each + 1))
