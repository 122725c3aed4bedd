"""The driver of an application task without message queue: the task manager starts it
through a real connection; it runs the phases of the application's task object on the
caller's thread (synchronous task) or on a host thread of its own, in every cycle form,
with the start arguments where they belong, and answers stop, cancel, join and a
raising phase."""
import contextlib
import threading
import time

import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.base.gdeadline import _Timeout
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.corethread import _CoreThread
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskphase import _TaskPhase
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EExecutionCmdID as XC
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code
from velmorrte._zoln._rfw.fwssys.fwmt.utask.apptaskdefs import _EUTaskXState as XS

from apptaskpeers import WAIT, Setup, framework  # noqa: F401
from test_taskdirectorimpl_coretask import mgr  # noqa: F401 (the fixture: a manager whose delegate lets tasks start)

pytestmark = pytest.mark.usefixtures("framework")
ST = _TaskPhase._EState
PAUSE_MS = 5  # the run-phase pause of the cyclic cases


class XTask:
    """The application's task object: records each phase with its arguments and thread,
    answers from a script of run answers (the last repeats), and may raise in one phase."""

    def __init__(self, runs=(False,), raises=None, gate=None):
        self.calls, self.runs, self.raises, self.gate = [], list(runs), raises, gate
        self.ran, self.hold = threading.Event(), threading.Event()
        self.hold.set()

    def _record(self, name, args, kwargs):
        assert self.hold.wait(WAIT)
        self.calls.append((name, args, kwargs, threading.current_thread()))
        if name == self.raises:
            raise ValueError(name)

    def SetUpXTask(self, *args, **kwargs):
        self._record("SetUpXTask", args, kwargs)
        return True

    def RunXTask(self, *args, **kwargs):
        self._record("RunXTask", args, kwargs)
        self.ran.set()
        if self.gate is not None:
            assert self.gate.wait(WAIT)
        return self.runs.pop(0) if len(self.runs) > 1 else self.runs[0]

    def TearDownXTask(self):
        self._record("TearDownXTask", (), {})
        return True

    def names(self):
        return [c[0] for c in self.calls]


def on_thread(fn):
    """fn() on a new thread of its own (the test's thread is the manager's start-up
    thread, which a synchronous task may not enclose); its result."""
    out = []
    t = threading.Thread(target=lambda: out.append(fn()))
    t.start()
    t.join(WAIT)
    assert not t.is_alive()
    return out[0]


def setup(xtask, args=(), kwargs=None, sync=False, freq=0, setup=True, teardown=True):
    """A queue-less application task over a real connection."""
    s = Setup(extq=False, isSyncTask=sync, runPhaseFrequencyMS=freq, isSetupPhaseEnabled=setup,
              isTeardownPhaseEnabled=teardown)
    s.agent.xtask = xtask
    s.conn._xCard._SetStartArgs(*args, **(kwargs or {}))
    s.uid = s.cfg._bookedTaskID
    return s


def start(mgr, xtask, **how):  # noqa: F811
    """The task started by the task manager, on a thread of its own (a synchronous task
    runs there to its end)."""
    s = setup(xtask, **how)
    s.starter, s.started = on_thread(lambda: (threading.current_thread(), mgr._StartUTask(s.conn)))
    return s


def start_here(mgr, xtask):  # noqa: F811
    """A synchronous task started and run on the calling thread: whether it started."""
    return mgr._StartUTask(setup(xtask, sync=True).conn)


def join(mgr, s):  # noqa: F811
    assert mgr._JoinTask(s.uid, timeout_=None) is True


@pytest.mark.parametrize("sync", [pytest.param(True, id="sync"), pytest.param(False, id="async")])
def test_driver_runs_the_phases_once(mgr, reported, sync):  # noqa: F811
    reported()
    xtask = XTask()
    s = start(mgr, xtask, args=(7,), kwargs={"k": "v"}, sync=sync)
    assert s.started is True
    if not sync:
        join(mgr, s)
    assert xtask.names() == ["SetUpXTask", "RunXTask", "TearDownXTask"]
    assert xtask.calls[0][1:3] == ((7,), {"k": "v"}) and xtask.calls[1][1:3] == ((), {})
    assert (xtask.calls[0][3] is s.starter) is sync and len({c[3] for c in xtask.calls}) == 1
    assert s.mirror._mrUTaskXState == XS.eUTDone and s.conn._xrNumber == 0
    assert reported() == []


@pytest.mark.parametrize("with_setup, runs, calls", [
    pytest.param(True, [True, True, False], [((7,), {"k": "v"})] + [((), {})] * 3, id="set-up-takes-the-start-arguments"),
    pytest.param(False, [True, True, False], [((7,), {"k": "v"})] * 3, id="every-run-takes-them-without-set-up"),
])
def test_cyclic_driver_pauses_between_cycles_until_the_run_phase_stops(mgr, with_setup, runs, calls):  # noqa: F811
    xtask = XTask(runs=runs)
    s = start(mgr, xtask, args=(7,), kwargs={"k": "v"}, freq=PAUSE_MS, setup=with_setup)
    join(mgr, s)
    assert [c[1:3] for c in xtask.calls if c[0] != "TearDownXTask"] == calls
    assert xtask.names()[-1] == "TearDownXTask" and s.conn._xrNumber == len(runs) - 1
    assert s.mirror._mrUTaskXState == XS.eUTDone


