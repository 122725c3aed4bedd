"""The stand-in front end's callback tasks hand a send to their agent as it was called,
under its own parameter names or under the task object's (msgPayload_=)."""
import pytest

from velmorrte.api import EXmsgPredefinedID
from velmorfe.rctask import RCCommTask

DC = EXmsgPredefinedID.DontCare


class RecordingAgent:
    def _RcSendMsg(self, *args_):
        return ("send", *args_)

    def _RcBroadcastMsg(self, *args_):
        return ("broadcast", *args_)


@pytest.fixture
def task():
    """A callback task whose agent records what it is handed; no framework runs."""
    t = RCCommTask.__new__(RCCommTask)
    t._agent = RecordingAgent()
    return t


@pytest.mark.parametrize("call, expected", [
    pytest.param(lambda t: t.SendMessage(7, msgPayload={"a": 1}), ("send", 7, DC, DC, {"a": 1}), id="front-end-names"),
    pytest.param(lambda t: t.SendMessage(7, msgPayload_={"a": 1}), ("send", 7, DC, DC, {"a": 1}), id="task-object-names"),
    pytest.param(lambda t: t.SendMessage(rxTask_=7, msgLabelID_=2, msgClusterID_=3), ("send", 7, 2, 3, None), id="all-task-object-names"),
    pytest.param(lambda t: t.BroadcastMessage(4, msgPayload_={"b": 2}), ("broadcast", 4, DC, {"b": 2}), id="broadcast"),
])
def test_a_send_reaches_the_agent_under_either_spelling(task, call, expected):
    assert call(task) == expected


@pytest.mark.parametrize("call, named", [
    pytest.param(lambda t: t.SendMessage(7, msgPayload=1, msgPayload_=2), "'msgPayload' twice", id="both-spellings"),
    pytest.param(lambda t: t.SendMessage(7, payload_=1), "unexpected keyword argument 'payload'", id="unknown-name"),
])
def test_a_wrong_keyword_names_the_front_end_call(task, call, named):
    with pytest.raises(TypeError, match="RCTask.SendMessage") as raised:
        call(task)
    assert named in str(raised.value)
