"""The front end's examples, each in a fresh interpreter under a time limit."""
import pathlib
import subprocess
import sys

import pytest

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"
RUN_LIMIT_S = 60  # a run takes about a second; only a hang reaches it


def run(name, *args):
    done = subprocess.run([sys.executable, str(EXAMPLES / name), *map(str, args)], capture_output=True, text=True,
                          timeout=RUN_LIMIT_S)
    assert done.returncode == 0, done.stdout + done.stderr
    return done


@pytest.mark.parametrize("method", ["forkserver", "spawn"])
def test_child_processes_end_as_their_targets_do(method):
    done = run("child_processes.py", method)
    lines = [line for line in done.stdout.splitlines() if ": joined" in line]
    assert [line.split(":")[0] for line in lines] == ["value_1", "raise_2", "crash_3", "hang_4"]
    assert "end ePDone" in lines[0] and "supplied data 332833500" in lines[0]
    assert "end ePFailed" in lines[1] and "end ePFailed" in lines[2] and "end ePTermByCmd" in lines[3]
    out = done.stdout
    assert "raise_2: exception IPTWrappedException:" in out and "ValueError: the input was not usable" in out
    assert "join of the ended processes: 0, not joined []" in out
    assert "start methods: system default 3, 'spawn' maps to 1" in out
    assert "resource_tracker" not in done.stderr


def test_runtime_policy_holds_until_the_start_and_is_refused_after(tmp_path):
    log = tmp_path / "run.log"
    out = run("runtime_policy.py", log).stdout
    for when in ("configured", "read back", "after the start"):
        assert f"runtime_policy: {when}: file sink True, messaging disabled False" in out, out
    assert "The runtime configuration is frozen" in out
    assert "lifecycle free of failures" in out
    text = log.read_text()
    assert "Framework start" in text and "this line goes to the file sink" in text and "Lifecycle result" in text


@pytest.mark.parametrize("mode, stopped", [pytest.param("stop", True, id="stop-and-join"),
                                           pytest.param("auto", False, id="auto-stop")])
def test_a_run_ends_by_stop_and_join_or_by_auto_stop(mode, stopped):
    out = run("shutdown.py", mode).stdout
    assert "shutdown: running: available True, free of failures True, failure None" in out, out
    assert ("shutdown: stop requested True" in out) is stopped
    assert "shutdown: joined, lifecycle free of failures" in out
    assert "shutdown: ended: available False, free of failures True, failure None" in out
    assert "a second stop False, a second join False" in out
