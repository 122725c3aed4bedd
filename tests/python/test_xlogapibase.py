"""The API's logging and current-error functions while no log director exists: their
fixed signatures, the lines they print, and the current-error answers."""
import re

import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.logging.logconsts import _ELogLevel as L, _LogConfig
from velmorrte._zoln._rfw.fwssys.fwmt.api import xlogapibase as x

LINE = re.compile(r"^\[None\] \[\d\d:\d\d:\d\d\.\d{3}\] (\S+): (.*)$")


@pytest.fixture
def lines(capsys):
    _LogConfig(eUserLogLevel_=L.eTrace)
    capsys.readouterr()
    yield lambda: [LINE.match(line).groups() for line in capsys.readouterr().out.splitlines()]
    _LogConfig()._RestoreDefault()


@pytest.mark.parametrize("call, expected", [
    pytest.param(lambda: x._XLogTrace("m"), [("XTRC", "m")], id="trace"),
    pytest.param(lambda: x._XLogDebug("m"), [("XDBG", "m")], id="debug"),
    pytest.param(lambda: x._XLogInfo("m"), [("XINF", "m")], id="info"),
    pytest.param(lambda: x._XLogWarning("m"), [("XWNG", "m")], id="warning"),
    pytest.param(lambda: x._XLogError("m"), [("XERR", "m")], id="error"),
    pytest.param(lambda: x._XLogErrorEC("m"), [("XERR", "m")], id="error-code-defaults-to-none"),
    pytest.param(lambda: x._XLogErrorEC("m", 5), [("XERR(5)", "m")], id="error-with-code"),
    pytest.param(lambda: x._XLogFatal("m"), [("XFTL", "m")], id="fatal"),
    pytest.param(lambda: x._XLogFatalEC(errCode_=5, msg_="m"), [("XFTL(5)", "m")], id="fatal-by-keyword"),
])
def test_logging_functions_print_api_lines(lines, call, expected):
    assert call() is None
    assert lines() == expected


def test_errors_match_their_code_strictly(capsys):
    _LogConfig(bRelMode_=False, eLogLevel_=L.eTrace)
    try:
        capsys.readouterr()
        x._XLogErrorEC("m", -5)
        x._XLogFatalEC("f", -6)
        out = capsys.readouterr().out.splitlines()
    finally:
        _LogConfig()._RestoreDefault()
    assert out[0].endswith("] [WNG] The error code -5 is not a valid API error code.")
    assert out[1].endswith("] XERR(-5): m") and out[3].endswith("] XFTL(-6): f")


def test_anomaly_reports_are_code_only_in_release_mode(capsys):
    capsys.readouterr()
    x._XLogAnomaly("m", OSError("x"))
    x._XLogAnomalyEC("m", OSError("x"), 5)
    out = capsys.readouterr().out
    assert "m Internal check failed fatally with error code None." in out
    assert "m Internal check failed fatally with error code 5." in out
    assert "sysOpXcp: x" in out


def test_current_error_without_a_director(lines):
    assert x._XIsErrorFree() is True and x._XIsFatalErrorFree() is True
    assert x._XGetCurrentError() is None and x._XClearCurrentError() is False
    for call in (lambda: x._XSetError("m"), lambda: x._XSetErrorEC("m", 5), lambda: x._XSetFatalError("m"),
                 lambda: x._XSetFatalErrorEC("m", 5)):
        assert call() is None
    assert lines() == []


@pytest.mark.parametrize("name, accepted, refused", [
    pytest.param("_XLogTrace", [("m",)], [(), ("m", 1)], id="trace"),
    pytest.param("_XLogErrorEC", [("m",), ("m", 1)], [(), ("m", 1, 2)], id="error-code"),
    pytest.param("_XLogAnomaly", [("m", OSError())], [("m",), ("m", OSError(), 1)], id="anomaly"),
    pytest.param("_XLogAnomalyEC", [("m", OSError(), 1)], [("m", OSError())], id="anomaly-code"),
    pytest.param("_XSetErrorEC", [("m", 1)], [("m",)], id="set-error-code"),
    pytest.param("_XSetFatalErrorEC", [("m", 1)], [("m",)], id="set-fatal-code"),
    pytest.param("_XIsErrorFree", [()], [("m",)], id="query"),
])
def test_signatures(capsys, name, accepted, refused):
    fn = getattr(x, name)
    for args in accepted:
        fn(*args)
    for args in refused:
        with pytest.raises(TypeError):
            fn(*args)
    capsys.readouterr()
