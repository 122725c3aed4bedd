"""The dispatcher keeps the driving task it read last with the member its class held it
in, and asks whether the field still holds it by that member alone only while the class is
the one it was found on: a subclass whose driving task field is a property answering a
task that does not run is asked, and its sends are refused, though the member still holds
the running task; the class restored, the sends are taken again. One run of
shadowedtask_child.py in a fresh interpreter checks every case."""
import pytest

from scriptruns import Results, RunScript

PER_CASE = 3  # messages the child sends in each case


@pytest.fixture(scope="module")
def sent():
    """name -> result of every line the child printed; the run's exit code under 'rc'."""
    return Results(RunScript("tests/python/shadowedtask_child.py"))


@pytest.mark.parametrize("name, expected", [
    pytest.param("plain-accepted", [True] * PER_CASE, id="plain-sends-taken"),
    pytest.param("plain-received", True, id="plain-sends-received"),
    pytest.param("shadowed-accepted", [False] * PER_CASE, id="shadowed-field-asked-sends-refused"),
    pytest.param("shadowed-received", True, id="shadowed-field-nothing-received"),
    pytest.param("plain-again-accepted", [True] * PER_CASE, id="class-restored-sends-taken"),
    pytest.param("plain-again-received", True, id="class-restored-sends-received"),
    pytest.param("lifecycle-free-of-failures", True, id="lifecycle"),
    pytest.param("rc", 0, id="exit-code"),
])
def test_the_dispatcher_asks_a_field_its_class_reads_another_way(sent, name, expected):
    assert sent[name] == expected
