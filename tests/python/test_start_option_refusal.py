"""A start refused for a mistyped option: the parser's report with the usage and one line
naming the option, which the API's failure object names too, and nothing of the
framework's own start; a corrected start in the same process then runs. Lines printed
before the options are read carry colour codes on a terminal only, and not there when
the options ask for none. Each case in a fresh interpreter, on a pipe or a terminal."""
import os
import pty
import subprocess
import sys
import textwrap

import pytest

from scriptruns import COLOUR_CODE, RUN_LIMIT_S, Results

PROGRAM = """
from velmorfe import fwapi, fwcontrol
GOOD = "--fw-log-level warning --suppress-start-preamble --disable-log-highlighting"
print("first:", fwcontrol.StartVmoFW({options!r}), flush=True)
failure = fwapi.GetLcFailure()
print("code:", failure.errorCode, flush=True)
print("message:", repr(failure.errorMessage), flush=True)
print("again:", fwcontrol.StartVmoFW(GOOD), flush=True)
fwcontrol.StopVmoFW()
print("joined:", fwcontrol.JoinVmoFW(), flush=True)
"""
OPTIONS_REFUSED = -4038   # the lifecycle's set-up failure for start options that are not valid
REFUSAL = "start was refused for its start options"


def RunOn(options_, tty_):
    """The finished run of PROGRAM with the first start's options, its output written to a
    pipe or to a terminal."""
    args = [sys.executable, "-c", textwrap.dedent(PROGRAM.format(options=options_))]
    if not tty_:
        return subprocess.run(args, capture_output=True, text=True, timeout=RUN_LIMIT_S)
    leader, follower = pty.openpty()
    with subprocess.Popen(args, stdout=follower, stderr=follower) as proc:
        os.close(follower)
        chunks = []
        while True:
            try:
                chunk = os.read(leader, 65536)
            except OSError:     # the terminal closes with the program's end
                break
            if not chunk:
                break
            chunks.append(chunk)
        proc.wait(timeout=RUN_LIMIT_S)
    os.close(leader)
    out = b"".join(chunks).decode().replace("\r\n", "\n")
    return subprocess.CompletedProcess(args, proc.returncode, out, "")


@pytest.mark.parametrize("options, named, tty, coloured", [
    pytest.param("--log-level warn", "invalid choice: 'warn'", False, False, id="bad-choice-pipe"),
    pytest.param("--bogus", "unrecognized arguments: --bogus", False, False, id="unknown-pipe"),
    pytest.param("--bogus", "unrecognized arguments: --bogus", True, True, id="unknown-terminal"),
    pytest.param("--bogus --disable-log-highlighting", "unrecognized arguments: --bogus", True, False,
                 id="unknown-terminal-plain"),
])
def test_a_mistyped_option_refuses_the_start_in_two_reports_and_a_corrected_start_runs(options, named, tty, coloured):
    done = RunOn(options, tty)
    got = Results(done)
    out = got["output"]
    assert got["rc"] == 0 and got["first"] is False, out
    assert got["code"] == OPTIONS_REFUSED and named in got["message"] and REFUSAL in got["message"], out
    refused = out[:out.index("first: ")]
    assert refused.count("usage: ") == 1 and refused.count("-20191") == 1, out
    assert refused.count(REFUSAL) == 1 and named in refused.split(REFUSAL)[1], out
    assert "Framework start" not in refused and "Lifecycle result" not in refused, out
    assert "-8032" not in refused and "-20162" not in refused, out
    assert (COLOUR_CODE in refused) is coloured, out
    assert got["again"] is True and got["joined"] is True, out
