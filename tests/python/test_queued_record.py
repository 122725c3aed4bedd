"""A queued item holds a plain message's record itself and makes its dump object only for
a rebuild that asks for one: the runtime's rebuild takes the record, a dispatcher whose
class overrides _DeserializeMsg is handed the dump as an object, and the hook gets the
message as sent either way; a message rebuilt while messaging is off reaches its hook in a
view that holds no message. One run of queuedrecord_child.py in a fresh interpreter checks
every case."""
import pytest

from scriptruns import Results, RunScript

PER_CASE = 3  # messages the child sends in each case


@pytest.fixture(scope="module")
def rebuilt():
    """name -> result of every line the child printed; the run's exit code under 'rc'."""
    return Results(RunScript("tests/python/queuedrecord_child.py"))


@pytest.mark.parametrize("name, expected", [
    pytest.param("runtime", True, id="runtime-rebuild-delivers-as-sent"),
    pytest.param("runtime-handed", [], id="runtime-rebuild-makes-no-dump-object"),
    pytest.param("override", True, id="override-delivers-as-sent"),
    pytest.param("override-handed", [(True, "PyCapsule")] * PER_CASE, id="override-handed-each-dump-as-an-object"),
    pytest.param("runtime-again", True, id="runtime-rebuild-after-the-override-delivers-as-sent"),
    pytest.param("runtime-again-handed", [], id="runtime-rebuild-after-the-override-makes-no-dump-object"),
    pytest.param("messaging-off-view", True, id="message-rebuilt-while-messaging-is-off-not-in-its-view"),
    pytest.param("lifecycle-free-of-failures", True, id="lifecycle"),
    pytest.param("rc", 0, id="exit-code"),
])
def test_a_queued_record_is_rebuilt_by_the_runtime_or_by_an_override(rebuilt, name, expected):
    assert rebuilt[name] == expected
