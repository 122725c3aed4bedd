"""The task-objects example end to end in a fresh interpreter under a time limit: the
main task runs on the main thread, its tasks run and end as their hooks say, and the
framework's join from that thread ends."""
import pathlib
import subprocess
import sys

EXAMPLE = pathlib.Path(__file__).resolve().parents[2] / "examples" / "tasks.py"
RUN_LIMIT_S = 60  # a run takes about a second; only a hang reaches it


def test_the_example_runs_its_tasks_and_ends():
    done = subprocess.run([sys.executable, str(EXAMPLE)], capture_output=True, text=True, timeout=RUN_LIMIT_S)
    out = done.stdout
    assert done.returncode == 0, out + done.stderr
    for line in ("tasks: counter tears down after 5 cycles", "tasks: counter ran 5 cycles, done: True",
                 "tasks: inbox received labels [2, 3, 4], done: True", "tasks: broken failed: True",
                 "tasks: lifecycle free of failures"):
        assert line in out, out
    assert "did not start" not in out and "threads left" not in out, out
