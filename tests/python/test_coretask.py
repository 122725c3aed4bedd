"""The framework task _CoreTask: construction and its failures, the start, stop and join
verdicts by state, and whole runs on real host threads (and on an enclosed thread) with
their final states. The lifecycle is a delegate double that reports itself operable."""
import threading
import time

import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.base.gdeadline import _Timeout
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.absrunner import _AbsRunnable
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.ipcp import lockres, lockresg
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.ipcp.lockres import _BinarySemaphore
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk import taskkit
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.coretask import _CoreTask
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.coretaskprf import _CoreTaskProfile as P
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskphase import _TaskPhase
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskxsheet import _TaskXSheet
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EDepInjCmd
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EExecutionCmdID as XC
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as EC

from lctasks import Delegate
from velmorrte._zoln._rfw.fwssys.assys.ifs.ifxtasks import _IUTAgent, _IUTaskConn

ST, R = _TaskPhase._EState, taskkit._ETaskRightFlag
CORE_RIGHTS = {P._ATTR_KEY_TASK_RIGHTS: R.eCoreTask}
# Every wait in a test ends at this bound; a run ends well within it.
WAIT_S = 5.0
# A join's time-out may overrun by one step of the host's thread join and scheduling.
JOIN_LATE_S = 0.2


class Operable(Delegate):
    def _PxyIsLcOperable(self):
        return True


class Quiet(_AbsRunnable):
    """A runnable whose error handler and lifecycle-mode check have nothing to say."""

    def __init__(self, freqMS=0, **kwargs):
        super().__init__(txCard_=_TaskXSheet(runPhaseFreqMS_=freqMS), **kwargs)

    def _HMPKMU(self):
        return XC.eContinueOrOK

    def _ProcErrors(self, bCheckForFEOnly_=False):
        return XC.eContinueOrOK

    def _PcHasLcAnyFailureState(self):
        return False


class Rbl(Quiet):
    """Answers its run hook from `answer` (a value, or a callable called with the runnable)."""

    def __init__(self, answer=True, freqMS=0, **kwargs):
        self.answer, self.runs = answer, 0
        super().__init__(freqMS, **kwargs)

    def _RunExecutable(self):
        self.runs += 1
        return self.answer(self) if callable(self.answer) else self.answer


def new_task(rbl=None, delegate=True, **kwargs):
    task = _CoreTask(rbl_=rbl if rbl is not None else Rbl(), tpAttrs_=dict(CORE_RIGHTS), **kwargs)
    if delegate:
        task._PcSetLcDelegate(Operable())
    return task


@pytest.fixture
def tasks():
    """Makes tasks and cleans them up after the test."""
    made = []

    def make(*args, **kwargs):
        made.append(new_task(*args, **kwargs))
        return made[-1]

    yield make
    for task in made:
        if task.dHThrd is not None and task.dHThrd.is_alive():
            task.StopTask(bCancel_=True)
            task.dHThrd.join(WAIT_S)
        task.CleanUp()


def started(task):
    """Starts task on its host thread and waits for the start hand-shake."""
    sem = _BinarySemaphore()  # made taken
    assert task.StartTask(sem)
    assert sem.TakeWait(_Timeout(int(WAIT_S * 1000)))
    return task


def ended(task):
    task.dHThrd.join(WAIT_S)
    assert not task.dHThrd.is_alive()
    return task.dtaskPhaseID


# ---- Construction.

def test_construction_of_a_task_on_a_new_host_thread(tasks):
    rbl = Rbl()
    task = tasks(rbl)
    uid = task.dtaskUID
    assert task.taskEmblem is not None and not task._isInvalid and task.isValid
    assert task.dtaskName == f"DTask{uid}" and task.dtaskPhaseID is ST.eInitialized
    assert task.taskEmblem.isCoreTask and not task.taskEmblem.isXTaskTask
    assert task._dxUnit is rbl and task.sendOperator is rbl and rbl._dTask is task
    assert task._daprofile is task._dtaskProfile and task._daprofile.runnable is rbl
    thread = task.dHThrd
    assert thread.name == task.dtaskName and not thread.is_alive()
    assert thread.daemon == threading.current_thread().daemon
    assert task._xrNumber is not None and task._IncEuRNumber() == task._xrNumber


def not_a_profile():
    return {"fwtPrf_": object()}


def invalid_profile():
    return {"fwtPrf_": P()}


