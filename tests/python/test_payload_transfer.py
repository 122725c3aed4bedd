"""A payload sent between two tasks reaches the receiver as it was sent, of the same
classes, in the same order, and the receiver's dictionary is its own: neither side's
changes after the send, nested containers included, reach the other. Plain data and
values only the host's pickler copies alike; a payload the pickler refuses is refused at
the send. One run of payloadtransfer_child.py in a fresh interpreter checks every case."""
import pytest

from scriptruns import Results, RunScript

DELIVERED = (True, True, True)  # sent, received as sent, the sender's dictionary its own


@pytest.fixture(scope="module")
def transferred():
    """name -> result of every line the child printed; the run's exit code under 'rc'."""
    return Results(RunScript("tests/python/payloadtransfer_child.py"))


@pytest.mark.parametrize("name, expected", [
    pytest.param("texts-and-numbers", DELIVERED, id="texts-and-numbers"),
    pytest.param("every-plain-kind", DELIVERED, id="every-plain-kind"),
    pytest.param("keys-of-every-kind", DELIVERED, id="keys-of-every-kind"),
    pytest.param("key-order", DELIVERED, id="key-order"),
    pytest.param("mutables-nested", DELIVERED, id="mutables-nested-in-tuples-and-dictionaries"),
    pytest.param("nested-to-the-bound", DELIVERED, id="nested-to-the-bound"),
    pytest.param("nested-past-the-bound", DELIVERED, id="nested-past-the-bound"),
    pytest.param("host-only-values", DELIVERED, id="host-only-values"),
    pytest.param("subclass-values", DELIVERED, id="subclass-values"),
    pytest.param("unpicklable", (False, False, True), id="unpicklable-refused-at-the-send"),
    pytest.param("lifecycle-free-of-failures", True, id="lifecycle"),
    pytest.param("rc", 0, id="exit-code"),
])
def test_a_payload_reaches_its_receiver_as_sent_and_its_own(transferred, name, expected):
    assert transferred[name] == expected
