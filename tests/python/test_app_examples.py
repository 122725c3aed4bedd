"""The application examples end to end: each runs in a fresh interpreter, and its
result lines and exit code are what a user of the example is promised."""
import pytest

from scriptruns import Lines, RunProgram

CASES = [
    pytest.param("examples/tasks.py", "tasks: ", [
        "counter tears down after 5 cycles",
        "counter ran 5 cycles, done: True",
        "inbox received labels [2, 3, 4], done: True",
        "broken failed: True",
        # A failed application task fails the lifecycle.
        "lifecycle failed",
    ], id="task-objects"),
    pytest.param("examples/callback_tasks.py", "callback_tasks: ", [
        "workers started and joined: True",
        "producer sent 5, torn down: True",
        "consumer received 5, labels [2, 3, 4, 5, 6]",
        "lifecycle free of failures",
    ], id="callback-tasks"),
    pytest.param("examples/messaging.py", "messaging: ", [
        "ping received [2, 4, 6, 8, 10], labels [3], clusters [7]",
        "pong received [1, 3, 5, 7, 9], labels [2], clusters [7]",
        "the news reached ['ping', 'pong', 'listener']",
        "the expert answered 5",
        "all tasks started and joined: True",
        "lifecycle free of failures",
    ], id="messaging"),
    pytest.param("examples/task_control.py", "task_control: ", [
        "stopped joined: True, done, ran cycles: True, torn down: True",
        "canceled joined: True, canceled, ran cycles: True, torn down: True",
        "plain error free: False, error: plain: the sensor did not answer",
        "plain kept {'readings': [3, 5, 8]} after its end, the same: True",
        "serialised error free: False, error: serialised: the sensor did not answer",
        "serialised kept {'unit': 'mm', 'scale': 0.5} after its end, the same: True",
        "lifecycle free of failures",
    ], id="task-control"),
]


@pytest.mark.parametrize("script, prefix, expected", CASES)
def test_the_example_prints_its_results_and_exits_with_0(script, prefix, expected):
    done = RunProgram(script)
    assert Lines(done.stdout, prefix) == expected, done.stdout + done.stderr
    assert done.returncode == 0, done.stdout + done.stderr
