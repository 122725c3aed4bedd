"""A send that runs Python code after its push (a replaced delivery, a sending driver's
replaced send) or a send made from Python code inside another (a payload class's
construction) wakes its receiver before that code runs: a wait there for the receiver,
made with the host's own primitives, ends when the receiver takes the message. One run of
wakesbeforepython_child.py in a fresh interpreter checks them all."""
import pytest

from scriptruns import Results, RunScript


@pytest.fixture(scope="module")
def runs():
    """name -> result of every line the child printed; the run's exit code under 'rc'."""
    return Results(RunScript("tests/python/wakesbeforepython_child.py"))


@pytest.mark.parametrize("name, expected", [
    # (taken, [the receiver took it while the Python code waited])
    pytest.param("taken-while-delivery-waits", (True, [True]), id="replaced-delivery"),
    pytest.param("taken-while-driver-send-waits", (True, [True]), id="replaced-driver-send"),
    # (outer taken, [inner taken, inner received while the construction waited], outer received)
    pytest.param("taken-while-payload-init-waits", (True, [True, True], True), id="send-inside-payload-construction"),
    pytest.param("lifecycle-free-of-failures", True, id="lifecycle"),
    pytest.param("rc", 0, id="exit-code"),
])
def test_a_receiver_is_woken_before_python_code_of_the_send_waits_for_it(runs, name, expected):
    assert runs.get(name) == expected, runs["output"]
