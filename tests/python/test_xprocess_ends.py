"""Children end whole under every start method: a terminate that lands after the target
raised or returned still gives the end as the target made it, a joined child is reaped
with its descriptors closed, and a process dropped before its start takes its token and
descriptors with it. Each start method in an interpreter of its own
(xprocessends_child.py)."""
import ast
import pathlib
import subprocess
import sys

import pytest

CHILD = str(pathlib.Path(__file__).parent / "xprocessends_child.py")
RUN_LIMIT_S = 120  # spawned children start slowly on a loaded machine


@pytest.fixture(scope="module", params=["fork", "forkserver", "spawn"])
def ends(request):
    run = subprocess.run([sys.executable, CHILD, request.param], capture_output=True, text=True,
                         timeout=RUN_LIMIT_S)
    assert run.returncode == 0, run.stdout + run.stderr
    assert "resource_tracker" not in run.stderr
    line = next(line for line in run.stdout.splitlines() if line.startswith("RESULT "))
    return ast.literal_eval(line[len("RESULT "):])


@pytest.mark.parametrize("case, end", [
    pytest.param("raised", ("ePFailed", 55, None, "_PTWrappedException"), id="target-raised"),
    pytest.param("returned", ("ePDone", 0, b"xxxxxxx", None), id="target-returned"),
])
def test_terminate_after_the_targets_own_end_keeps_that_end(ends, case, end):
    assert ends[case] == (True, True, end)


def test_joined_children_are_reaped_with_their_descriptors_closed(ends):
    before, after = ends["joined"]
    assert after == before


def test_process_dropped_before_its_start_releases_its_token_and_descriptors(ends):
    before, holding, after = ends["dropped"]
    assert holding[0] > before[0]
    assert after == before