def dead_thread():
    return {"enclHThrd_": threading.Thread(), "rbl_": Rbl()}


CTOR_FAILURES = [
    pytest.param(not_a_profile, EC.VFE_00207, id="not-a-profile"),
    pytest.param(invalid_profile, EC.VFE_00208, id="profile-not-valid"),
    pytest.param(dead_thread, EC.VFE_00209, id="enclosed-thread-not-alive"),
]


@pytest.mark.parametrize("arguments, code", CTOR_FAILURES)
def test_construction_failure_leaves_an_invalid_task(reported, codes, arguments, code):
    reported()
    task = _CoreTask(**arguments())
    assert code.toSInt in reported()
    assert task.taskEmblem is None and task._isInvalid and task._daprofile is None
    assert task._IncEuRNumber() == -1 and task.sendOperator is None
    task.CleanUp()  # a second clean-up does nothing


def test_caller_profile_survives_a_failed_construction(reported):
    profile = P()
    task = _CoreTask(fwtPrf_=profile)
    assert task.taskEmblem is None and profile.isValid is False
    assert not profile.isFrozen


CREATE_REFUSALS = [
    pytest.param(lambda: {"rbl_": Rbl(), "tpAttrs_": {P._ATTR_KEY_ENCLOSED_PYTHREAD: threading.current_thread()}},
                 EC.VUE_00014, id="thread-through-attributes"),
    pytest.param(lambda: {"fwtPrf_": P()}, EC.VUE_00013, id="invalid-profile"),
]


@pytest.mark.parametrize("arguments, code", CREATE_REFUSALS)
def test_create_task_refusals(reported, arguments, code):
    given = arguments()
    reported()
    assert _CoreTask._CreateTask(**given) is None
    assert reported() == [code.toSInt]


def test_create_task_from_a_profile():
    rbl = Rbl()
    profile = P(rbl, tpAttrs_=dict(CORE_RIGHTS))
    task = _CoreTask._CreateTask(fwtPrf_=profile)
    assert task is not None and task._daprofile is profile and profile.isFrozen
    task.CleanUp()
    assert task._isInvalid and task._daprofile is None and rbl._dTask is None
    assert profile.isValid  # a caller's profile outlives the task


# ---- Start verdicts.

def test_start_needs_an_operable_lifecycle(tasks, reported):
    task = tasks(delegate=False)
    sem = _BinarySemaphore()
    reported()
    assert task.StartTask(sem) is False and reported() == []
    assert task.dtaskPhaseID is ST.eInitialized


def test_start_on_a_new_host_thread_needs_a_binary_semaphore(tasks, reported, codes):
    task = tasks()
    reported()
    assert task.StartTask(None) is False
    assert reported() == codes(EC.VFE_00197) and task.dtaskPhaseID is ST.eInitialized


def test_second_start_is_refused(tasks):
    task = started(tasks(Rbl(freqMS=5)))
    assert task.StartTask(_BinarySemaphore()) is False
    assert task.StopTask()
    assert ended(task) is ST.eDone


@pytest.mark.parametrize("given", [
    pytest.param(_BinarySemaphore, id="semaphore"),
    pytest.param(object, id="anything-else"),
])
def test_enclosing_task_refuses_a_semaphore(reported, codes, given):
    task = new_task(enclHThrd_=threading.current_thread())
    reported()
    assert task.StartTask(given()) is False
    assert reported() == codes(EC.VFE_00196) and task.dtaskPhaseID is ST.eInitialized
    task.CleanUp()


def test_start_on_a_new_host_thread_refuses_anything_but_a_binary_semaphore(tasks, reported, codes):
    task = tasks()
    reported()
    assert task.StartTask(object()) is False
    assert reported() == codes(EC.VFE_00197) and task.dtaskPhaseID is ST.eInitialized


# ---- Stop verdicts by state.

def test_stop_of_a_task_never_started_changes_nothing(tasks):
    task = tasks()
    assert task.StopTask() is True and task.dtaskPhaseID is ST.eInitialized


def test_stop_of_a_cleaned_up_task_is_refused(reported):
    task = new_task()
    task.CleanUp()
    reported()
    assert task.StopTask() is False and task.JoinTask() is False and reported() == []


# ---- Real threads: final states.

def stop_itself(cancel):
    def answer(rbl):
        rbl._dTask.StopTask(bCancel_=cancel)
        return True
    return answer


