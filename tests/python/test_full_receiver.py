"""A receiving task whose external queue is full: the dispatcher keeps what the queue refuses
in its back log, queues the later messages behind it and delivers all in the order sent,
alike in its usual walk (a dict payload) and in its layered delivery (a payload object of
the application's class). One run of fullreceiver_child.py in a fresh interpreter."""
import pytest

from fullreceiver_child import BEYOND
from scriptruns import Results, RunScript


@pytest.fixture(scope="module")
def runs():
    """name -> result of every line the child printed; the run's exit code under 'rc'."""
    return Results(RunScript("tests/python/fullreceiver_child.py"))


@pytest.mark.parametrize("name", [pytest.param("dict", id="usual-walk"),
                                  pytest.param("application-payload", id="layered-delivery")])
def test_a_full_receiver_gets_every_message_in_order(runs, name):
    # (the hook held, every send taken, messages waiting in the back log, delivered in order)
    assert runs[name] == (True, True, BEYOND, True)


def test_the_run_ends_cleanly(runs):
    assert runs["rc"] == 0 and runs["lifecycle-free-of-failures"] is True
