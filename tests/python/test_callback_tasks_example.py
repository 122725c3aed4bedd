"""The callback-task example end to end, in a fresh interpreter under a time limit."""
import pathlib
import subprocess
import sys

EXAMPLE = pathlib.Path(__file__).resolve().parents[2] / "examples" / "callback_tasks.py"
RUN_LIMIT_S = 60  # a run takes about a second; only a hang reaches it


def test_the_callback_tasks_exchange_their_messages_and_the_run_ends():
    done = subprocess.run([sys.executable, str(EXAMPLE)], capture_output=True, text=True, timeout=RUN_LIMIT_S)
    out = done.stdout
    assert done.returncode == 0, out + done.stderr
    for line in ("workers started and joined: True", "producer sent 5, torn down: True",
                 "consumer received 5, labels [2, 3, 4, 5, 6]", "lifecycle free of failures"):
        assert f"callback_tasks: {line}" in out, out
    assert "threads left" not in out, out
