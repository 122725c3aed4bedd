"""Every program of the user's guide runs in a fresh interpreter under a time limit and
prints the lines the guide shows after it, and no others but the framework's summary
and lifecycle result at its end."""
import collections
import re

import pytest

from scriptruns import REPO, Printed, RunProgram

GUIDE = REPO / "docs" / "guide.md"
# The event loop's report of a slow step, which its debug mode (the sanitizer tree's -X dev) adds.
SLOW_LOOP_STEP = re.compile(r"^Executing <.*> took [0-9.]+ seconds$")


def Programs():
    """(program, the lines shown after it) of each python block of the guide."""
    text = GUIDE.read_text()
    blocks = re.findall(r"^```python\n(.*?)\n```\n\n```text\n(.*?)\n```$", text, re.S | re.M)
    assert len(blocks) == text.count("```python"), "a program without the lines it prints"
    return [pytest.param(code, shown.splitlines(), id=f"program-{n}") for n, (code, shown) in enumerate(blocks, 1)]


@pytest.mark.parametrize("code, shown", Programs())
def test_a_guide_program_prints_what_the_guide_shows(tmp_path, code, shown):
    program = tmp_path / "program.py"
    program.write_text(code + "\n")
    done = RunProgram(program)
    out = done.stdout + done.stderr
    assert done.returncode == 0, out
    lines = Printed(done.stdout)
    errors = [line for line in Printed(done.stderr) if not SLOW_LOOP_STEP.match(line)]
    assert collections.Counter(lines + errors) == collections.Counter(shown), out
    for task in {OwnerOf(line) for line in shown}:  # tasks run side by side: order holds per task only
        assert [line for line in lines if OwnerOf(line) == task] == [line for line in shown if OwnerOf(line) == task], out


def test_the_end_of_run_blocks_are_what_is_left_out():
    out = ("a: 1\n\n" + "-" * 80 + "\nLog summary (fatal: 0)\nRun time: 0.5\n" + "-" * 80 + "\n\n\n" + "-" * 80 +
           "\nLifecycle result: SUCCEEDED\n-----\n" + "-" * 80 + "\n\nb: 12:00:00.000\n")
    assert Printed(out) == ["a: 1", "b: hh:mm:ss.mmm"]


def OwnerOf(line):
    """The task a printed line comes from: the word before its first colon."""
    return line.split(":", 1)[0] if ": " in line else ""
