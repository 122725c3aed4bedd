"""The reports of the logging interface while no log manager exists: release mode,
so each code-only report is one forced internal-check line of its code."""
import re

import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.logging import logapi, vlogapi
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code
from velmorrte._zoln._rfwaux import rlogapi

LINE = re.compile(r"^\[(\d+)\] \[\d\d:\d\d:\d\d\.\d{3}\] (FTL|ERR|WNG): (.*)$")


def lines(capsys):
    return [LINE.match(line).groups() for line in capsys.readouterr().out.splitlines()]


@pytest.mark.parametrize("report, fatal", [
    pytest.param(lambda: vlogapi._LogOEC(True, Code.VFE_00470), True, id="vlogapi-oec-fatal"),
    pytest.param(lambda: vlogapi._LogOEC(False, Code.VFE_00470), False, id="vlogapi-oec-user"),
    pytest.param(lambda: logapi._LogErrorEC(Code.VFE_00470, "not printed"), False, id="logapi-error"),
    pytest.param(lambda: logapi._LogFatalEC(Code.VFE_00470, "not printed"), True, id="logapi-fatal"),
    pytest.param(lambda: logapi._LogBadUseEC(Code.VFE_00470, None), True, id="logapi-bad-use"),
    pytest.param(lambda: logapi._LogImplErrorEC(Code.VFE_00470), True, id="logapi-impl-error"),
    pytest.param(lambda: logapi._LogSysExceptionEC(Code.VFE_00470, "m", OSError("x"), "tb"), True, id="logapi-sys-xcp"),
    pytest.param(lambda: rlogapi._LogOEC(True, Code.VFE_00470), True, id="rlogapi-oec"),
])
def test_code_only_report_prints_one_forced_line_with_the_signed_code(capsys, report, fatal):
    report()
    [(unique_id, kind, text)] = lines(capsys)
    assert kind == ("FTL" if fatal else "ERR")
    assert str(Code.VFE_00470.toSInt) in text and "not printed" not in text


def test_unique_ids_count_up(capsys):
    for _ in range(2):
        vlogapi._LogOEC(False, Code.UE_00034)
    first, second = (int(unique_id) for unique_id, _, _ in lines(capsys))
    assert second == first + 1


def test_release_mode_drops_unforced_lines(capsys):
    assert vlogapi._IsReleaseModeEnabled() and rlogapi._IsReleaseModeEnabled()
    logapi._LogWarning("quiet")
    logapi._LogInfo("quiet")
    vlogapi._LogWarning("loud", bForce_=True)
    assert [(kind, text) for _, kind, text in lines(capsys)] == [("WNG", "loud")]


def test_formatted_traceback_is_the_handled_exception_indented_by_tabs():
    assert logapi._GetFormattedTraceback().strip() in ("", "NoneType: None")
    try:
        raise KeyError("lost")
    except KeyError:
        text = logapi._GetFormattedTraceback()
    assert text.startswith("\tTraceback") and all(line.startswith("\t") for line in text.splitlines())
    assert "KeyError: 'lost'" in text
