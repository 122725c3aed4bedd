"""A send's state queries of its receiving task object go down the object's chain in
C++ only while each layer's class keeps the runtime's member: a Python override in any
layer is still asked, and the send refuses or routes as that override answers; so is
a payload class's replaced construction and the sending task's driver's send. One run
of sendoverrides_child.py in a fresh interpreter checks them all."""
import pytest

from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode

from scriptruns import Results, RunScript


def Reported(code):
    """A code as the task's current error carries it."""
    return -code.value


@pytest.fixture(scope="module")
def sends():
    """name -> result of every line the child printed; the run's exit code under 'rc'."""
    return Results(RunScript("tests/python/sendoverrides_child.py"))


DETACHED, STOPPED, QUEUELESS, NOT_FOUND, REFUSED = (
    Reported(c) for c in (_EFwErrorCode.UE_00198, _EFwErrorCode.UE_00205, _EFwErrorCode.UE_00206, _EFwErrorCode.UE_00203,
                          _EFwErrorCode.UE_00192))


@pytest.mark.parametrize("name, expected", [
    # (taken, the sender's error code)
    pytest.param("plain", (True, None), id="no-override"),
    pytest.param("task-detached", (False, DETACHED), id="task-object-isDetachedFromFW"),
    pytest.param("task-stopped", (False, STOPPED), id="task-object-isRunning"),
    pytest.param("task-queueless", (False, QUEUELESS), id="task-object-taskConfig"),
    pytest.param("agent", (False, STOPPED), id="agent-isRunning"),
    pytest.param("app-task", (False, STOPPED), id="app-task-_isRunning"),
    pytest.param("app-task-config", (False, QUEUELESS), id="app-task-_taskConfig"),
    pytest.param("mirror", (False, DETACHED), id="mirror-mrIsConnected"),
    pytest.param("connection", (False, STOPPED), id="connection-_isRunning"),
    pytest.param("config", (False, QUEUELESS), id="configuration-isExternalQueueEnabled"),
    # The receiver named by its id: a detached one is not found by the look-up.
    pytest.param("task-detached-by-id", (False, NOT_FOUND), id="by-id-task-object-isDetachedFromFW"),
    pytest.param("task-stopped-by-id", (False, STOPPED), id="by-id-task-object-isRunning"),
    pytest.param("task-queueless-by-id", (False, QUEUELESS), id="by-id-task-object-taskConfig"),
    pytest.param("agent-by-id", (False, STOPPED), id="by-id-agent-isRunning"),
    pytest.param("app-task-by-id", (False, STOPPED), id="by-id-app-task-_isRunning"),
    pytest.param("app-task-config-by-id", (False, QUEUELESS), id="by-id-app-task-_taskConfig"),
    pytest.param("mirror-by-id", (False, NOT_FOUND), id="by-id-mirror-mrIsConnected"),
    pytest.param("connection-by-id", (False, STOPPED), id="by-id-connection-_isRunning"),
    pytest.param("config-by-id", (False, QUEUELESS), id="by-id-configuration-isExternalQueueEnabled"),
    # (taken before, (message id, error) while the class is changed, taken after, error)
    pytest.param("patched-task-class", (True, (0, STOPPED), True, None), id="changed-task-object-class"),
    pytest.param("patched-agent-class", (True, (0, STOPPED), True, None), id="changed-agent-class"),
    pytest.param("patched-app-task-class", (True, (0, STOPPED), True, None), id="changed-app-task-class"),
    # Every mirror unlinked: the sender itself counts as detached, the send gives up with a warning.
    pytest.param("patched-mirror-class", (True, (0, None), True, None), id="changed-mirror-class"),
    pytest.param("patched-connection-class", (True, (0, STOPPED), True, None), id="changed-connection-class"),
    pytest.param("patched-config-class", (True, (0, QUEUELESS), True, None), id="changed-configuration-class"),
    # The dispatcher's class keeps its delivery but not its running test: the delivery refuses.
    pytest.param("patched-dispatcher-class", (True, (0, REFUSED), True, None), id="changed-dispatcher-class"),
    # (taken, error, labels the named task got, labels the task object's own task got)
    pytest.param("task-uid", (True, None, [7], []), id="task-object-taskUID"),
    pytest.param("task-uid-by-id", (True, None, [7], []), id="by-id-task-object-taskUID"),
    # (taken, error, the arguments the replaced __init__ got, labels received)
    pytest.param("payload-init", (True, None, [{"cont_": {"k": 1}, "bSkipSerDes_": False}], [3]), id="payload-class-__init__"),
    # (taken, error, classes the interface's __init__ saw during the send, containers received)
    pytest.param("payload-iface-init", (True, None, ["_XPayload"], [{"k": 2}]), id="payload-interface-__init__"),
    # (taken, error, (class, valid, marshaled, container, same object again) of the sending
    # message's payload as a replaced delivery read it, containers received)
    pytest.param("sent-payload-read", (True, None, [("_XPayload", True, True, {"k": 3}, True)], [{"k": 3}]),
                 id="sending-message-payload-read-by-python"),
    # (plain send taken, send taken while a replaced delivery changed the payload it asked
    # for, error, whether that payload was the sender's own dictionary, the sender's
    # dictionary after both, containers received)
    pytest.param("sender-dict", (True, True, None, [False], {"k": 5, "values": [1, 2]},
                                 [{"k": 5, "values": [1, 2]}, {"k": 6, "values": [1, 2]}]),
                 id="sender-dictionary-after-its-sends"),
    # (taken, the sender's error code, the sender's dictionary after the refused send)
    pytest.param("sender-dict-refused", (False, Reported(_EFwErrorCode.UE_00208), {"k": 5, "values": [1, 2]}),
                 id="sender-dictionary-after-a-refused-send"),
    # (taken, the sender's error code, the sender's dictionary after the refused send)
    pytest.param("sender-dict-incomplete", (False, Reported(_EFwErrorCode.UE_00158), [("k", 1), ("v", 2)]),
                 id="sender-dictionary-whose-copy-lacks-an-entry"),
    # (taken before, while replaced and after, error, containers the slot's class got, labels received)
    pytest.param("payload-slot", (True, True, True, None, [{"k": 1}], [4, 5, 6]), id="registry-payload-slot-replaced"),
    # (taken before, outer taken, inner taken, error, labels received)
    pytest.param("nested-send", (True, True, True, None, [2, 3, 9]), id="send-inside-a-send-after-a-sender-class-change"),
    # (taken, error, whether each message the sender's driver was asked for is valid after, labels received)
    pytest.param("driver-send", (True, None, [False], [5]), id="sending-driver-_SendMessage"),
    # (taken while replaced, taken after, error, labels the replacement saw, labels received)
    pytest.param("dispatcher-send", (True, True, None, [6], [6, 8]), id="changed-dispatcher-class-_DispatchMessage"),
    pytest.param("lifecycle-free-of-failures", True, id="lifecycle"),
    pytest.param("rc", 0, id="exit-code"),
])
def test_an_override_in_any_layer_decides_the_send(sends, name, expected):
    assert sends.get(name) == expected, sends["output"]


@pytest.mark.parametrize("layer", ["task-detached", "task-stopped", "task-queueless", "agent", "app-task",
                                   "app-task-config", "mirror", "connection", "config"])
def test_a_receiver_kept_from_an_earlier_send_answers_as_a_fresh_look_up(sends, layer):
    assert sends.get(f"known-{layer}") == sends.get(f"{layer}-by-id"), sends["output"]


@pytest.mark.parametrize("name, expected", [
    pytest.param("known-plain", (True, None), id="first-send"),
    pytest.param("known-restored", (True, None), id="after-the-layers-came-back"),
    pytest.param("known-ended", (False, NOT_FOUND), id="after-the-receiver-ended"),
    pytest.param("known-let-go-at-its-end", True, id="let-go-when-the-receiver-ended"),
    pytest.param("known-let-go", True, id="let-go-when-the-sending-run-ended"),
])
def test_a_receiver_kept_from_an_earlier_send_follows_its_life(sends, name, expected):
    assert sends.get(name) == expected, sends["output"]
