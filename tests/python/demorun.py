"""The demo's promise to its user: the result lines it prints, checked the same way
whether it runs on the build tree or on an installed package."""
from scriptruns import Lines

# Readings 0, 1, 4, 9 and 16: their mean, and the child's sum of their squares.
DEMO_LINES = [
    "sensor ran 5 cycles of 20 ms, sent [0, 1, 4, 9, 16]",
    "averager got [0, 1, 4, 9, 16], sent the mean to display",
    "display got the mean 6.0",
    "child process returned 354, exit code 0",
    "lifecycle free of failures",
]


def CheckDemoRun(done, logFile):
    """Asserts that the finished demo run printed its results and ended with 0."""
    out = done.stdout + done.stderr
    lines = Lines(done.stdout, "demo: ")
    assert lines[:-1] == DEMO_LINES, out
    assert lines[-1].startswith(f"log file {logFile}: ") and lines[-1].endswith(" lines, the averager's line and the lifecycle result in it: True"), out
    assert done.returncode == 0, out
