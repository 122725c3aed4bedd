"""The task object: its class shape, the default phase hooks and their warnings, the
neutral answers of a task the runtime refused, the hand-over of every other operation
to the agent, and task-owned data passed through. No main task attaches in this
process: the main-task cases run in fresh interpreters (test_xmaintask.py)."""
import gc
import pickle
import weakref

import pytest

from velmorrte.api import EExecutionCmdID, EXmsgPredefinedID, ITask
from velmorrte._zoln._rfw.fwssys.assys.ifs.ifxtasks import _IXTask
from velmorrte._zoln._rfw.fwssys.fwmsg.apiimpl import xmsgdirectorimpl
from velmorrte._zoln._rfw.fwssys.fwmt.utask.apptask import _AppTask
from velmorrte._zoln._rfw.fwssys.fwmt.xtasksetupext import _XTaskSetupExt
from velmorrte._zolng._rfwg.gbindae import _XMainTask, _XTask, _XTaskConfig

from apptaskpeers import framework  # noqa: F401
from rblpeers import warnings  # noqa: F401


class Worker(_XTask):
    """An application task with a run phase of its own."""

    def RunXTask(self, *args_, **kwargs_):
        return EExecutionCmdID.STOP


def test_class_shape():
    assert _XTask.__bases__ == (_IXTask,) and issubclass(_XTask, ITask)
    assert _XMainTask.__bases__ == (_XTask,) and _XMainTask.__slots__ == ()
    for task in (_XTask(), Worker()):
        task.anything = 1  # no fixed field list
        assert task.anything == 1


def test_default_hooks_are_taken_for_none_by_the_runtime():
    is_default = _AppTask._AppTask__IsDefaultCallback
    assert all(is_default(getattr(Worker(), n)) for n in ("SetUpXTask", "TearDownXTask", "ProcessExternalMessage"))
    assert not is_default(Worker().RunXTask)


HOOKS = [
    pytest.param(lambda t: t.SetUpXTask(1, "a", key=2), EExecutionCmdID.CONTINUE,
                 "Default impl of the setup phase, nothig to do, continue with run phase.", id="setup"),
    pytest.param(lambda t: t.RunXTask(None, k=object()), EExecutionCmdID.STOP,
                 "Default impl of the run phase, nothig to do, continue with teardown phase (if configured).", id="run"),
    pytest.param(lambda t: t.TearDownXTask(), EExecutionCmdID.STOP,
                 "Default impl of the tear down phase, nothig to do.", id="teardown"),
    pytest.param(lambda t: t.ProcessExternalMessage(object()), EExecutionCmdID.STOP,
                 "Default impl of the callback for processing of external messages, nothig to do.", id="external-message"),
]


@pytest.mark.parametrize("call, command, text", HOOKS)
def test_default_hooks_warn_on_every_call_and_answer_their_command(warnings, call, command, text):  # noqa: F811
    task = _XTask()
    warnings()
    for _ in range(2):
        assert call(task) is command
    lines = warnings()
    assert len(lines) == 2 and all(line.endswith(text) for line in lines), lines


@pytest.mark.parametrize("call", [
    pytest.param(lambda t: t.TearDownXTask(1), id="teardown-with-argument"),
    pytest.param(lambda t: t.ProcessExternalMessage(), id="external-message-without-message"),
])
def test_hooks_without_start_arguments_refuse_them(call):
    with pytest.raises(TypeError):
        call(_XTask())


INVALID_QUERIES = [
    ("isAttachedToFW", False), ("isDetachedFromFW", True), ("isStarted", False), ("isPendingRun", False),
    ("isRunning", False), ("isDone", False), ("isCanceled", False), ("isFailed", False), ("isTerminated", False),
    ("isTerminating", False), ("isStopping", False), ("isCanceling", False), ("isAborting", False),
    ("isSyncTask", False), ("isFirstRunPhaseIteration", False), ("taskUID", None), ("taskName", None),
    ("aliasName", None), ("taskCompoundUID", None), ("currentRunPhaseIterationNo", -1), ("isErrorFree", False),
    ("isFatalErrorFree", False), ("currentError", None), ("isMainTask", False), ("taskConfig", None),
]
INVALID_OPERATIONS = [
    (lambda t: t.Start(1, k=2), False), (lambda t: t.Stop(), False), (lambda t: t.Cancel(), False),
    (lambda t: t.Join(), False), (lambda t: t.Join(maxWaitTime_=0.5), False), (lambda t: t.DetachFromFW(), None),
    (lambda t: t.GetTaskOwnedData(), None), (lambda t: t.SetTaskOwnedData(b"x", bSerialize_=True), None),
    (lambda t: t.SendMessage(3), 0), (lambda t: t.BroadcastMessage(4), 0),
    (lambda t: t.TriggerExternalQueueProcessing(), -1), (lambda t: t.ClearCurrentError(), False),
    (lambda t: t.SetError("m"), None), (lambda t: t.SetErrorEC("m", 5), None), (lambda t: t.SetFatalError("m"), None),
    (lambda t: t.SetFatalErrorEC("m", 5), None), (lambda t: t.SelfCheck(), False),
    (lambda t: t.SelfCheckSleep(), False), (lambda t: t.ToString(), ""),
]


