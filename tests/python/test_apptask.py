"""The app task and its agent: neutral answers of an agent whose app task did not
attach, the construction's checks, the sleep values of the paired self-check, and the
hand-over of a sending task's message."""
import pickle
import threading
import time

import pytest

from velmorrte.api import CompoundTUID
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code
from velmorrte._zoln._rfw.fwssys.fwmt.utask.apptask import _AppTask
from velmorrte._zoln._rfw.fwssys.fwmt.utask.apptaskagent import _AppTaskAgent
from velmorrte._zoln._rfw.fwssys.fwmt.xtasksetupext import _XTaskSetupExt
from velmorrte._zoln._rfw.fwssys.fwmt.xtasksetupimpl import _XTaskSetupImpl

from apptaskpeers import WAIT, Agent, XTask, framework  # noqa: F401

NEUTRAL = [
    ("isAttachedToFW", False), ("isDetachedFromFW", True), ("isStarted", False), ("isRunning", False),
    ("isTerminated", False), ("isSyncTask", False), ("taskUID", None), ("taskName", None), ("aliasName", None),
    ("taskCompoundUID", None), ("currentRunPhaseIterationNo", -1), ("isFirstRunPhaseIteration", False),
    ("isErrorFree", False), ("isFatalErrorFree", False), ("currentError", None), ("isMainTask", False),
    ("taskConfig", None), ("_xtInst", None), ("_xUnit", None), ("_uTask", None),
]


@pytest.fixture
def failed_agent():
    """An agent whose app task refused its configuration."""
    return _AppTaskAgent(XTask(), None)


@pytest.mark.parametrize("name, answer", [pytest.param(n, a, id=n) for n, a in NEUTRAL])
def test_failed_agent_queries_are_neutral(failed_agent, name, answer):
    assert getattr(failed_agent, name) is answer or getattr(failed_agent, name) == answer


@pytest.mark.parametrize("call, answer", [
    pytest.param(lambda a: a.Start(1, 2, k=3), False, id="start"),
    pytest.param(lambda a: a.Stop(), False, id="stop"),
    pytest.param(lambda a: a.Cancel(), False, id="cancel"),
    pytest.param(lambda a: a.Join(250), False, id="join"),
    pytest.param(lambda a: a.DetachFromFW(), None, id="detach"),
    pytest.param(lambda a: a.SendMessage(1), 0, id="send"),
    pytest.param(lambda a: a.BroadcastMessage(1), 0, id="broadcast"),
    pytest.param(lambda a: a.TriggerExternalQueueProcessing(), -1, id="trigger"),
    pytest.param(lambda a: a.ClearCurrentError(), False, id="clear-error"),
    pytest.param(lambda a: a.SetErrorEC("m", 7), None, id="set-error"),
    pytest.param(lambda a: a.GetTaskOwnedData(), None, id="get-data"),
    pytest.param(lambda a: a.SetTaskOwnedData(5), None, id="set-data"),
    pytest.param(lambda a: a.SelfCheck(), False, id="self-check"),
    pytest.param(lambda a: a.SelfCheckSleep("x"), False, id="self-check-sleep-bad-time"),
    pytest.param(lambda a: a.ToString(), "", id="text"),
    pytest.param(lambda a: str(a), "", id="str"),
])
def test_failed_agent_operations_are_neutral(failed_agent, reported, call, answer):
    reported()
    assert call(failed_agent) == answer
    assert reported() == []


@pytest.mark.parametrize("call", [
    pytest.param(lambda a: a.Join(1, 2), id="join-two"),
    pytest.param(lambda a: a.Stop(1), id="stop-one"),
    pytest.param(lambda a: a.SetError(), id="set-error-none"),
    pytest.param(lambda a: a.SetErrorEC("m"), id="set-error-ec-one"),
])
def test_wrong_arity_is_a_type_error(failed_agent, call):
    with pytest.raises(TypeError):
        call(failed_agent)