# Each answer of the run phase passes through the execution command's conversion.
@pytest.mark.parametrize("answer, xstate, teardown", [
    pytest.param(True, XS.eUTDone, True, id="continue-one-cycle-without-pause"),
    pytest.param(XC.eStopOrNOK, XS.eUTDone, True, id="stop"),
    pytest.param(XC.eCancelOrNOK, XS.eUTCanceled, True, id="cancel"),
    pytest.param(XC.eAbortOrFailed, XS.eUTFailed, False, id="abort"),
    pytest.param(None, XS.eUTFailed, False, id="none-aborts"),
    pytest.param("yes", XS.eUTFailed, False, id="foreign-answer-aborts"),
])
def test_run_answer_decides_the_end(mgr, answer, xstate, teardown):  # noqa: F811
    xtask = XTask(runs=[answer])
    s = start(mgr, xtask)
    join(mgr, s)
    assert s.mirror._mrUTaskXState == xstate
    assert ("TearDownXTask" in xtask.names()) is teardown


@pytest.mark.parametrize("sync", [pytest.param(True, id="sync"), pytest.param(False, id="async")])
@pytest.mark.parametrize("phase, ran", [
    pytest.param("SetUpXTask", ["SetUpXTask"], id="set-up"),
    pytest.param("RunXTask", ["SetUpXTask", "RunXTask"], id="run"),
    pytest.param("TearDownXTask", ["SetUpXTask", "RunXTask", "TearDownXTask"], id="tear-down"),
])
def test_raising_phase_fails_the_task_after_its_report(mgr, reported, sync, phase, ran):  # noqa: F811
    reported()
    xtask = XTask(raises=phase)
    if not sync:
        xtask.hold.clear()  # the phases wait until the start has answered
    s = start(mgr, xtask, sync=sync)
    xtask.hold.set()
    if not sync:
        join(mgr, s)
    assert xtask.names() == ran
    assert s.mirror._mrUTaskXState == XS.eUTFailed
    assert s.started is (not sync)  # a failed synchronous run fails its start
    # The failure's report to the lifecycle: with no log manager here the unhandled
    # exception is printed, not entered as the task's current error, so the lifecycle
    # gets an entry of its own, the thread's failure, printed as it is made.
    expected = [Code.FE_00023.toSInt] + ([Code.UE_00275.toSInt] if sync else [])
    assert reported() == expected


@pytest.mark.parametrize("cancel, xstate", [
    pytest.param(False, XS.eUTDone, id="stop"),
    pytest.param(True, XS.eUTCanceled, id="cancel"),
])
def test_stop_request_wakes_the_pause_and_the_tear_down_runs(mgr, cancel, xstate):  # noqa: F811
    xtask = XTask(runs=[True])
    long_pause = int(WAIT * 1000 * 4)  # far beyond the join's bound: only the request can end it
    s = start(mgr, xtask, freq=long_pause)
    assert xtask.ran.wait(WAIT)
    t0 = time.monotonic()
    assert mgr._StopUTask(s.conn, bCancel_=cancel, bCleanupDriver_=False) is True
    assert mgr._JoinUTask(s.conn, timeout_=None) is True
    assert time.monotonic() - t0 < WAIT
    assert xtask.names() == ["SetUpXTask", "RunXTask", "TearDownXTask"]
    assert s.mirror._mrUTaskXState == xstate


@contextlib.contextmanager
def parked(mgr):  # noqa: F811
    """A started task held in its run phase until the block ends."""
    gate = threading.Event()
    xtask = XTask(gate=gate)
    s = start(mgr, xtask)
    try:
        assert xtask.ran.wait(WAIT)
        yield s
    finally:
        gate.set()


def test_join_with_timeout_while_the_run_phase_blocks(mgr):  # noqa: F811
    with parked(mgr) as s:
        assert mgr._JoinUTask(s.conn, timeout_=_Timeout.CreateTimeoutMS(20)) is False
        assert s.mirror._mrUTaskXState == XS.eUTRunning
    assert mgr._JoinUTask(s.conn, timeout_=None) is True
    assert s.mirror._mrUTaskXState == XS.eUTDone


def test_driver_as_the_connection_sees_it(mgr):  # noqa: F811
    with parked(mgr) as s:
        task = mgr._GetTask(s.uid)
        assert isinstance(task, _CoreThread) and task.sendOperator is task
        assert task.taskEmblem.isXTaskThread and task.dtaskUID == s.uid
        assert task.daprofile.isDrivingXTaskTaskProfile and task.daprofile.isFrozen
        assert task._tskState._GetStateID() == ST.eRunning and task.dxUnit is None
        assert task._TriggerQueueProc(True) == -1 and task._SendMessage(None) is False
        assert s.mirror.mrUTaskUID == s.uid and s.mirror.mrUTConn is s.conn
    join(mgr, s)
    assert s.mirror.mrUTConn is None  # the final state detached the mirror


def test_ended_synchronous_driver_leaves_its_thread_to_the_next(mgr, reported):  # noqa: F811
    reported()
    first, second = XTask(), XTask()

    def both():
        return [start_here(mgr, x) for x in (first, second)]

    assert on_thread(both) == [True, True]
    assert first.names() == second.names() == ["SetUpXTask", "RunXTask", "TearDownXTask"]
    assert reported() == []