def raising(rbl):
    raise RuntimeError("the run hook fails")


RUNS = [
    pytest.param({"answer": stop_itself(False), "freqMS": 5}, ST.eDone, id="stop-done"),
    pytest.param({"answer": stop_itself(True), "freqMS": 5}, ST.eCanceled, id="cancel-canceled"),
    pytest.param({"answer": None}, ST.eFailed, id="hook-answers-none-failed"),
    pytest.param({"answer": raising}, ST.eFailed, id="hook-raises-failed"),
    pytest.param({"answer": False}, ST.eDone, id="hook-asks-stop-done"),
]


@pytest.mark.parametrize("rblArgs, final", RUNS)
def test_run_on_a_host_thread_ends_in_its_final_state(tasks, capsys, rblArgs, final):
    task = started(tasks(Rbl(**rblArgs)))
    assert ended(task) is final
    assert task.isTerminated and task.JoinTask() is True


class Watched(_CoreTask):
    """A subclass whose host-thread property counts its reads."""
    reads = 0

    @property
    def dHThrd(self):
        type(self).reads += 1
        return super().dHThrd


def test_phase_of_a_subclass_reads_its_properties():
    """The phase reads its task in C++ only for our own class: a subclass's property is
    still what the phase asks when the task enters its run."""
    Watched.reads = 0
    task = Watched(rbl_=Rbl(answer=False), tpAttrs_=dict(CORE_RIGHTS))
    task._PcSetLcDelegate(Operable())
    try:
        started(task)
        assert task.JoinTask(_Timeout(int(WAIT_S * 1000))) is True
        assert task.dtaskPhaseID is ST.eDone and Watched.reads >= 1
    finally:
        task.CleanUp()


def test_stop_from_another_thread_ends_a_cyclic_run(tasks):
    task = started(tasks(Rbl(freqMS=5)))
    assert task.StopTask() is True
    assert task.JoinTask(_Timeout(int(WAIT_S * 1000))) is True
    assert task.dtaskPhaseID is ST.eDone


def test_cancel_from_another_thread_ends_canceled(tasks):
    task = started(tasks(Rbl(freqMS=5)))
    assert task.StopTask(True) is True
    assert task.JoinTask() is True and task.dtaskPhaseID is ST.eCanceled
    assert task.StopTask() is True and task.dtaskPhaseID is ST.eCanceled  # an ended task stays as it is


def test_enclosing_task_with_automatic_start_runs_inside_the_constructor():
    rbl = Rbl(answer=False)
    task = new_task(rbl, enclHThrd_=threading.current_thread(), bASEnclHThrd_=True)
    # Without a delegate at construction the run still goes: the synchronous run needs none.
    assert rbl.runs == 1 and task.dtaskPhaseID in (ST.eDone, ST.eFailed)
    task.CleanUp()


def test_enclosing_task_started_explicitly_runs_on_the_calling_thread():
    rbl = Rbl(answer=False)
    task = new_task(rbl, enclHThrd_=threading.current_thread())
    assert task.StartTask() is True
    assert rbl.runs == 1 and task.dtaskPhaseID is ST.eDone
    task.CleanUp()


def test_enclosing_task_constructed_off_its_thread_does_not_run(reported, codes):
    host = threading.Thread(target=time.sleep, args=(0.5,))
    host.start()
    reported()
    task = new_task(Rbl(), enclHThrd_=host, bASEnclHThrd_=True)
    assert codes(EC.VUE_00021)[0] in reported() and task.dtaskPhaseID is ST.eInitialized
    task.CleanUp()
    host.join(WAIT_S)


# ---- Join.

def test_join_without_time_out_waits_for_the_end(tasks):
    task = started(tasks(Rbl(answer=lambda rbl: time.sleep(0.05) or False)))
    assert task.JoinTask() is True and task.dtaskPhaseID is ST.eDone


def test_join_with_time_out_of_a_task_that_does_not_end(tasks, reported, codes):
    task = started(tasks(Rbl(freqMS=5)))
    reported()
    t0 = time.monotonic()
    assert task.JoinTask(_Timeout(250)) is False
    waited = time.monotonic() - t0
    assert 0.25 <= waited < 0.25 + JOIN_LATE_S
    assert reported() == codes(EC.VUE_00018)


