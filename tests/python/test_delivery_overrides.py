"""A delivery reads its driving task in C++ only while the task object's class keeps the
runtime's members: once the object takes another class, or its class is changed, while
the task delivers its messages, the override is asked and the task stops taking them.
One run of deliveryoverrides_child.py in a fresh interpreter checks every case."""
import re

import pytest

from scriptruns import Results, RunScript

# A message the stopping task never took: "Message N lost for task T: ..., label=L, ...".
LOST = re.compile(r"lost for task (\d+):.*?label=(\d+),")


@pytest.fixture(scope="module")
def deliveries():
    """name -> result of every line the child printed; the run's exit code under 'rc'."""
    return Results(RunScript("tests/python/deliveryoverrides_child.py"))


@pytest.mark.parametrize("name, expected", [
    pytest.param("plain", [2, 3, 4], id="no-override"),
    pytest.param("object-class-swapped", [2], id="task-object-takes-an-overriding-class"),
    pytest.param("class-patched", [2, 3], id="task-class-changed"),
    pytest.param("count-stops", [2], id="runnables-count-stops-the-task"),
    pytest.param("connection-count-stops", [2], id="connections-count-stops-the-task"),
    pytest.param("view-stops", [2], id="message-view-of-pythons-stops-the-task"),
    pytest.param("agent-stops", [2], id="agents-task-object-asked-by-name-stops-the-task"),
    pytest.param("mode-check-stops", [2], id="mode-check-override-made-by-the-hook-stops-the-task"),
    pytest.param("error-processing-stops", [2], id="error-processing-override-made-by-the-hook-stops-the-task"),
    pytest.param("guide-record-stops", [2, 3], id="guide-record-override-made-by-the-hook-stops-the-task"),
    pytest.param("lifecycle-free-of-failures", True, id="lifecycle"),
    pytest.param("rc", 0, id="exit-code"),
])
def test_delivery_asks_the_driving_tasks_override(deliveries, name, expected):
    assert deliveries[name] == expected


def test_a_count_that_stops_the_task_keeps_the_next_message_from_the_hook(deliveries):
    """The run count before a message's hook ran Python code that stopped the task: the
    state is mapped again, and that message goes back to the queue, lost at the stop,
    rather than to the hook."""
    receiver = deliveries["count-stops-receiver"]
    lost = [int(label) for task, label in LOST.findall(deliveries["output"]) if int(task) == receiver]
    assert lost == [3]
