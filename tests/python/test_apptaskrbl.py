"""The app-task runnable: the callbacks it leaves out of its API by configuration, its
type, its refused constructions, the phases it calls on the application's task object
with the start arguments where they belong, and a queued task run by the task manager
through it and through a real connection."""
import threading

import pytest

from velmorrte._zoln._rfw.fwssys.assys.ifs.ifxtasks import _ITaskConfig, _IUTaskConn
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk import taskkit
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code
from velmorrte._zoln._rfw.fwssys.fwmt.utask.apptaskdefs import _EUTaskXState as XS
from velmorrte._zoln._rfw.fwssys.fwmt.utask.apptaskrbl import _AppTaskRbl

from apptaskpeers import WAIT, Agent, Setup, framework  # noqa: F401
from rblpeers import Profile, Task
from test_taskdirectorimpl_coretask import mgr  # noqa: F401 (the fixture: a manager whose delegate lets tasks start)

pytestmark = pytest.mark.usefixtures("framework")
T, RT = taskkit._ERblApiFuncTag, taskkit._ERblType
PHASES = dict(isSetupPhaseEnabled=True, isTeardownPhaseEnabled=True)


def runnable(args=(), kwargs=None, **setup):
    """An app-task runnable over a fresh connection; the card's start arguments first."""
    s = Setup(**{**PHASES, **setup})
    s.conn._xCard._SetStartArgs(*args, **(kwargs or {}))
    return _AppTaskRbl(s.conn), s


def driven(rbl, **state):
    """rbl bound to a driving task with the given state."""
    task = Task(Profile(xq=object() if rbl._AppTaskRbl__bPXM else None), **state)
    rbl._RblSetTaskProfile(task._daprofile)
    rbl._RblSetTask(task)
    return task


def fields(rbl):
    return [getattr(rbl, "_AppTaskRbl__" + f) for f in ("bR", "bS", "bT", "bPIM", "bPXM")]


@pytest.mark.parametrize("setup, mask, flags", [
    pytest.param({}, 360, [True, True, True, False, True], id="external-queue"),
    pytest.param({"isExternalQueueBlocking": True}, 361, [False, True, True, False, True], id="blocking-external-queue"),
    pytest.param({"isSetupPhaseEnabled": False, "isTeardownPhaseEnabled": False}, 366, [True, False, False, False, True],
                 id="no-set-up-no-tear-down"),
    pytest.param({"extq": False}, 376, [True, True, True, False, False], id="no-external-queue"),
])
def test_exclusion_mask_and_phase_flags(reported, setup, mask, flags):
    reported()
    rbl, _ = runnable(**setup)
    assert rbl._AppTaskRbl__mm == mask and isinstance(rbl._AppTaskRbl__mm, T)
    assert fields(rbl) == flags
    assert rbl._rblType is RT.eXTaskRbl and reported() == []


def test_main_tasks_runnable_type():
    rbl, _ = runnable(main=True)
    assert rbl._rblType is RT.eMainXTaskRbl


class Conn(_IUTaskConn):
    def __init__(self, agent, card):
        self.agent, self.card = agent, card

    _utAgent = property(lambda self: self.agent)
    _xCard = property(lambda self: self.card)


class Card:
    isValid = False


class InvalidConfig(_ITaskConfig):
    isValid = property(lambda self: False)


@pytest.mark.parametrize("conn, code", [
    pytest.param(lambda s: object(), Code.VFE_00161, id="no-connection"),
    pytest.param(lambda s: Conn(None, s.conn._xCard), Code.VFE_00162, id="no-agent"),
    pytest.param(lambda s: Conn(object(), s.conn._xCard), Code.VFE_00163, id="foreign-agent"),
    pytest.param(lambda s: Conn(s.agent, None), Code.VFE_00164, id="no-card"),
    pytest.param(lambda s: Conn(s.agent, Card()), Code.VFE_00164, id="invalid-card"),
    pytest.param(lambda s: Conn(Agent(InvalidConfig()), s.conn._xCard), Code.VFE_00165, id="invalid-configuration"),
])
def test_refused_construction(reported, conn, code):
    s = Setup()
    reported()
    rbl = _AppTaskRbl(conn(s))
    assert reported() == [code.toSInt]
    assert rbl._rblType is None and rbl._AppTaskRbl__mm is None
    rbl.CleanUp()
    for hook in (rbl._RunExecutable, rbl._SetUpExecutable, rbl._TearDownExecutable):
        assert hook() is None
    assert rbl._ProcessExternalMsg("m") is None and reported() == []


def test_mandatory_names_are_a_new_list_each_time():
    first, second = _AppTaskRbl._GetMCApiMNL(), _AppTaskRbl._GetMCApiMNL()
    assert first == second == [] and first is not second


def test_start_arguments_go_to_set_up_when_there_is_one():
    rbl, s = runnable(args=(1, 2), kwargs={"a": 3})
    driven(rbl, isRunning=True)
    assert rbl._SetUpExecutable() is True and rbl._RunExecutable() is True
    assert s.agent.xtask.calls == [("SetUpXTask", (1, 2), {"a": 3}), ("RunXTask", (), {})]