def test_join_of_a_task_never_started_is_true_at_once(tasks):
    assert tasks().JoinTask() is True


# A join whose limit runs out while the task still runs, and the task ends in that same
# step of the join: a long step (the monitor's run pause) and a run that ends between the
# limit and the step's end, with a margin on either side for a loaded machine.
LONG_JOIN_STEP_MS = 1000
LIMIT_MS = 1500
RUN_S = 1.75


@pytest.fixture
def long_join_step():
    assert _TaskXSheet._ClsDepInjection(_EDepInjCmd.eInject, LONG_JOIN_STEP_MS)
    yield
    _TaskXSheet._ClsDepInjection(_EDepInjCmd.eDeInject)


def test_join_whose_limit_runs_out_as_the_task_ends_is_false(tasks, long_join_step, reported, codes):
    task = started(tasks(Rbl(answer=lambda rbl: time.sleep(RUN_S) or False)))
    reported()
    assert task.JoinTask(_Timeout(LIMIT_MS)) is False
    assert reported() == codes(EC.VUE_00018)
    assert task.JoinTask() is True and task.dtaskPhaseID is ST.eDone


def test_join_with_a_time_out_that_outlasts_the_run_is_true(tasks):
    task = started(tasks(Rbl(answer=lambda rbl: time.sleep(0.05) or False)))
    assert task.JoinTask(_Timeout(int(WAIT_S * 1000))) is True


# ---- Mended faults.

def test_stop_while_the_start_is_pending_is_placed_once_running(tasks):
    """The host thread waits for the data mutex the test holds, so the start stays
    pending; the stop during that time is kept and ends the run once it runs."""
    task = tasks(Rbl(freqMS=5))
    sem = _BinarySemaphore()  # made taken
    task._tdMtx.Take()
    try:
        assert task.StartTask(sem)
        assert task.StopTask() is True
    finally:
        task._tdMtx.Give()
    assert sem.TakeWait(_Timeout(int(WAIT_S * 1000)))
    assert ended(task) is ST.eDone


def test_cancel_while_the_start_is_pending_is_placed_once_running(tasks):
    task = tasks(Rbl(freqMS=5))
    sem = _BinarySemaphore()  # made taken
    task._tdMtx.Take()
    try:
        assert task.StartTask(sem)
        assert task.StopTask(True) is True
        assert task.StopTask() is True  # the first request stands
    finally:
        task._tdMtx.Give()
    assert sem.TakeWait(_Timeout(int(WAIT_S * 1000)))
    assert ended(task) is ST.eCanceled


def test_clean_up_during_the_run_ends_the_host_thread_without_final_state(reported, codes):
    def clean_up(rbl):
        rbl._dTask.CleanUp()
        return False
    task = new_task(Rbl(answer=clean_up))
    thread = task.dHThrd
    reported()
    started(task)
    thread.join(WAIT_S)
    assert not thread.is_alive() and task._isInvalid
    assert codes(EC.VFE_00205)[0] in reported()


def test_join_after_a_timed_out_join_still_joins(tasks):
    task = started(tasks(Rbl(freqMS=5)))
    assert task.JoinTask(_Timeout(50)) is False  # running: not joined
    task.StopTask()
    assert task.JoinTask() is True


def test_keyboard_interrupt_while_joining_is_booked(tasks, reported, codes):
    task = started(tasks(Rbl(freqMS=5)))
    timer = threading.Timer(0.1, lambda: __import__("_thread").interrupt_main())
    timer.start()
    reported()
    assert task.JoinTask() is False
    timer.join(WAIT_S)
    assert reported() == codes(EC.VUE_00019)


# ---- A message-driven run waits on its queue: a stop or cancel wakes it at once.

class MsgDriven(Quiet):
    def _ProcessExternalMsg(self, msg_, callback_=None):
        return True


# The poll period is far longer than the bound in which the run must end.
POLL_MS, WAKE_BOUND_S = 5000, 1.0


@pytest.mark.parametrize("cancel, final", [
    pytest.param(False, ST.eDone, id="stop"),
    pytest.param(True, ST.eCanceled, id="cancel"),
])
def test_stop_or_cancel_wakes_a_message_driven_wait(tasks, cancel, final):
    rbl = MsgDriven(freqMS=POLL_MS)
    task = started(tasks(rbl))
    time.sleep(0.05)  # the run waits on its queue by now
    t0 = time.monotonic()
    assert task.StopTask(cancel) is True
    assert task.JoinTask(_Timeout(int(WAIT_S * 1000))) is True
    assert time.monotonic() - t0 < WAKE_BOUND_S and task.dtaskPhaseID is final


