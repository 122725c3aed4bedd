"""The whole chain of an application task: a Python object handed to the app-task agent
is the task object; the agent's operations reach the app task, its connection and the
task manager, which drives the task on a thread-kind driver (no queue) or through the
app-task runnable (queued)."""
import threading

import pytest

from velmorrte._zoln._rfw.fwssys.fwmt.utask.apptaskagent import _AppTaskAgent
from velmorrte._zoln._rfw.fwssys.fwmt.utask.apptaskconn import _AppTaskConn
from velmorrte._zoln._rfw.fwssys.fwmt.xtasksetupext import _XTaskSetupExt

from velmorrte._zoln._rfw.fwssys.fwmsg.apiimpl.xmsgcoreimpl import _XMsgCoreImpl
from velmorrte._zoln._rfw.fwssys.fwmsg.apiimpl.xmsgheadimpl import _XMsgHeaderImpl
from velmorrte._zoln._rfw.fwssys.fwmt.utask.apptask import _AppTask
from velmorrte.api import EXmsgPredefinedID as E

from apptaskpeers import KEY, WAIT, Delegate, framework  # noqa: F401
from test_svcdisp import RunningDispatcher
from test_xmsgimpl import _Payload
from test_taskdirectorimpl_coretask import mgr  # noqa: F401 (the fixture: a manager whose delegate lets tasks start)

PAUSE_MS = 5  # the run-phase pause of the cyclic tasks
POLL_S = 0.01  # the step of a bounded poll


class Provider:
    def __init__(self, delegate):
        self.delegate = delegate

    def _GetLcDelegate(self):
        return self.delegate


@pytest.fixture
def chain(framework, mgr):  # noqa: F811
    """New connections reach the real task manager through the lifecycle delegate."""
    assert _AppTaskConn._SetPRFC(KEY, Provider(Delegate(tm=mgr)))
    yield mgr
    assert _AppTaskConn._SetPRFC(KEY, None)


class Job:
    """The application's task object: records its phases and the thread of each, answers
    from a script of run answers (the last repeats); body(agent) runs in each run."""

    def __init__(self, runs=(False,), body=None, gate=None):
        self.calls, self.runs, self.body, self.gate = [], list(runs), body, gate
        self.agent, self.ran = None, threading.Event()

    def _record(self, name, args=(), kwargs=None):
        self.calls.append((name, args, kwargs or {}, threading.current_thread()))

    def SetUpXTask(self, *args, **kwargs):
        self._record("SetUpXTask", args, kwargs)
        return True

    def RunXTask(self, *args, **kwargs):
        self._record("RunXTask", args, kwargs)
        if self.body is not None:
            self.body(self.agent)
        self.ran.set()
        if self.gate is not None:
            assert self.gate.wait(WAIT)
        return self.runs.pop(0) if len(self.runs) > 1 else self.runs[0]

    def TearDownXTask(self):
        self._record("TearDownXTask")
        return True

    def ProcessExternalMessage(self, xmsg_):
        self._record("ProcessExternalMessage", (xmsg_,))
        return True

    def names(self):
        return [c[0] for c in self.calls]


def agent_of(job, **settings):
    """The agent of job under a fresh configuration with set-up and tear-down."""
    cfg = _XTaskSetupExt()
    settings = {"isSetupPhaseEnabled": True, "isTeardownPhaseEnabled": True, **settings}
    for name, value in settings.items():
        setattr(cfg, name, value)
    job.agent = _AppTaskAgent(job, cfg)
    assert job.agent.isAttachedToFW is True
    return job.agent


def on_thread(fn):
    """fn() on a new thread (the test's thread is the manager's start-up thread, which a
    synchronous task may not enclose); its result and the thread."""
    out = []
    t = threading.Thread(target=lambda: out.append(fn()))
    t.start()
    t.join(WAIT)
    assert not t.is_alive()
    return out[0], t


def test_sync_task_runs_its_life_on_the_callers_thread(chain, reported):
    reported()
    job = Job()
    agent = agent_of(job, isSyncTask=True)
    started, thread = on_thread(lambda: agent.Start(4, k=5))
    assert started is True and agent.isDone and agent.isSyncTask
    assert job.names() == ["SetUpXTask", "RunXTask", "TearDownXTask"]
    assert job.calls[0][1:3] == ((4,), {"k": 5}) and {c[3] for c in job.calls} == {thread}
    assert agent.Join(None) is True  # ended already
    assert reported() == []


@pytest.mark.parametrize("with_setup, starts", [
    pytest.param(True, [((1, 2), {"k": 3}), ((), {}), ((), {})], id="set-up-takes-the-start-arguments"),
    pytest.param(False, [((1, 2), {"k": 3})] * 2, id="each-run-takes-them-without-set-up"),
])
def test_async_cyclic_task_with_start_arguments(chain, with_setup, starts):
    job = Job(runs=[True, False])
    agent = agent_of(job, runPhaseFrequencyMS=PAUSE_MS, isSetupPhaseEnabled=with_setup)
    assert agent.Start(1, 2, k=3) is True
    assert agent.Join(None) is True
    assert [c[1:3] for c in job.calls if c[0] != "TearDownXTask"] == starts
    assert job.calls[0][3] is not threading.current_thread()
    assert agent.isDone and agent.currentRunPhaseIterationNo == -1  # the detached task answers fixed values


