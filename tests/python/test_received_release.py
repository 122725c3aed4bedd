"""A delivered message that nothing kept is released in one step; every part a hook keeps
reads afterwards as the message's full clean-up leaves it: a kept view and the header's
view are detached, a kept payload holds no container, a dictionary the hook holds stays
as it is, and no framework object goes without its clean-up. A view or a payload
object that nothing kept serves the next message emptied: no attribute and no weak
reference of the last one reaches it. One run of
receivedrelease_child.py in a fresh interpreter checks every case."""
import pytest

from scriptruns import Results, RunScript

PAYLOAD = {"n": [1, 2, 3], "text": "ping"}  # what the child sends


@pytest.fixture(scope="module")
def released():
    """name -> result of every line the child printed; the run's exit code under 'rc'."""
    return Results(RunScript("tests/python/receivedrelease_child.py"))


@pytest.mark.parametrize("name, expected", [
    pytest.param("view", (None, None), id="view-kept"),
    pytest.param("view-unread", (None, None), id="view-kept-payload-unread"),
    pytest.param("payload", (False, None), id="payload-kept"),
    pytest.param("container", PAYLOAD, id="payload-dictionary-kept"),
    pytest.param("container-taken-off", PAYLOAD, id="dictionary-taken-off-the-payload"),
    pytest.param("value", PAYLOAD["n"], id="value-kept"),
    pytest.param("header-view", None, id="header-view-kept"),
    pytest.param("mark-seen-by-the-next-view", False, id="view-attribute-gone-with-its-message"),
    pytest.param("weak-reference-seen-by-the-next-view", True, id="view-weak-reference-dead-after-the-hook"),
    pytest.param("next-view-of-its-own-message", [PAYLOAD["text"]], id="view-after-a-weak-reference"),
    pytest.param("handle-seen-by-the-next-view", True, id="kept-message-handle-names-its-own-message"),
    pytest.param("mark-seen-by-the-next-payload", False, id="payload-attribute-gone-with-its-message"),
    pytest.param("weak-reference-seen-by-the-next-payload", True, id="payload-weak-reference-dead-after-the-release"),
    pytest.param("next-payload-of-its-own-message", (True, PAYLOAD), id="payload-after-a-weak-reference"),
    pytest.param("payload-after-a-walk", (0, False), id="payload-kept-for-the-next-out-of-a-walks-reach"),
    pytest.param("dictionaries-the-hook-sent", [{"i": i, "changed-after-the-send": True} for i in range(2)],
                 id="sent-dictionaries-stay-the-senders"),
    pytest.param("echo-got", [{"i": i} for i in range(4)], id="sends-carry-the-dictionary-as-sent"),
    # A sent message whose face a layer of Python kept is cleaned up, and serves no later message.
    pytest.param("sent-message-a-layer-kept", [(False, None)], id="sent-message-kept-by-a-layer-cleaned-up"),
    pytest.param("sent-message-read-by-the-next-hook", ([(False, None)], [(False, None)]),
                 id="sent-message-kept-by-a-layer-serves-no-later-message"),
    pytest.param("uncleaned", 0, id="every-part-cleaned-up"),
    pytest.param("unique-ids-distinct", True, id="every-message-its-own-unique-id"),
    pytest.param("lifecycle-free-of-failures", True, id="lifecycle"),
    pytest.param("rc", 0, id="exit-code"),
])
def test_a_delivered_messages_kept_parts_read_as_its_clean_up_leaves_them(released, name, expected):
    assert released[name] == expected
