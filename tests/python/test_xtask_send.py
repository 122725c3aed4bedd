"""A task object's SendMessage: its arguments reach the message director bound as the
agent's SendMessage binds them, whichever way the call names them; a call the agent's
method refuses raises as it does; an agent whose class overrides SendMessage, or that
holds one of its own, is asked."""
import pytest

from velmorrte.api import EExecutionCmdID, EXmsgPredefinedID
from velmorrte._zoln._rfw.fwssys.fwmsg.apiimpl import xmsgdirectorimpl
from velmorrte._zoln._rfw.fwssys.fwmt.utask.apptaskagent import _AppTaskAgent
from velmorrte._zolng._rfwg.gbindae import _XTask

from apptaskpeers import framework  # noqa: F401

DC = EXmsgPredefinedID.DontCare
SENT_ID = 9  # the double director's answer


class Worker(_XTask):
    """An application task with a run phase of its own: the runtime takes it."""

    def RunXTask(self, *args_, **kwargs_):
        return EExecutionCmdID.STOP


@pytest.fixture
def sent(framework, monkeypatch):  # noqa: F811
    """The sends the message director was asked for, as (receiver, label, cluster, payload)."""
    calls = []

    class Director:
        @staticmethod
        def _SendXMsg(rx_, lblID_, clrID_, payload_):
            calls.append((rx_, lblID_, clrID_, payload_))
            return SENT_ID

    monkeypatch.setattr(xmsgdirectorimpl, "_XMsgDirectorImpl", Director)
    return calls


@pytest.mark.parametrize("args, kwargs, expected", [
    pytest.param((12,), {}, (12, DC, DC, None), id="receiver-only"),
    pytest.param((12, 3, 4, {"a": 1}), {}, (12, 3, 4, {"a": 1}), id="all-positional"),
    pytest.param((), {"rxTask_": 12, "msgPayload_": "p"}, (12, DC, DC, "p"), id="keywords"),
    pytest.param((12, 3), {"msgClusterID_": 5}, (12, 3, 5, None), id="mixed"),
    pytest.param((12, None, None), {}, (12, None, None, None), id="explicit-none"),
])
def test_the_arguments_reach_the_director_as_bound(sent, args, kwargs, expected):
    assert Worker().SendMessage(*args, **kwargs) == SENT_ID
    assert sent == [expected]


@pytest.mark.parametrize("args, kwargs", [
    pytest.param((), {}, id="no-receiver"),
    pytest.param((1, 2, 3, 4, 5), {}, id="too-many"),
    pytest.param((12,), {"rxTask_": 13}, id="receiver-twice"),
    pytest.param((12,), {"msgLabel": 3}, id="unknown-keyword"),
])
def test_a_call_the_agent_refuses_raises_and_sends_nothing(sent, args, kwargs):
    with pytest.raises(TypeError):
        Worker().SendMessage(*args, **kwargs)
    assert sent == []


class CountingAgent(_AppTaskAgent):
    __slots__ = ()

    def SendMessage(self, *args_, **kwargs_):
        return ("agent", args_, kwargs_)


def test_an_agent_whose_class_overrides_send_message_is_asked(sent):
    task = Worker()
    task._XTask__a.__class__ = CountingAgent
    assert task.SendMessage(12, msgPayload_="p") == ("agent", (12,), {"msgPayload_": "p"})
    assert sent == []


def test_an_agent_holding_its_own_send_message_is_asked(sent):
    task = Worker()
    task._XTask__a.SendMessage = lambda *args_, **kwargs_: ("own", args_, kwargs_)
    assert task.SendMessage(12, 3) == ("own", (12, 3), {})
    assert sent == []


@pytest.mark.parametrize("make, error, text", [
    pytest.param(lambda: Worker.__new__(Worker), TypeError, "never initialised", id="uninitialised-task"),
    pytest.param(lambda: object(), TypeError, "SendMessage", id="not-a-task-object"),
])
def test_a_send_from_what_is_no_task_object_raises_a_python_error(sent, make, error, text):
    with pytest.raises(error, match=text):
        _XTask.SendMessage(make(), 12)
    assert sent == []


def test_what_the_director_raises_reaches_the_sender(framework, monkeypatch):  # noqa: F811
    class Director:
        @staticmethod
        def _SendXMsg(rx_, lblID_, clrID_, payload_):
            raise LookupError("refused by the double")

    monkeypatch.setattr(xmsgdirectorimpl, "_XMsgDirectorImpl", Director)
    with pytest.raises(LookupError, match="refused by the double"):
        Worker().SendMessage(12)


def test_the_director_is_the_class_its_module_holds_at_each_send(framework, monkeypatch):  # noqa: F811
    """A class put in the module after a send, taken out, and the runtime's own put back:
    each send asks the one the module holds then."""
    asked = []

    class Director:
        @staticmethod
        def _SendXMsg(rx_, lblID_, clrID_, payload_):
            asked.append(rx_)
            return SENT_ID

    worker = Worker()
    own = xmsgdirectorimpl._XMsgDirectorImpl
    answers = [worker.SendMessage(12)]  # the runtime's director: no sending task here, so 0
    monkeypatch.setattr(xmsgdirectorimpl, "_XMsgDirectorImpl", Director)
    answers.append(worker.SendMessage(13))
    monkeypatch.delattr(xmsgdirectorimpl, "_XMsgDirectorImpl")
    with pytest.raises(AttributeError):
        worker.SendMessage(14)
    monkeypatch.setattr(xmsgdirectorimpl, "_XMsgDirectorImpl", own, raising=False)
    answers.append(worker.SendMessage(15))
    assert (answers, asked) == ([0, SENT_ID, 0], [13])
