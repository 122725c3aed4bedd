"""Every program of the user's guide runs in a fresh interpreter under a time limit and
prints the lines the guide shows after it."""
import re

import pytest

from scriptruns import REPO, RunScript

GUIDE = REPO / "docs" / "guide.md"
TIME_OF_DAY = re.compile(r"\d\d:\d\d:\d\d\.\d\d\d")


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
    done = RunScript(program)
    out = done.stdout + done.stderr
    assert done.returncode == 0, out
    lines = [TIME_OF_DAY.sub("hh:mm:ss.mmm", line) for line in done.stdout.splitlines()]
    for task in {OwnerOf(line) for line in shown}:  # tasks run side by side: order holds per task only
        assert [line for line in lines if line in shown and OwnerOf(line) == task] == \
               [line for line in shown if OwnerOf(line) == task], out


def OwnerOf(line):
    """The task a printed line comes from: the word before its first colon."""
    return line.split(":", 1)[0] if ": " in line else ""