# Idle tasks with a poll period this short would wake a thousand times a second each.
IDLE_TASKS, IDLE_POLL_MS, IDLE_S = 10, 1, 0.5
# CPU seconds per second the idle tasks may take together: polling took 0.2 or more here.
IDLE_CPU_LIMIT = 0.05


def test_idle_message_driven_tasks_sleep_until_a_push(tasks):
    rbls = [MsgDriven(freqMS=IDLE_POLL_MS) for _ in range(IDLE_TASKS)]
    for rbl in rbls:
        started(tasks(rbl))
    time.sleep(0.05)  # every run waits on its queue by now
    c0, t0 = time.process_time(), time.perf_counter()
    time.sleep(IDLE_S)
    cpu = (time.process_time() - c0) / (time.perf_counter() - t0)
    assert cpu < IDLE_CPU_LIMIT


# ---- The timer resource: stopped by the join, released by the clean-up.

class Ticker:
    def __init__(self, failing=False):
        self.failing, self.calls, self.stopped = failing, [], threading.Event()

    def Stop(self):
        self.calls.append("stop")
        self.stopped.set()
        if self.failing:
            raise RuntimeError("the timer refuses to stop")

    def CleanUp(self):
        self.calls.append("cleanup")


@pytest.mark.parametrize("failing, codes_", [
    pytest.param(False, [], id="stops"),
    pytest.param(True, [EC.VUE_00017], id="stop-raises"),
])
def test_join_stops_the_timer_and_clean_up_releases_it(reported, codes, failing, codes_):
    ticker = Ticker(failing)
    # The run ends once the join has stopped the timer: a join of a task that has ended
    # already leaves the timer alone.
    profile = P(Rbl(answer=lambda rbl: ticker.stopped.wait(WAIT_S) and False), tpAttrs_=dict(CORE_RIGHTS))
    profile.profileAttributes[P._ATTR_KEY_TIMER] = ticker  # as the timer subsystem would make it
    task = _CoreTask(fwtPrf_=profile)
    task._PcSetLcDelegate(Operable())
    started(task)
    reported()
    assert task.JoinTask() is True  # the join goes on after a failing stop
    assert reported() == codes(*codes_) and ticker.calls == ["stop"]
    task.CleanUp()
    assert ticker.calls == ["stop", "cleanup"]


def test_stand_in_timer_stops_and_releases():
    from velmorrte._zoln._rfw.fwssys.fwcore.base.fwticker import _FwTicker
    ticker = _FwTicker()
    assert ticker.Stop() is None and ticker.CleanUp() is None


def test_clean_up_before_the_host_thread_takes_the_start_over_releases_the_starter():
    """The host thread waits for the data mutex the test holds; the clean-up meanwhile
    gives the pending start semaphore, so the starter does not wait for ever."""
    task = new_task(Rbl(freqMS=5))
    thread = task.dHThrd
    sem = _BinarySemaphore()
    task._tdMtx.Take()
    assert task.StartTask(sem)
    task.CleanUp()  # gives back the test's hold of the data mutex as it releases it
    assert sem.TakeWait(_Timeout(int(WAIT_S * 1000)))
    thread.join(WAIT_S)
    assert not thread.is_alive() and task._isInvalid


# ---- A task that drives an application task takes its booked UID and its name prefix.

class XConfig:
    isSyncTask = isExternalQueueBlocking = False

    def __init__(self, rc):
        self.isRcTask, self._bookedTaskID = rc, 501777


class XAgent(_IUTAgent):
    isAttachedToFW = True

    def __init__(self, config):
        self.config = config

    @property
    def taskConfig(self):
        return self.config


class XConn(_IUTaskConn):
    def __init__(self, rc, answer):
        self.agent, self.answer, self.driver = XAgent(XConfig(rc)), answer, None

    @property
    def _utAgent(self):
        return self.agent

    @property
    def _taskConfig(self):
        return self.agent.config

    def _UpdateUTD(self, atask_):
        self.driver = atask_
        return self.answer


