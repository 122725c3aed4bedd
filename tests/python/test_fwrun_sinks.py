"""The file and TCP sinks over a whole framework run, each run in a fresh interpreter by
sinkends_child.py: what the application's own logging gets, a TCP client that leaves
and the next that comes, the ends of both sinks at the join, and sinks that cannot
write or listen; and the console on a pipe, which holds a line written before a crash."""
import re

import pytest

from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode

from scriptruns import Results, RunCode, RunScript

CHILD = "tests/python/sinkends_child.py"


def Code(code):
    """A code as a log line shows it."""
    return f"[XERR:{code.toSInt}]"


@pytest.fixture(scope="module")
def reachable(tmp_path_factory):
    path = tmp_path_factory.mktemp("sinks") / "run.log"
    results = Results(RunScript(CHILD, "reachable", str(path)))
    assert results["rc"] == 0 and results.get("joined") is True, results["output"]
    return results, path.read_text(encoding="ascii")


@pytest.fixture(scope="module")
def unreachable():
    results = Results(RunScript(CHILD, "unreachable", "/dev/full"))
    assert results["rc"] == 0 and results.get("joined") is True, results["output"]
    return results


def test_the_framework_lines_stay_out_of_the_application_logging(reachable):
    results, written = reachable
    assert results["app-handler-records"] == ["the application's own line"]
    assert "the application's own line" not in written and "[XWNG] two" in written


def test_a_character_the_file_encoding_lacks_is_escaped(reachable):
    _, written = reachable
    assert "one w\\xf6rld \\u2603" in written


def test_the_next_client_is_accepted_at_once_and_gets_the_line_the_last_one_missed(reachable):
    results, _ = reachable
    assert results["first-got-one"] is True and results["second-came"] is True
    assert results["second-got"] == ["two", "three"]


def test_the_join_ends_the_tcp_stream_and_closes_the_file(reachable):
    results, written = reachable
    assert results["tcp-end-seen"] is True and results["file-open-after-join"] is False
    assert "Lifecycle result" in written, "the file is closed after the log's last line"


def test_a_file_that_cannot_be_written_is_reported_once(unreachable):
    out = unreachable["output"]
    assert out.count(Code(_EFwErrorCode.UE_00264)) == 1 and "No space left on device" in out, out
    assert "Logging error" not in out and "Traceback" not in out, out
    assert all(f"[XWNG] kept on the console {n}" in out for n in range(3)), out


def test_a_port_taken_after_the_check_is_reported_once(unreachable):
    out = unreachable["output"]
    assert out.count(Code(_EFwErrorCode.UE_00265)) == 1 and "Address already in use" in out, out
    assert "error: 2," in out, "the summary counts both failures"


def test_the_lines_no_client_took_are_dropped_with_one_line(unreachable):
    dropped = re.findall(r"WNG: (\d+) log lines buffered for a TCP client that never came", unreachable["output"])
    assert len(dropped) == 1 and int(dropped[0]) >= 3, unreachable["output"]


# Logs one line on the console alone, then ends the process at once, as a crash would:
# nothing flushes the host's standard output after the line's write.
ABRUPT_END_RUN = """
import os
from velmorfe import fwapi, fwcontrol
OPTIONS = "--log-level warning --fw-log-level warning --suppress-start-preamble --disable-log-highlighting"
assert fwcontrol.StartVmoFW(OPTIONS)
fwapi.LogWarning("written before the end")
os._exit(0)
"""


def test_a_line_on_a_console_that_is_a_pipe_outlives_an_abrupt_end():
    done = RunCode(ABRUPT_END_RUN)
    assert done.returncode == 0, done.stdout + done.stderr
    assert "[XWNG] written before the end" in done.stdout, done.stdout + done.stderr
