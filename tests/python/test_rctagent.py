"""The callback-task agent and the callback main-task agent: their bases, the checks of
the callback-task object with their codes, the main-task mark, the hiding of phase
methods per callback combination, the phase methods' forwarding, detaching, and the
front end's callback-task classes that build them. No framework runs: the agents' tasks
are built but never started."""
import threading

import pytest

from apptaskpeers import framework  # noqa: F401 (fixture)
from rctaskpeers import CONTINUE, STOP, Calls, RcCommTask, RcTask, ext, run, setup, teardown
from rctaskpeers import messaging_off, warnings_seen  # noqa: F401 (fixtures)
from velmorrte.api import IRCCommTask, IRCTask
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as EC
from velmorrte._zoln._rfw.fwssys.fwmt.api.rctaskbroker import _RCMTAgent, _RCTAgent, _RCTAgentBase, _RCTaskProfile
from velmorrte._zolng._rfwg.gbindae import _XMainTask, _XTask
from velmorfe import rctask
from test_apptask_chain import PAUSE_MS, chain, wait_for  # noqa: F401 (fixture)
from test_taskdirectorimpl_coretask import mgr  # noqa: F401 (fixture: a manager whose delegate lets tasks start)

JOIN_MS = 5000  # the bound of a join; a run takes milliseconds
PHASES = ("SetUpXTask", "RunXTask", "TearDownXTask", "ProcessExternalMessage")


AGENTS = [pytest.param(_RCTAgent, _XTask, False, EC.VFE_00932, EC.VFE_00933, id="task-agent"),
          pytest.param(_RCMTAgent, _XMainTask, True, EC.VFE_00937, EC.VFE_00938, id="main-task-agent")]


@pytest.mark.parametrize("cls,taskObject,main,commCode,plainCode", AGENTS)
def test_bases_and_main_mark(cls, taskObject, main, commCode, plainCode):
    assert cls.__mro__[1] is taskObject and _RCTAgentBase in cls.__mro__
    for first in (True, False, 0, "x"):  # the dispatcher's choice has no effect here
        a = cls(first, RcTask(), cbRun_=run)
        assert a._RcIsMainTask() is main and a._RcTaskProfile().isMainTask is main
        assert isinstance(a._RcTaskProfile(), _RCTaskProfile)
        assert a._RcIsMsgTask() is False


@pytest.mark.parametrize("cls,taskObject,main,commCode,plainCode", AGENTS)
@pytest.mark.parametrize("rcInst,bMsgTask,which", [
    pytest.param(RcTask(), True, "comm", id="messaging-task-of-plain-object"),
    pytest.param(object(), True, "comm", id="messaging-task-of-foreign-object"),
    pytest.param(object(), False, "plain", id="task-of-foreign-object"),
])
def test_wrong_callback_task_object_is_refused(reported, cls, taskObject, main, commCode, plainCode, rcInst, bMsgTask,
                                               which):
    a = cls(False, rcInst, cbRun_=run, cbProcExtMsg_=ext if bMsgTask else None, bMsgTask_=bMsgTask)
    assert reported() == [(commCode if which == "comm" else plainCode).toSInt]
    assert str(a) == "" and a._RcTaskProfile() is None and a._RcIsDetachedFromFW() is True
    assert a._RcIsMsgTask() is False and a._RcRunTask() == STOP


@pytest.mark.parametrize("cls", [_RCTAgent, _RCMTAgent], ids=["task-agent", "main-task-agent"])
def test_messaging_disabled_refuses_a_messaging_task_only(messaging_off, warnings_seen, cls):
    refused = cls(False, RcCommTask(), cbRun_=run, cbProcExtMsg_=ext, bMsgTask_=True)
    assert warnings_seen() == 1 and refused._RcTaskProfile() is None
    built = cls(False, RcTask(), cbRun_=run)
    assert warnings_seen() == 0 and built._RcTaskProfile() is not None


def test_synchronous_task_with_blocking_queue_is_refused(reported):
    a = _RCTAgent(False, RcCommTask(), cbProcExtMsg_=ext, bMsgTask_=True, bSTask_=True, bBlockingExtQ_=True)
    assert EC.UE_00232.toSInt in reported() and a._RcTaskProfile() is None


def hidden(a):
    return sorted(n for n in PHASES if n in vars(a))


@pytest.mark.parametrize("kw,hides", [
    pytest.param({"cbRun_": run}, ["ProcessExternalMessage", "SetUpXTask", "TearDownXTask"], id="run"),
    pytest.param({"cbRun_": run, "cbSetup_": setup}, ["ProcessExternalMessage", "TearDownXTask"], id="run-setup"),
    pytest.param({"cbRun_": run, "cbTeardown_": teardown}, ["ProcessExternalMessage", "SetUpXTask"], id="run-teardown"),
    pytest.param({"cbRun_": run, "cbProcExtMsg_": ext, "bMsgTask_": True}, ["SetUpXTask", "TearDownXTask"],
                 id="run-messages"),
    pytest.param({"cbProcExtMsg_": ext, "bMsgTask_": True, "bBlockingExtQ_": True},
                 ["RunXTask", "SetUpXTask", "TearDownXTask"], id="blocking-queue"),
])
def test_phase_methods_hidden_per_callback_combination(kw, hides):
    rc = RcCommTask() if kw.get("bMsgTask_") else RcTask()
    a = _RCTAgent(False, rc, **kw)
    assert hidden(a) == hides and all(getattr(a, n) is None for n in hides)
    assert all(callable(getattr(_RCTAgent, n)) for n in PHASES)