def test_queued_task_runs_set_up_and_tear_down(chain):
    job = Job()
    agent = agent_of(job, isExternalQueueEnabled=True)
    assert agent.Start(9) is True
    assert agent.Join(None) is True
    assert job.names() == ["SetUpXTask", "RunXTask", "TearDownXTask"] and job.calls[0][1] == (9,)
    assert agent.isDone


@pytest.mark.parametrize("queued", [pytest.param(False, id="thread-kind"), pytest.param(True, id="queued")])
@pytest.mark.parametrize("op, done, canceled", [
    pytest.param(lambda a: a.Stop(), True, False, id="stop"),
    pytest.param(lambda a: a.Cancel(), False, True, id="cancel"),
])
def test_stop_and_cancel_end_a_cyclic_task(chain, queued, op, done, canceled):
    job = Job(runs=[True])
    agent = agent_of(job, runPhaseFrequencyMS=PAUSE_MS, isExternalQueueEnabled=queued)
    assert agent.Start() is True
    assert job.ran.wait(WAIT)
    assert op(agent) is True
    assert agent.Join(None) is True
    assert (agent.isDone, agent.isCanceled, agent.isTerminated) == (done, canceled, True)
    assert job.names()[-1] == "TearDownXTask"


def test_join_with_a_span_while_running(chain):
    gate = threading.Event()
    job = Job(gate=gate)
    agent = agent_of(job)
    assert agent.Start() is True
    try:
        assert job.ran.wait(WAIT)
        assert agent.Join(20) is False and agent.isRunning
    finally:
        gate.set()
    assert agent.Join(None) is True and agent.isDone


def wait_for(cond):
    """Polls cond until it holds, within WAIT."""
    step = threading.Event()
    for _ in range(int(WAIT / POLL_S)):
        if cond():
            return True
        step.wait(POLL_S)
    return cond()


def test_detach_stops_a_running_task(chain):
    job = Job(runs=[True])
    agent = agent_of(job, runPhaseFrequencyMS=PAUSE_MS)
    assert agent.Start() is True
    assert job.ran.wait(WAIT)
    agent.DetachFromFW()
    assert agent.isDetachedFromFW is True and agent.isAttachedToFW is False
    assert wait_for(lambda: "TearDownXTask" in job.names())  # the driver was stopped


@pytest.mark.parametrize("queued", [pytest.param(False, id="thread-kind"), pytest.param(True, id="queued")])
def test_owned_data_set_on_the_tasks_thread_outlives_the_task(chain, reported, queued):
    reported()
    seen = {}

    def body(agent):
        agent.SetTaskOwnedData({"n": 1})
        seen["data"] = agent.GetTaskOwnedData()

    agent = agent_of(Job(body=body), isExternalQueueEnabled=queued)
    assert agent.Start() is True and agent.Join(None) is True
    assert seen["data"] == {"n": 1} and agent.GetTaskOwnedData() == {"n": 1}
    assert reported() == []


@pytest.fixture(scope="module")
def dispatcher():
    """The dispatcher service, running on a stand-in task: one for the module."""
    with RunningDispatcher() as disp:
        yield disp


def message(tx_uid, rx_uid, label=7):
    return _XMsgCoreImpl(label, _XMsgHeaderImpl(E.DontCare, label, rx_uid, tx_uid), _Payload())


@pytest.mark.parametrize("sender_queued", [pytest.param(False, id="from-thread-kind"), pytest.param(True, id="from-queued")])
def test_message_pair_reaches_the_queued_receivers_phase(chain, dispatcher, sender_queued):
    got = threading.Event()
    rx_job = Job(runs=[True])
    rx_job.ProcessExternalMessage = lambda xmsg_: rx_job._record("ProcessExternalMessage", (xmsg_.header.senderID,)) or got.set() or True
    receiver = agent_of(rx_job, runPhaseFrequencyMS=PAUSE_MS, isExternalQueueEnabled=True)
    assert receiver.Start() is True and rx_job.ran.wait(WAIT)
    sent = []
    sender = agent_of(Job(body=lambda tx: sent.append(_AppTask._SendXMsg(tx, message(tx.taskUID, receiver.taskUID)))),
                      isExternalQueueEnabled=sender_queued)
    assert sender.Start() is True and sender.Join(None) is True
    assert sent == [True]
    assert got.wait(WAIT)
    assert receiver.Stop() is True and receiver.Join(None) is True
    assert [c[1] for c in rx_job.calls if c[0] == "ProcessExternalMessage"] == [(sender.taskUID,)]