def _invalid_config():
    cfg = _XTaskConfig()
    cfg.aliasName = "not valid"
    return cfg


@pytest.fixture(params=[
    pytest.param(lambda: _XTask(), id="default-run-hook"),
    pytest.param(lambda: Worker(object()), id="no-task-configuration"),
    pytest.param(lambda: Worker(_invalid_config()), id="invalid-configuration"),
])
def invalid_task(request, framework, reported):  # noqa: F811
    """A task the runtime refused."""
    task = request.param()
    reported()
    return task


@pytest.mark.parametrize("name, answer", [pytest.param(n, a, id=n) for n, a in INVALID_QUERIES])
def test_an_invalid_task_answers_queries_neutrally(invalid_task, reported, name, answer):
    assert getattr(invalid_task, name) == answer and type(getattr(invalid_task, name)) is type(answer)
    assert reported() == []


@pytest.mark.parametrize("call, answer", [pytest.param(c, a, id=str(i)) for i, (c, a) in enumerate(INVALID_OPERATIONS)])
def test_an_invalid_task_answers_operations_neutrally(invalid_task, reported, call, answer):
    assert call(invalid_task) == answer and type(call(invalid_task)) is type(answer)
    assert reported() == []


class SpyAgent:
    """Stands in for a task's agent: records each call and answers 'agent'."""

    def __init__(self):
        self.calls = []

    def __getattr__(self, name):
        def record(*args, **kwargs):
            self.calls.append((name, args, kwargs))
            return "agent"
        return record


@pytest.fixture
def spied():
    task = _XTask()
    task._XTask__a = SpyAgent()
    return task


@pytest.mark.parametrize("call, name, args, kwargs, answer", [
    pytest.param(lambda t: t.Start(1, k=2), "Start", (1,), {"k": 2}, "agent", id="start"),
    pytest.param(lambda t: t.Join(2.5), "Join", (2.5,), {}, "agent", id="join"),
    pytest.param(lambda t: t.SendMessage(7), "SendMessage", (7,), {}, "agent", id="send-receiver-only"),
    pytest.param(lambda t: t.SendMessage(7, msgPayload_="p"), "SendMessage", (7,), {"msgPayload_": "p"}, "agent",
                 id="send-payload"),
    pytest.param(lambda t: t.DetachFromFW(), "DetachFromFW", (), {}, None, id="detach-answers-nothing"),
    pytest.param(lambda t: t.SetTaskOwnedData(1, bSerialize_=True), "SetTaskOwnedData", (1,), {"bSerialize_": True},
                 None, id="set-data-answers-nothing"),
    pytest.param(lambda t: t.SetError("m"), "SetError", ("m",), {}, None, id="set-error-answers-nothing"),
    pytest.param(lambda t: t.SetErrorEC("m", 4), "SetErrorEC", ("m", 4), {}, None, id="set-error-ec-answers-nothing"),
    pytest.param(lambda t: t.SetFatalError("m"), "SetFatalError", ("m",), {}, None, id="fatal-answers-nothing"),
    pytest.param(lambda t: t.SetFatalErrorEC("m", 4), "SetFatalErrorEC", ("m", 4), {}, None,
                 id="fatal-ec-answers-nothing"),
    pytest.param(lambda t: t.SelfCheckSleep(0.1), "SelfCheckSleep", (0.1,), {}, "agent", id="self-check-sleep"),
])
def test_operations_reach_the_agent_as_called(spied, call, name, args, kwargs, answer):
    assert call(spied) == answer
    assert spied._XTask__a.calls == [(name, args, kwargs)]


