"""A task that keeps starting short tasks while a plain thread keeps joining it: the
join, the start and the new task's step into running take their locks in one order, so
no run hangs. Runs of lockorder_child.py in fresh interpreters, side by side, under the
kill limit; before the order was kept, most runs hung within a few seconds."""
import pytest

from scriptruns import Results, RunScriptTogether

RUNS = 4  # each hung run was killed; one in eight got through


@pytest.fixture(scope="module")
def runs():
    return [Results(d) for d in RunScriptTogether("tests/python/lockorder_child.py", [() for _ in range(RUNS)])]


@pytest.mark.parametrize("name, expected", [
    pytest.param("rc", 0, id="ends"),
    pytest.param("short-tasks-started", True, id="starts-went-on"),
    pytest.param("joins-made", True, id="joins-went-on"),
    pytest.param("starter-running", False, id="starter-ended"),
    pytest.param("lifecycle-free-of-failures", True, id="lifecycle"),
])
def test_joins_beside_starts_never_hang(runs, name, expected):
    for result in runs:
        assert result.get(name) == expected, result["output"][-3000:]
