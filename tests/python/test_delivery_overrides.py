"""A delivery reads its driving task in C++ only while the task object's class keeps the
runtime's members: once the object takes another class, or its class is changed, while
the task delivers its messages, the override is asked and the task stops taking them.
One run of deliveryoverrides_child.py in a fresh interpreter checks every case."""
import pytest

from scriptruns import Results, RunScript


@pytest.fixture(scope="module")
def deliveries():
    """name -> result of every line the child printed; the run's exit code under 'rc'."""
    return Results(RunScript("tests/python/deliveryoverrides_child.py"))


@pytest.mark.parametrize("name, expected", [
    pytest.param("plain", [2, 3, 4], id="no-override"),
    pytest.param("object-class-swapped", [2], id="task-object-takes-an-overriding-class"),
    pytest.param("class-patched", [2, 3], id="task-class-changed"),
    pytest.param("lifecycle-free-of-failures", True, id="lifecycle"),
    pytest.param("rc", 0, id="exit-code"),
])
def test_delivery_asks_the_driving_tasks_override(deliveries, name, expected):
    assert deliveries[name] == expected
