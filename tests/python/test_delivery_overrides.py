"""A delivery runs the members of the receiver's chain (runnable, connection, agent) in C++
only while their classes keep the runtime's: a member replaced on the class is asked, for
every message while it stands. One run of deliveryoverrides_child.py in a fresh interpreter checks them all."""
import pytest

from scriptruns import Results, RunScript


@pytest.fixture(scope="module")
def deliveries():
    """name -> result of every line the child printed; the run's exit code under 'rc'."""
    return Results(RunScript("tests/python/deliveryoverrides_child.py"))


@pytest.mark.parametrize("name, expected", [
    # (calls while replaced, calls after the class got its member back, labels received)
    # The message hook is found when the runnable is made: it stays the replaced one.
    pytest.param("message-hook", (1, 1, [3, 4]), id="message-hook"),
    pytest.param("run-count", (1, 0, [3, 4]), id="run-count"),
    pytest.param("mode-check", (1, 0, [3, 4]), id="mode-check"),
    pytest.param("mode-monitoring", (1, 0, [3, 4]), id="mode-monitoring"),
    pytest.param("error-handler", (1, 0, [3, 4]), id="error-handler"),
    # asked by the message phase and by the error handler's state question
    pytest.param("running", (2, 0, [3, 4]), id="running"),
    pytest.param("agent", (1, 0, [3, 4]), id="agent"),
    pytest.param("connection-run-count", (1, 0, [3, 4]), id="connection-run-count"),
    # asked by the delivery and by the send that brings the message
    pytest.param("connection-agent", (2, 0, [3, 4]), id="connection-agent"),
    pytest.param("agent-task-object", (2, 0, [3, 4]), id="agent-task-object"),
    # the view the hook is handed: its class's _Detach replaced while the receiver runs
    pytest.param("view-detach", (1, 0, [3, 4]), id="view-detach"),
    # the message's rebuild, once a message came before: the dispatcher's replaced, or a
    # stand-in published in its place
    pytest.param("rebuild", (1, 0, [2, 3, 4]), id="rebuild"),
    pytest.param("rebuild-stand-in", (1, 0, [2, 3, 4]), id="rebuild-stand-in"),
    # the runnable's connection field replaced on the runnable while it runs, after a first
    # message: by a stand-in (whose agent is asked), or by another receiver's connection
    # (sent, labels of the receiver, labels of the other: the other's task object is handed it)
    pytest.param("connection-replaced", (1, 0, [2, 3, 4]), id="connection-replaced"),
    pytest.param("connection-swapped", (True, [2, 4], [2, 3]), id="connection-swapped"),
    # (both messages delivered, what the first's view or header view answers afterwards)
    pytest.param("kept-view", ([True, True], (None, None)), id="kept-view-detached"),
    pytest.param("kept-header", ([True, True], None), id="kept-header-view-detached"),
    pytest.param("lifecycle-free-of-failures", True, id="lifecycle"),
    pytest.param("rc", 0, id="exit-code"),
])
def test_a_replaced_runnable_member_is_asked_by_the_delivery(deliveries, name, expected):
    assert deliveries.get(name) == expected, deliveries["output"]
