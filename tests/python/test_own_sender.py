"""A task's sends from its own thread: the first finds the sending task object through
the task manager, the later ones of the run from what it found, as long as that still
holds. A class changed in the walk from the framework task to its object is walked
again, and one changed in the layers its state queries read is asked; a message reaches its receiver while its sender still waits for it in its run;
the sender's id a message carries is the task's own, or what its class answers for it;
a look-up of the sender inside one of its sends leaves that send what it read, and the
send after finds the sender anew; a task that sent is collected once it ended and was dropped, and so is a task sent to by its id
while the sending run goes on. One run of
ownsender_child.py in a fresh interpreter checks them all."""
import pytest

from scriptruns import Results, RunScript


@pytest.fixture(scope="module")
def sends():
    """name -> result of every line the child printed; the run's exit code under 'rc'."""
    return Results(RunScript("tests/python/ownsender_child.py"))


@pytest.mark.parametrize("name, expected", [
    # (each send taken, labels received)
    pytest.param("sends-of-a-run", ([True] * 5, [2, 3, 4, 5, 6]), id="every-send-of-a-run"),
    # (taken, labels received while the sender still waited in its run)
    pytest.param("delivered-while-sender-waits", [True, [2]], id="delivered-while-sender-waits"),
    # (taken before, message id while the layer's class is changed, taken after; labels received)
    pytest.param("changed-agent-class", ([True, 0, True], [2, 4]), id="changed-agent-class"),
    pytest.param("changed-connection-class", ([True, 0, True], [2, 4]), id="changed-connection-class"),
    # The same for a layer whose class answers the sender's detachment query.
    pytest.param("changed-task-object-query-class", ([True, 0, True], [2, 4]), id="changed-task-object-class"),
    pytest.param("changed-app-task-query-class", ([True, 0, True], [2, 4]), id="changed-app-task-class"),
    pytest.param("changed-mirror-query-class", ([True, 0, True], [2, 4]), id="changed-mirror-class"),
    pytest.param("changed-connection-query-class", ([True, 0, True], [2, 4]), id="changed-connection-query-class"),
    # (taken before, (message id, the sender's error) while the class is changed, taken after; labels)
    pytest.param("patched-mirror-class", ([True, (0, None), True], [2, 4]), id="mirror-class-changed-in-place"),
    # (each of two sends taken, labels received, whether each message names the sender's own id):
    # the runtime's own class, read from the task its thread runs after the first send, beside
    # classes that answer the id themselves, whose answer the request takes (here the
    # receiver's, which makes the send one to itself and refused).
    pytest.param("sender-id-plain", ([True, True], [2, 3], [True, True]), id="sender-id-plain"),
    pytest.param("sender-id-own-id-override", ([True, True], [2, 3], [True, True]), id="sender-id-own-override"),
    pytest.param("sender-id-other-id-override", ([False, False], [], []), id="sender-id-other-override"),
    # (taken before, (outer taken, inner taken) where the outer send's payload class changes the
    # sender's class and sends again, taken after; labels in the order they arrived)
    pytest.param("look-up-inside-a-send", ([True, (True, True), True], [2, 9, 3, 4]), id="look-up-inside-a-send"),
    # (taken, collected)
    pytest.param("sender-released", ([True], True), id="ended-sender-collected"),
    # (taken, collected while the run that sent to it by its id goes on)
    pytest.param("receiver-released", ([True], True), id="ended-receiver-collected"),
    pytest.param("lifecycle-free-of-failures", True, id="lifecycle"),
    pytest.param("rc", 0, id="exit-code"),
])
def test_a_task_sending_from_its_thread_finds_itself(sends, name, expected):
    assert sends.get(name) == expected, sends["output"]