def test_phase_methods_forward_to_the_routings():
    calls = Calls()
    rc = RcCommTask()
    a = _RCTAgent(False, rc, cbRun_=calls.make("run"), cbSetup_=calls.make("setup"),
                      cbTeardown_=calls.make("teardown"), cbProcExtMsg_=calls.make("ext"), bMsgTask_=True,
                      bGenericParam_=True)
    assert [a.SetUpXTask(1, 2, k=3), a.RunXTask(), a.TearDownXTask(), a.ProcessExternalMessage("m")] == [CONTINUE] * 4
    assert calls.seen == [("setup", (rc, 1, 2), {"k": 3}), ("run", (rc,), {}), ("teardown", (rc,), {}),
                          ("ext", (rc, "m"), {})]


class DetachedAgent(_RCTAgent):
    """An agent whose task object the framework has let go."""
    isDetachedFromFW = True


def test_detached_agent_routes_stop_without_calling():
    calls = Calls()
    a = DetachedAgent(False, RcTask(), cbRun_=calls.make("run"), cbSetup_=calls.make("setup"))
    assert a._RcIsDetachedFromFW() is True and a._RcTaskProfile() is not None
    assert (a.SetUpXTask(1), a.RunXTask()) == (STOP, STOP) and calls.seen == []


def test_profile_taken_before_release_still_answers():
    a = _RCMTAgent(True, RcTask(), cbRun_=run, runFreq_=40, aliasn_="worker")
    p = a._RcTaskProfile()
    a._CleanUp()
    assert a._RcTaskProfile() is None and str(a) == ""
    assert (p.isMainTask, p.runPhaseFrequencyMS, p.aliasName) == (True, 40, "worker")


@pytest.mark.parametrize("feCls,iface,kw", [
    pytest.param(rctask.RCTask, IRCTask, {}, id="task"),
    pytest.param(rctask.RCCommTask, IRCCommTask, {"procExtMsgCallback": ext}, id="messaging-task"),
])
def test_front_end_builds_its_agent(feCls, iface, kw):
    t = feCls(runCallback=run, aliasName="fe", **kw)
    assert isinstance(t, iface) and type(t._agent) is _RCTAgent
    assert t.taskProfile.aliasName == "fe" and t.isMainTask is False and t.aliasName == "fe"
    assert t._agent._RcIsMsgTask() is (iface is IRCCommTask)
    m = feCls(runCallback=run, bMainTask=True, **kw)
    assert type(m._agent) is _RCMTAgent and m.taskProfile.isMainTask is True


# --- driven by the task manager ------------------------------------------------------

class Script:
    """Callbacks of a cyclic task: record the thread and arguments of each call; the run
    callback continues until its last answer, which stops."""

    def __init__(self, runs=2):
        self.calls, self.left = [], runs

    def _record(self, name, args, kwargs):
        self.calls.append((name, args, kwargs, threading.current_thread()))

    def setup(self, *args, **kwargs):
        self._record("setup", args, kwargs)
        return CONTINUE

    def run(self, *args, **kwargs):
        self._record("run", args, kwargs)
        self.left -= 1
        return CONTINUE if self.left > 0 else STOP

    def teardown(self, *args):
        self._record("teardown", args, {})
        return STOP

    def names(self):
        return [c[0] for c in self.calls]


@pytest.mark.parametrize("generic", [pytest.param(False, id="plain"), pytest.param(True, id="generic")])
def test_cyclic_task_runs_its_callbacks_on_its_thread(chain, generic):
    s, rc = Script(runs=3), RcTask()
    a = _RCTAgent(False, rc, cbRun_=s.run, cbSetup_=s.setup, cbTeardown_=s.teardown, runFreq_=PAUSE_MS,
                  bGenericParam_=generic)
    assert a._RcStart(1, k=2) is True and a._RcJoin(JOIN_MS) is True
    head = (rc,) if generic else ()
    assert [c[:3] for c in s.calls] == [("setup", head + (1,), {"k": 2})] + [("run", head, {})] * 3 + [
        ("teardown", head, {})]
    assert threading.current_thread() not in {c[3] for c in s.calls}
    assert a._RcIsDone() is True and a._RcIsTerminated() is True and a._RcIsFailed() is False


def test_run_phase_without_run_callback_stops_at_once(chain, messaging_off):
    # Messaging off: no blocking external queue replaces the run phase.
    s = Script()
    a = _RCTAgent(False, RcTask(), cbProcExtMsg_=ext, cbSetup_=s.setup, bBlockingExtQ_=True)
    assert a._RcTaskProfile().isRunPhaseEnabled and callable(a.RunXTask)
    assert a._RcStart() is True and a._RcJoin(JOIN_MS) is True
    assert s.names() == ["setup"] and a._RcIsDone() is True


def test_detached_task_routes_stop_without_calling(chain):
    s = Script(runs=10 ** 6)
    a = _RCTAgent(False, RcTask(), cbRun_=s.run, cbTeardown_=s.teardown, runFreq_=PAUSE_MS)
    assert a._RcStart() is True
    assert wait_for(lambda: "run" in s.names())
    assert a._RcDetachFromFW() is None and a._RcIsDetachedFromFW() is True
    seen = len(s.calls)
    assert (a.RunXTask(), a.TearDownXTask()) == (STOP, STOP) and len(s.calls) <= seen + 1  # one cycle may be under way