@pytest.mark.parametrize("rc, answer, name", [
    pytest.param(False, None, "CXTask501777", id="callbacks-no"),
    pytest.param(True, True, "CRCTask501777", id="callbacks-yes"),
    pytest.param(False, False, None, id="connection-refuses"),
])
def test_application_task_driver_takes_its_booked_uid(rc, answer, name):
    conn = XConn(rc, answer)
    rbl = Rbl(rblType_=taskkit._ERblType.eXTaskRbl, utaskConn_=conn)
    task = _CoreTask(rbl_=rbl)
    assert conn.driver is task
    assert task.dtaskName == name and (task.taskEmblem is None) is (name is None)
    if name is not None:
        assert task.dtaskUID == 501777 and task.taskEmblem.isXTaskTask
    task.CleanUp()


# ---- What the host thread gives back when it ends.

@pytest.fixture
def lock_guard():
    """The process's lock-resource guard, injected for the test and removed after it."""
    G = lockresg._LockResGuard
    G._ClsDepInjection(_EDepInjCmd.eDeInject)
    assert G._ClsDepInjection(_EDepInjCmd.eInject)
    yield G._GetInstance()
    G._ClsDepInjection(_EDepInjCmd.eDeInject)


def test_host_thread_gives_back_what_its_task_still_holds(tasks, lock_guard):
    task = tasks(Rbl(True))
    held, foreign = lockres._Semaphore(), lockres._Semaphore()
    lock_guard.GuardLockResource(held, task.dtaskUID)
    lock_guard.GuardLockResource(foreign, task.dtaskUID + 1)
    assert ended(started(task)) is ST.eDone
    assert held.counter == 2 and foreign.counter == 1
    assert lock_guard.numResources == 1


@pytest.mark.parametrize("rblType, failure, noticed", [
    pytest.param(taskkit._ERblType.eMainXTaskRbl, False, True, id="main-application-task"),
    pytest.param(taskkit._ERblType.eMainXTaskRbl, True, False, id="lifecycle-failure-recorded"),
    pytest.param(taskkit._ERblType.eXTaskRbl, False, False, id="other-application-task"),
])
def test_start_tells_the_lifecycle_that_the_main_application_task_started(rblType, failure, noticed):
    rbl = Rbl(True, freqMS=10, rblType_=rblType, utaskConn_=XConn(False, True))  # runs until stopped
    task, lc = _CoreTask(rbl_=rbl), Operable()
    lc.anyFailure = failure
    task._PcSetLcDelegate(lc)
    try:
        started(task)
        assert task.StopTask()
        ended(task)
        started_notices = [state for state in lc.opStates if state[1]]  # the run's end reports its stop
        assert started_notices == ([(rblType.toLcCompID, True, task)] if noticed else [])
    finally:
        task.CleanUp()


def test_join_marks_the_calling_task_while_it_waits_for_an_application_task(tasks):
    """The caller's bookmark reads the join's own while the join waits, and is back after it."""
    B = taskkit._EFwApiBookmarkID
    caller, seen = tasks(), []

    def sample(rbl):
        seen.append(caller.fwApiBookmarkID)
        return seen[-1] is not B.eXTaskApiBeginActionJoin and len(seen) < int(WAIT_S / 0.01)

    rbl = Rbl(sample, freqMS=10, rblType_=taskkit._ERblType.eXTaskRbl, utaskConn_=XConn(False, True))
    task = _CoreTask(rbl_=rbl)
    task._PcSetLcDelegate(Operable())
    before = caller.fwApiBookmarkID
    try:
        started(task)
        assert task.JoinTask(_Timeout(int(WAIT_S * 1000)), None, caller)
        assert B.eXTaskApiBeginActionJoin in seen
        assert caller.fwApiBookmarkID == before
    finally:
        task.CleanUp()


def test_task_enclosing_the_start_up_thread_takes_its_uid_and_runs_on_it():
    startup = taskkit._StartupThread._GetInstance()
    assert startup.hostThreadName == threading.current_thread().name  # the tests run on the start-up thread
    rbl = Rbl()
    task = new_task(rbl, enclHThrd_=threading.current_thread())
    try:
        assert task.dtaskUID == startup.dtaskUID and task.taskEmblem.isEnclosingStartupThread
        assert task.dtaskName == f"DTask{startup.dtaskUID}"
        assert task.StartTask() and task.dtaskPhaseID is ST.eDone and rbl.runs == 1
    finally:
        task.CleanUp()
