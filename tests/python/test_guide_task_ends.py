"""The guide's table of how a task ends holds: each row runs taskends_child.py in a
fresh interpreter, all side by side under the runs' time limit."""
import re

import pytest

from scriptruns import REPO, Results, RunScriptTogether

# A row's first cell -> the cases of taskends_child.py it stands for.
CASES = {
    "`STOP` from `SetUpXTask`": [("setup", "STOP")],
    "`CANCEL` from `SetUpXTask`": [("setup", "CANCEL")],
    "`STOP` from `RunXTask` or `ProcessExternalMessage`": [("run", "STOP")],
    "`CANCEL` from `RunXTask` or `ProcessExternalMessage`": [("run", "CANCEL")],
    "`task.Stop()` from outside": [("outside", "Stop")],
    "`task.Cancel()` from outside": [("outside", "Cancel")],
    "`ABORT` (or None) from any phase": [("setup", "ABORT"), ("run", "ABORT"), ("run", "None")],
    "an exception out of any phase": [("setup", "raise"), ("run", "raise")],
}


def Rows():
    """The rows of the guide's table whose header begins 'the task ends by', as cells."""
    text = (REPO / "docs" / "guide.md").read_text()
    table = re.search(r"^\| the task ends by \|.*?\n\|[-|]+\|\n((?:\|.*\|\n)+)", text, re.M).group(1)
    return [[cell.strip() for cell in line.strip("|").split("|")] for line in table.splitlines()]


@pytest.fixture(scope="module")
def runs():
    argsList = [case for cases in CASES.values() for case in cases]
    return dict(zip(argsList, map(Results, RunScriptTogether("tests/python/taskends_child.py", argsList))))


def test_every_row_has_its_cases():
    assert [row[0] for row in Rows()] == list(CASES)


@pytest.mark.parametrize("row", Rows(), ids=lambda row: row[0].strip("`"))
def test_a_task_ends_as_the_guide_says(runs, row):
    ending, runPhase, tearDown, answers, lifecycle = row
    assert (runPhase == "does not run") is all(phase == "setup" for phase, _ in CASES[ending]), runPhase
    for case in CASES[ending]:
        res = runs[case]
        assert res["rc"] == 0 and res["joined"] is True, res["output"]
        assert res["ran"] is (case[0] != "setup"), (case, res["output"])  # an end in the set-up comes first
        assert res["tornDown"] is (tearDown == "runs"), (case, res["output"])
        assert res["answers"] == [answers.strip("`")], (case, res["output"])
        assert res["lifecycle"] is (lifecycle == "goes on"), (case, res["output"])