def test_invalid_app_task_answers_neutrally():
    ut = _AppTask(object(), None)  # not an agent: the bare code, nothing else looked at
    assert (ut._isAttachedToFW, ut._isRunning, ut._taskUID, ut._curRunPhaseIterationNo) == (False, False, None, -1)
    assert (ut._Start(1), ut._Stop(), ut._Join(), ut._SelfCheck()) == (False, True, True, False)
    assert ut._ClearCurrentError() is False and ut._GetTaskOwnedData() is None
    assert ut._ToString() == "_AppTask (detached)" == str(ut)


class _XTask:
    """Named as a class whose callbacks stand for none."""

    def RunXTask(self):
        pass


class Mine(_XTask):
    def SetUpXTask(self):
        pass


def test_default_callbacks_are_those_of_the_two_named_classes():
    is_default = _AppTask._AppTask__IsDefaultCallback
    assert is_default(Mine().RunXTask) and not is_default(Mine().SetUpXTask)
    assert not is_default(None) and not is_default(object())


def test_send_without_sender_or_message_or_task_manager():
    class Sender:
        isDetachedFromFW = False
        taskUID = 3

    assert _AppTask._SendXMsg(None, object()) is False
    assert _AppTask._SendXMsg(Sender(), object()) is False


class OwnXTask(XTask):
    """A task object with callbacks of its own for every phase."""

    def ProcessInternalMessage(self, xmsg_):
        return True


def _config(**settings):
    cfg = _XTaskSetupExt()
    for name, value in settings.items():
        setattr(cfg, name, value)
    return cfg


class RunOnly:
    def RunXTask(self):
        return True


@pytest.mark.parametrize("settings, xtask, code", [
    pytest.param({"isExternalQueueEnabled": True}, RunOnly(), Code.UE_00172, id="ext-queue-without-callback"),
    pytest.param({}, object(), Code.UE_00173, id="no-run-callback"),
    pytest.param({}, Mine(), Code.UE_00173, id="default-run-callback"),
    pytest.param({"isSetupPhaseEnabled": True}, RunOnly(), Code.UE_00174, id="setup-without-callback"),
])
def test_configuration_checks(framework, reported, settings, xtask, code):  # noqa: F811
    reported()
    cfg = _config(**settings)
    ut = _AppTask(Agent(cfg, xtask), cfg)
    assert ut._isAttachedToFW is False
    assert reported() == [code.toSInt]


def test_accepted_construction_attaches_and_names_the_task(framework, reported):  # noqa: F811
    cfg = _config()
    agent = Agent(cfg, RunOnly())
    ut = _AppTask(agent, cfg)
    assert ut._isAttachedToFW is True and ut._isStarted is False
    assert ut._taskAliasName.startswith("XTask") and ut._taskCompUID is not None
    assert ut._Stop() is False  # not bound to a framework task yet: refused
    ut._SetTaskOwnedData({"a": 1}, bSer_=True)
    assert ut._GetTaskOwnedData() == {"a": 1} and isinstance(ut._GetTaskOwnedData(bDeser_=False), bytes)
    assert ut._ClearCurrentError() is True  # no application task on this thread: nothing cleared
    assert ut._Join("soon") is False  # refused before its type is judged: no framework task bound


def test_compound_uid_is_the_booked_pair_made_once(framework):  # noqa: F811
    """The compound id of an accepted construction: the runtime's class over the booked
    id and index, one object for every reader, and kept against a later store."""
    cfg = _config()
    ut = _AppTask(Agent(cfg, RunOnly()), cfg)
    mirror = ut._AppTask__utm
    first = ut._taskCompUID
    assert type(first) is CompoundTUID and first == (cfg._bookedTaskID, cfg._bookedTaskIndex)
    assert mirror._mrTaskCompUID is first and ut._taskCompUID is first
    mirror._mrTaskCompUID = CompoundTUID(1, 2)
    assert ut._taskCompUID is first
    assert pickle.loads(pickle.dumps(first)) == first


