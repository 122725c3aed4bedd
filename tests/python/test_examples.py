"""The front end's examples, each in a fresh interpreter under a time limit."""
import ast
import re

import pytest

from scriptruns import REPO, RunProgram, RunScript


def run(name, *args):
    done = RunProgram(f"examples/{name}", *map(str, args))
    assert done.returncode == 0, done.stdout + done.stderr
    return done


@pytest.mark.parametrize("method", ["forkserver", "spawn"])
def test_child_processes_in_a_started_framework_end_as_their_targets_do(method):
    done = run("child_processes.py", method)
    out = done.stdout
    assert "resource_tracker" not in done.stderr
    assert f"start methods: current {method}, system default 3, defined ['fork', 'forkserver', 'spawn'], " \
           "'spawn' maps to 1, 'thread' valid False" in out, out
    joins = [line for line in out.splitlines() if " join: " in line]
    # The terminated child ends before the second join, or while it waits.
    assert len(joins) == 2 and joins[0] == "first join: 0 ended while it waited, still running ['hang_4']", out
    assert re.fullmatch(r"second join: [01] ended while it waited, none left running", joins[1]), out
    assert "terminated: 1" in out
    ends = dict(line.split(": end ", 1) for line in out.splitlines() if ": end " in line)
    assert list(ends) == ["value_1", "raise_2", "crash_3", "hang_4"]
    assert ends["value_1"].startswith("ePDone, exit code 0, supplied data 332833500")
    assert ends["raise_2"].startswith("ePFailed, exit code 55") and ends["crash_3"].startswith("ePFailed")
    assert ends["hang_4"].startswith("ePTermByCmd")
    assert "raise_2: exception IPTWrappedException:" in out and "ValueError: the input was not usable" in out
    assert "lifecycle free of failures" in out


def test_runtime_policy_holds_until_the_start_and_is_refused_after(tmp_path):
    log = tmp_path / "run.log"
    out = run("runtime_policy.py", log).stdout
    for when in ("configured", "read back", "after the start"):
        assert f"runtime_policy: {when}: file sink True, messaging disabled False" in out, out
    assert "The runtime configuration is frozen" in out
    assert "lifecycle free of failures" in out
    text = log.read_text()
    assert "this line goes to the file sink" in text and "Lifecycle result" in text


@pytest.mark.parametrize("mode, stopped", [pytest.param("stop", True, id="stop-and-join"),
                                           pytest.param("auto", False, id="auto-stop")])
def test_a_run_ends_by_stop_and_join_or_by_auto_stop(mode, stopped):
    out = run("shutdown.py", mode).stdout
    assert "shutdown: running: available True, free of failures True, failure None" in out, out
    assert ("shutdown: stop requested True" in out) is stopped
    assert "shutdown: joined, lifecycle free of failures" in out
    assert "shutdown: ended: available False, free of failures True, failure None" in out
    assert "a second stop False, a second join False" in out


@pytest.mark.parametrize("name, usage", [
    pytest.param("runtime_policy.py", "usage: python runtime_policy.py LOGFILE", id="runtime-policy"),
    pytest.param("framework_run.py", "usage: python framework_run.py LOGFILE [--fail]", id="framework-run"),
])
def test_an_example_without_its_argument_prints_its_usage(name, usage):
    done = RunScript(f"examples/{name}")
    assert done.returncode == 2 and done.stderr.strip() == usage and not done.stdout, done.stdout + done.stderr


@pytest.mark.parametrize("path", sorted((REPO / "examples").glob("*.py")), ids=lambda p: p.name)
def test_an_example_stands_alone_when_copied(path):
    tree = ast.parse(path.read_text())
    imported = {alias.name.split(".")[0] for node in ast.walk(tree) if isinstance(node, ast.Import) for alias in node.names}
    imported |= {node.module.split(".")[0] for node in ast.walk(tree) if isinstance(node, ast.ImportFrom) and node.module}
    assert not {name for name in imported if (path.parent / f"{name}.py").exists()}