def test_start_arguments_go_to_every_run_without_set_up():
    rbl, s = runnable(args=(1, 2), kwargs={"a": 3}, isSetupPhaseEnabled=False)
    driven(rbl, isRunning=True)
    assert rbl._RunExecutable() is True and rbl._RunExecutable() is True
    assert s.agent.xtask.calls == [("RunXTask", (1, 2), {"a": 3})] * 2


def test_phases_while_not_running():
    rbl, s = runnable()
    driven(rbl, isRunning=False, isTerminating=False)
    assert rbl._SetUpExecutable() is False and rbl._RunExecutable() is False
    assert rbl._ProcessExternalMsg("m", print) is False and rbl._TearDownExecutable() is False
    assert s.agent.xtask.calls == []


def test_tear_down_while_terminating():
    rbl, s = runnable()
    driven(rbl, isTerminating=True)
    assert rbl._TearDownExecutable() is True and s.agent.xtask.calls == [("TearDownXTask", (), {})]


def test_external_message_goes_to_its_callback_else_to_the_task():
    rbl, s = runnable()
    driven(rbl, isRunning=True)
    got = []
    assert rbl._ProcessExternalMsg("m1", lambda m: got.append(m) or "cb") == "cb"
    assert rbl._ProcessExternalMsg("m2") is True
    assert got == ["m1"] and s.agent.xtask.calls == [("ProcessExternalMessage", ("m2",), {})]


class OwnAgentRbl(_AppTaskRbl):
    """A runnable whose class answers its agent itself: the phases reach that agent's task."""
    __slots__ = ()
    _utAgent = property(lambda self: OWN_AGENT)


OWN_AGENT = Agent()


@pytest.mark.parametrize("call, phase", [
    pytest.param(lambda r: r._ProcessExternalMsg("m"), ("ProcessExternalMessage", ("m",), {}), id="message"),
    pytest.param(lambda r: r._RunExecutable(), ("RunXTask", (), {}), id="run"),
])
def test_a_class_answering_its_agent_itself_is_asked(call, phase):
    s = Setup(**PHASES)
    rbl = OwnAgentRbl(s.conn)
    driven(rbl, isRunning=True)
    OWN_AGENT.xtask.calls.clear()
    assert call(rbl) is True
    assert OWN_AGENT.xtask.calls == [phase] and s.agent.xtask.calls == []


@pytest.mark.parametrize("setup, call, code", [
    pytest.param({"extq": False}, lambda r: r._ProcessExternalMsg("m"), Code.VFE_00166, id="no-external-queue"),
    pytest.param({"isSetupPhaseEnabled": False}, lambda r: r._SetUpExecutable(), Code.VFE_00167, id="no-set-up"),
    pytest.param({"isTeardownPhaseEnabled": False}, lambda r: r._TearDownExecutable(), Code.VFE_00168, id="no-tear-down"),
    pytest.param({"isExternalQueueBlocking": True}, lambda r: r._RunExecutable(), Code.VFE_00169, id="blocking-no-run"),
    pytest.param({}, lambda r: r._AppTaskRbl__ExecuteApiFunc(T.eRFTOnTimeoutExpired), Code.VFE_00170, id="other-tag"),
])
def test_phase_outside_the_api(reported, setup, call, code):
    rbl, s = runnable(**setup)
    driven(rbl, isRunning=True, isTerminating=True)
    reported()
    assert call(rbl) is None
    assert reported() == [code.toSInt] and s.agent.xtask.calls == []


# ---- A queued task run by the task manager through the runnable and a real connection.

class RunOnce:
    """An application task object whose run phase ends the task after its first cycle."""

    def __init__(self):
        self.calls, self.ran = [], threading.Event()

    def SetUpXTask(self, *args, **kwargs):
        self.calls.append(("SetUpXTask", args, kwargs))
        return True

    def RunXTask(self, *args, **kwargs):
        self.calls.append(("RunXTask", args, kwargs))
        self.ran.set()
        return False  # stop

    def TearDownXTask(self):
        self.calls.append(("TearDownXTask", (), {}))
        return True

    def ProcessExternalMessage(self, xmsg_):
        return True


def test_queued_task_runs_through_the_runnable(mgr, reported):
    s = Setup(**PHASES)
    s.agent.xtask = RunOnce()
    s.conn._xCard._SetStartArgs(7, k="v")
    reported()
    assert mgr._StartUTask(s.conn) is True
    assert s.agent.xtask.ran.wait(WAIT)
    assert s.mirror.mrUTaskUID == s.cfg._bookedTaskID
    assert mgr._JoinTask(s.mirror.mrUTaskUID) is True
    assert [c[0] for c in s.agent.xtask.calls] == ["SetUpXTask", "RunXTask", "TearDownXTask"]
    assert s.agent.xtask.calls[0][1:] == ((7,), {"k": "v"})
    assert s.mirror._mrUTaskXState == XS.eUTDone and s.mirror.mrUTConn is None
    assert s.conn._isDone and s.conn._xrNumber == 0