def test_compound_uid_store_before_first_read_is_ignored(framework):  # noqa: F811
    cfg = _config()
    ut = _AppTask(Agent(cfg, RunOnly()), cfg)
    ut._AppTask__utm._mrTaskCompUID = CompoundTUID(1, 2)
    assert ut._taskCompUID == (cfg._bookedTaskID, cfg._bookedTaskIndex)


class RunAndExt(RunOnly):
    def ProcessExternalMessage(self, xmsg_):
        return True


# The alias a construction completes, the same on an extension it was given (asked
# through its face) and on one it made of a plain configuration (asked in C++).
@pytest.mark.parametrize("make", [_XTaskSetupExt, _XTaskSetupImpl], ids=["given-extension", "made-extension"])
@pytest.mark.parametrize("settings, xtask, alias", [
    pytest.param({}, RunOnly(), "XTask{}", id="none-plain"),
    pytest.param({"isExternalQueueEnabled": True}, RunAndExt(), "CXTask{}", id="none-queued"),
    pytest.param({"aliasName": "worker_"}, RunOnly(), "worker_{}", id="trailing-underscore"),
    pytest.param({"aliasName": "named"}, RunOnly(), "named", id="kept"),
])
def test_construction_completes_the_alias(framework, reported, make, settings, xtask, alias):  # noqa: F811
    cfg = make()
    for name, value in settings.items():
        setattr(cfg, name, value)
    reported()
    ut = _AppTask(Agent(cfg, xtask), cfg)
    assert ut._isAttachedToFW is True and reported() == []
    assert ut._taskAliasName == alias.format(ut._taskCompUID[1])


SLEEP_TOLERANCE = 0.5  # seconds: generous against a loaded machine; only the refusals are exact


@pytest.mark.parametrize("sleep, answer, type_name", [
    pytest.param(None, True, None, id="default-20ms"),
    pytest.param(25, True, None, id="int-ms"),
    pytest.param(0.0015, True, None, id="float-1ms"),
    pytest.param(True, True, None, id="bool-1ms"),
    pytest.param(0.0009, False, "int", id="float-below-1ms"),
    pytest.param(0, False, "int", id="zero"),
    pytest.param(-3, False, "int", id="negative"),
    pytest.param(-0.5, False, "int", id="negative-float-named-int"),
    pytest.param("x", False, "str", id="string"),
])
def test_self_check_sleep_values(framework, reported, capsys, sleep, answer, type_name):  # noqa: F811
    agent = _AppTaskAgent(RunOnly(), _config())
    assert agent.isAttachedToFW is True
    reported()
    t0 = time.perf_counter()
    assert agent.SelfCheckSleep(sleep) is answer
    assert time.perf_counter() - t0 < SLEEP_TOLERANCE
    if type_name is None:
        assert reported() == []
        return
    out = capsys.readouterr().out
    assert str(Code.UE_00257.toSInt) in out and f"type {type_name}" in out


def test_two_main_tasks_built_at_once_exactly_one_is_accepted(framework):  # noqa: F811
    """The only main-task construction of this process: the second one is refused for good."""
    barrier = threading.Barrier(2, timeout=WAIT)
    agents = []

    def build():
        cfg = _config()
        cfg._SetMainXTask(True)
        barrier.wait()
        agents.append(_AppTaskAgent(RunOnly(), cfg))

    threads = [threading.Thread(target=build) for _ in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(WAIT)
    assert sorted(a.isAttachedToFW for a in agents) == [False, True]
    main = next(a for a in agents if a.isAttachedToFW)
    assert main.isMainTask is True and _AppTask._AppTask__sgltnID == id(main._xtInst)
    assert _AppTaskAgent(RunOnly(), _main_config()).isAttachedToFW is False


def _main_config():
    cfg = _config()
    cfg._SetMainXTask(True)
    return cfg