def test_an_agents_own_send_stands_before_its_class_body():
    """The C++ body serves the send only while the agent's own dictionary holds no
    SendMessage: one set on the agent is called, and once removed the body answers again."""
    task = _XTask()
    agent = task._XTask__a
    assert task.SendMessage(7) == 0  # the body: no framework task behind this one
    agent.SendMessage = lambda *args_, **kwargs_: ("own", args_, kwargs_)
    assert task.SendMessage(7, msgPayload_="p") == ("own", (7,), {"msgPayload_": "p"})
    del agent.SendMessage
    assert task.SendMessage(7) == 0


def test_send_with_only_the_receiver_uses_dont_care_and_no_payload(framework, monkeypatch):  # noqa: F811
    sent = []

    class Director:
        @staticmethod
        def _SendXMsg(rx_, lblID_, clrID_, payload_):
            sent.append((rx_, lblID_, clrID_, payload_))
            return 9

    monkeypatch.setattr(xmsgdirectorimpl, "_XMsgDirectorImpl", Director)
    assert Worker().SendMessage(12) == 9
    assert sent == [(12, EXmsgPredefinedID.DontCare, EXmsgPredefinedID.DontCare, None)]


def test_each_task_built_without_configuration_gets_its_own(framework):  # noqa: F811
    first, second = Worker(), Worker()
    assert first.isAttachedToFW is True and second.isAttachedToFW is True
    assert isinstance(first.taskConfig, _XTaskSetupExt) and first.taskConfig is not second.taskConfig
    assert first.taskConfig.runPhaseFrequencyMS == 100 and first.isMainTask is False and first.isSyncTask is False


def test_a_given_configuration_is_examined_by_the_runtime(framework):  # noqa: F811
    cfg = _XTaskConfig()
    cfg.aliasName, cfg.isSyncTask = "given", True
    task = Worker(cfg)
    assert task.isAttachedToFW is True and task.aliasName == "given" and task.isSyncTask is True
    assert task.taskConfig.aliasName == "given" and task.taskConfig is not cfg


class AssignSpy(_XTaskConfig):
    """A configuration recording the runtime's hand-back of its settings, left unfrozen."""

    def __init__(self):
        super().__init__()
        self.assigned = []

    def _AssignProfile(self, rhs_):
        self.assigned.append(type(rhs_).__name__)


class AlwaysFrozen(_XTaskConfig):
    @property
    def isFrozen(self):
        return True


# The configuration a task was built with takes over the runtime's completed copy (its
# alias name) and is frozen with it; a subclass overriding either step is still asked.
@pytest.mark.parametrize("make, frozen, alias, assigned", [
    pytest.param(_XTaskConfig, True, "XTask", None, id="taken-over-and-frozen"),
    pytest.param(AssignSpy, False, None, ["_XTaskSetupExt"], id="assignment-overridden"),
    pytest.param(AlwaysFrozen, True, None, None, id="frozen-test-overridden"),
])
def test_the_configuration_takes_over_the_runtimes_copy(framework, make, frozen, alias, assigned):  # noqa: F811
    cfg = make()
    task = Worker(cfg)
    assert task.isAttachedToFW is True and cfg.isFrozen is frozen
    assert (cfg.aliasName or "").startswith(alias) if alias else cfg.aliasName is None
    assert getattr(cfg, "assigned", None) == assigned


@pytest.mark.parametrize("data, serialise, stored", [
    pytest.param(b"\x80\x04raw", False, b"\x80\x04raw", id="raw-bytes-come-back-as-stored"),
    pytest.param(pickle.dumps({"a": 1}), False, pickle.dumps({"a": 1}), id="pickled-bytes-are-not-unpickled"),
    pytest.param({"a": 1}, True, {"a": 1}, id="serialised-data-comes-back"),
    pytest.param([1, 2], False, [1, 2], id="object-as-is"),
])
def test_task_owned_data_passes_through(framework, data, serialise, stored):  # noqa: F811
    task = Worker()
    assert task.SetTaskOwnedData(data, bSerialize_=serialise) is None
    assert task.GetTaskOwnedData() == stored


def test_a_subclass_that_skipped_construction_raises_a_type_error():
    class Careless(_XTask):
        def __init__(self):
            pass

    with pytest.raises(TypeError, match="never initialised"):
        Careless().Start()
    with pytest.raises(TypeError):
        Careless().isRunning


def test_an_attached_task_is_kept_alive_without_the_applications_handle(framework):  # noqa: F811
    """Dropping the handle must not take the hooks from the runtime."""
    ref = weakref.ref(Worker())
    gc.collect()
    assert ref() is not None and ref().isAttachedToFW is True
