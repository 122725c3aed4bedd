"""A runnable's run loop (_Run): the start checks and the start handshake, set-up, the
run phase in its three modes, the teardown, the run-progress notifications, the
exception handling and the final step with the cease mode. The driving task is a double
whose state follows the states the runnable sets; its cease block is either a double
whose gates the test opens or the real block, whose gates the shutdown coordinator
opens on a thread playing the guard."""
import threading
import time

import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.absrunner import _AbsRunnable
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk import taskkit
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskphase import _TaskPhase
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskxsheet import _TaskXSheet
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcmn.lcwatchimpl import _LcMonitorImpl
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcmn.lcwatchtlb import _ELcCeaseTLBState as Cease
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EExecutionCmdID as XC
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as EC
from velmorrte._zoln._rfw.fwssys.fwmsg.disp.fwfifo import _FwFifo
from velmorrte._zoln._rfw.fwssys.fwmsg.disp.routefilter import _DispatchFilter as DF
from velmorrte._zoln._rfw.fwssys.fwmsg.disp.routeregistry import _DispatchRegistry as Registry

from lcpeers import Guard, monitor, registered_block  # noqa: F401  (monitor: a fixture)
from rblpeers import Emblem, Error, Profile, Task

ST, RP, CTX = _TaskPhase._EState, taskkit._ERunProgressID, taskkit._ETaskApiContextID
RUNNING = {"isRunning": True, "isStarted": True}
# A sleep may end this much early on a coarse clock; a wait in a test ends at this bound.
SLEEP_EARLY_S = 0.002
WAIT_S = 5.0


class RunTask(Task):
    """A task whose state follows the phases set on it, as the task state machine would,
    and which creates its cease block from its dynamic block."""

    def __init__(self, profile, **state):
        self.lcFailure, self.log, self.block = False, [], None
        super().__init__(profile, **state)

    ceaseTLBState = property(lambda self: self.block.state if self.block is not None else NoneState(),
                             lambda self, value: None)
    lcCeaseTLB = property(lambda self: self.block, lambda self, value: None)

    def _CheckSetTaskPhase(self, newState_, bSetOnly_=False):
        self.calls.append(newState_)
        self.isRunning = self.isPendingStopRequest = self.isPendingCancelRequest = False
        self.isAborting = self.isAborting or newState_.value > ST.eProcessingStopped.value
        self.isCanceling = newState_ is ST.eProcessingCanceled
        self.isStopping = not self.isAborting
        self.isTerminating = True
        return newState_

    def _SetTaskApiContext(self, eACtxID_):
        self.taskApiContext = eACtxID_
        self.log.append(("ctx", eACtxID_))

    def _CheckNotifyLcFailure(self):
        self.log.append("lcfailure")
        return self.lcFailure

    def _HandleXcp(self, xcp_, bCaughtByApiXtor_=True):
        self.calls.append(("xcp", type(xcp_).__name__, bCaughtByApiXtor_))
        return XC.eAbortOrFailed

    def CreateLcCeaseTLB(self, md_, bEnding_):
        if self.block is None and self.lcDynamicTLB is not None:
            self.block = self.lcDynamicTLB.NewCeaseBlock(bEnding_)
        return self.block


class NoneState:
    _isNone, _isPrepareCeasing, _isEnterCeasing, _isEndingCease, _isDeceased = True, False, False, False, False


CEASE_ORDER = ("prepare", "enter", "ceasing", "ceasingAfterPreShutdown", "ending", "deceased")


class State:
    def __init__(self, name):
        self._isNone = False
        self._isPrepareCeasing, self._isEnterCeasing = name == "prepare", name == "enter"
        self._isEndingCease, self._isDeceased = name == "ending", name == "deceased"


class Block:
    """A cease block: its state moves one step per hop; the gates are opened by the test."""

    def __init__(self, bEnding_, csdsRunning=True):
        self.name, self.bEnding, self.hops, self.updates, self.alive = "prepare", bEnding_, [], 0, 0
        self.gates, self._isCsdsRunning, self._isCsdsShutdownGateOpened, self._hpDivAA = set(), csdsRunning, False, False
        self._lcMonitor = None

    state = property(lambda self: State(self.name))
    # Without a running coordinated shutdown nobody opens the gates: the ceasing is over.
    _isCeasing = property(lambda self: self._isCsdsRunning and self.name in ("ceasing", "ceasingAfterPreShutdown"))
    _isEndingCease = property(lambda self: self.name == "ending")
    _isDeceased = property(lambda self: self.name == "deceased")
    _isCeasingGateOpened = property(lambda self: "ceasing" in self.gates)
    _isPreShutdownGateOpened = property(lambda self: "preShutdown" in self.gates)
    _isShutdownGateOpened = property(lambda self: "shutdown" in self.gates)

    def HopToNextCeaseState(self, bEnding_=False):
        self.hops.append((self.name, bEnding_))
        if self.name == "ceasing" and not self._isCsdsRunning:
            self.name = "ending"  # no pre-shutdown gate to wait for
        else:
            self.name = CEASE_ORDER[min(CEASE_ORDER.index(self.name) + 1, len(CEASE_ORDER) - 1)]

    def UpdateCeaseState(self, bForce_):
        self.updates += 1

    def IncrementCeaseAliveCounter(self):
        self.alive += 1


class Dynamic:
    def __init__(self, csds=False, monitor=None, csdsRunning=True):
        self._isCsdsEnabled, self._lcMonitor, self.csdsRunning, self.made = csds, monitor, csdsRunning, []

    def NewCeaseBlock(self, bEnding_):
        self.made.append(bEnding_)
        return Block(bEnding_, self.csdsRunning)


class Rbl(_AbsRunnable):
    """Records its progress notifications and its hook calls; hooks answer from `answers`."""

    def __init__(self, *args, **kwargs):
        self.log, self.answers, self.lcFailureState = [], {}, False
        super().__init__(*args, **kwargs)

    def _HMPKMU(self):
        return XC.eContinueOrOK

    def _ProcErrors(self, bCheckForFEOnly_=False):
        return XC.eContinueOrOK

    def _PcHasLcAnyFailureState(self):
        return self.lcFailureState

    def _OnRunProgressNotification(self, eRunProgressID_):
        self.log.append(eRunProgressID_)
        return True

    def _Hook(self, name):
        self.log.append(name)
        answer = self.answers.get(name, True)
        return answer() if callable(answer) else answer


def hooks(*names, base=Rbl):
    """A runnable class with the given hooks (names without the underscore)."""
    table = {"_" + n: (lambda n: lambda self, *a, **k: self._Hook(n))(n) for n in names}
    return type("Rbl" + "".join(names), (base,), table)


def runnable(cls, freqMS=0, xq=None, taskClass=None, rblKwargs=None, **state):
    card = _TaskXSheet(runPhaseFreqMS_=freqMS, cceaseFreqMS_=5)
    rbl = cls(txCard_=card, **(rblKwargs or {}))
    profile = Profile(xq=xq)
    rbl._RblSetTaskProfile(profile)
    task = (taskClass or RunTask)(profile, **dict(RUNNING, **state))
    rbl._RblSetTask(task)
    return rbl, task


class CountingSem:
    def __init__(self, log=None):
        self.gives, self.log = 0, log

    def Give(self):
        self.gives += 1
        if self.log is not None:
            self.log.append("give")


def progress(rbl):
    return [e for e in rbl.log if isinstance(e, RP)]


# ---- Notification courses

SETUP_RUN_TEARDOWN = ("SetUpExecutable", "RunExecutable", "TearDownExecutable")

# (hooks, answers, external queue, notifications, states set)
COURSES = [
    pytest.param(("SetUpExecutable", "ProcessExternalQueue", "TearDownExecutable"), {}, True,
                 [RP.eReadyToRun, RP.eExecuteSetupDone, RP.eExecuteRunDone, RP.eExecuteTeardownDone, RP.eRunDone],
                 [ST.eProcessingStopped], id="run-phase-returns-while-running"),
    pytest.param(SETUP_RUN_TEARDOWN, {}, False,
                 [RP.eReadyToRun, RP.eExecuteSetupDone, RP.eExecuteTeardownDone, RP.eRunDone], [ST.eProcessingStopped],
                 id="run-phase-ends-by-stop"),
    pytest.param(("RunExecutable", "TearDownExecutable"), {}, False, [RP.eReadyToRun, RP.eExecuteTeardownDone, RP.eRunDone],
                 [ST.eProcessingStopped], id="no-set-up"),
    pytest.param(("SetUpExecutable", "RunExecutable"), {}, False, [RP.eReadyToRun, RP.eExecuteSetupDone, RP.eRunDone],
                 [ST.eProcessingStopped], id="no-teardown"),
    pytest.param(SETUP_RUN_TEARDOWN, {"SetUpExecutable": False}, False, [RP.eReadyToRun, RP.eRunDone], [ST.eProcessingStopped],
                 id="stop-during-set-up"),
    pytest.param(SETUP_RUN_TEARDOWN, {"SetUpExecutable": XC.eAbortOrFailed}, False, [RP.eReadyToRun],
                 [ST.eFailedByXCmdReturn], id="abort-during-set-up"),
    pytest.param(SETUP_RUN_TEARDOWN, {"RunExecutable": XC.eAbortOrFailed}, False, [RP.eReadyToRun, RP.eExecuteSetupDone],
                 [ST.eFailedByXCmdReturn], id="abort-during-run"),
]


@pytest.mark.parametrize("names,answers,external,expected,states", COURSES)
def test_notification_courses(reported, names, answers, external, expected, states):
    rbl, task = runnable(hooks(*names), xq=_FwFifo.CreateInstance(8) if external else None)
    rbl.answers.update(answers)
    if external:  # the queue hook's result leaves the task running; the final step stops it
        task.isTerminated = False
    reported()
    rbl._Run(None)
    assert progress(rbl) == expected
    assert [c for c in task.calls if isinstance(c, ST)] == states
    assert (task.taskApiContext, task.taskXPhase) == (CTX.eDontCare, taskkit._ETaskXPhaseID.eFwHandling)


def test_teardown_runs_once_in_its_context():
    rbl, task = runnable(hooks(*SETUP_RUN_TEARDOWN))
    rbl._Run(None)
    assert rbl.log.count("TearDownExecutable") == 1
    assert ("ctx", CTX.eTeardown) in task.log
    # A second teardown does not call the hook again and stops.
    assert rbl._ExecuteTeardown() is XC.eStopOrNOK and rbl.log.count("TearDownExecutable") == 1


def test_teardown_without_hook_continues():
    rbl, task = runnable(hooks("RunExecutable"))
    assert rbl._ExecuteTeardown() is XC.eContinueOrOK and rbl._AbsRunnable__ExecuteTeardown() is XC.eContinueOrOK


# ---- Start checks and the start handshake

def failing_error():
    class Raising(Error):
        @property
        def isFatalError(self):
            raise RuntimeError("broken error holder")
    return Raising()


class FatalError(Error):
    isFatalError = True


# (state of the task, codes reported, hooks called)
START_PATHS = [
    pytest.param({}, [], True, id="checks-pass"),
    pytest.param({"taskError": None}, [EC.VFE_00124], False, id="no-error-holder"),
    pytest.param({"taskError": FatalError()}, [EC.VFE_00124], False, id="fatal-error"),
    pytest.param({"taskError": failing_error()}, [EC.VFE_00565], False, id="checks-raise"),
]


@pytest.mark.parametrize("state,codes_,runs", START_PATHS)
def test_start_semaphore_given_exactly_once(reported, codes, state, codes_, runs):
    rbl, task = runnable(hooks(*SETUP_RUN_TEARDOWN))
    task.__dict__.update(state)  # after the binding, which refuses such a task
    sem = CountingSem(rbl.log)
    reported()
    rbl._Run(sem)
    assert sem.gives == 1
    assert reported() == codes(*codes_)
    if runs:
        assert rbl.log.index("give") < rbl.log.index("SetUpExecutable")
    else:
        assert "SetUpExecutable" not in rbl.log and progress(rbl) == []


def test_without_task_the_semaphore_is_given(reported, codes):
    rbl = hooks(*SETUP_RUN_TEARDOWN)(txCard_=_TaskXSheet())
    sem = CountingSem()
    reported()
    rbl._Run(sem)
    assert sem.gives == 1 and reported() == codes(EC.VFE_00122, EC.VFE_00565)


def test_cleaned_up_runnable_gives_the_semaphore(reported, codes):
    rbl, task = runnable(hooks("RunExecutable"))
    rbl._CleanUp()
    sem = CountingSem()
    reported()
    assert rbl._Run(sem) is None
    assert sem.gives == 1 and reported() == codes(EC.VFE_00114)


def test_a_starter_waiting_on_the_semaphore_resumes_when_the_checks_raise():
    from velmorrte._zoln._rfw.fwssys.fwcore.ipc.ipcp.lockres import _BinarySemaphore
    sem = _BinarySemaphore(take_=True)
    rbl, task = runnable(hooks("RunExecutable"))
    task.taskError = failing_error()
    worker = threading.Thread(target=rbl._Run, args=(sem,))
    worker.start()
    worker.join(WAIT_S)
    assert not worker.is_alive()
    assert sem.TakeNowait()


# ---- Run phase: cyclic mode and its pause

def test_cyclic_pause_is_the_full_frequency_after_each_cycle():
    stamps = []

    def cycle():
        stamps.append(time.monotonic())
        time.sleep(0.02)  # the cycle's own duration is not subtracted from the pause
        return len(stamps) < 4

    rbl, task = runnable(hooks("RunExecutable"), freqMS=30)
    rbl.answers["RunExecutable"] = cycle
    rbl._Run(None)
    gaps = [b - a for a, b in zip(stamps, stamps[1:])]
    assert len(stamps) == 4 and all(g >= 0.05 - SLEEP_EARLY_S for g in gaps)
    assert task.xrNumber == 4 and ST.eProcessingStopped in task.calls


class PruneCounting(Registry):
    prunes = 0

    def _DropInvalidTargets(self):
        type(self).prunes += 1


def test_each_cycle_prunes_the_filter_registry_through_its_class():
    rbl, task = runnable(hooks("RunExecutable"), freqMS=1)
    rbl._AbsRunnable__cbr = PruneCounting()  # as a runnable with an internal queue has one
    rbl.answers["RunExecutable"] = lambda: task.xrNumber < 3
    rbl._Run(None)
    assert task.xrNumber == 3 and PruneCounting.prunes == 3


CYCLES_UNCHECKED = 5  # the run hook's own end, reached only when the override goes unasked


@pytest.mark.parametrize("member", [
    pytest.param("_HMPKMU", id="mode-check-before-the-hook"),
    pytest.param("_ProcErrors", id="error-processing-after-the-hook"),
])
def test_each_cycle_asks_the_checks_its_class_overrides(member):
    """The override answers Stop once the run hook ran: the run ends there, its task stopped."""
    def override(self, *args, **kwargs):
        return XC.eStopOrNOK if "RunExecutable" in self.log else XC.eContinueOrOK

    rbl, task = runnable(hooks("RunExecutable", base=type("Overrides" + member, (Rbl,), {member: override})), freqMS=1)
    rbl.answers["RunExecutable"] = lambda: task.xrNumber < CYCLES_UNCHECKED
    rbl._Run(None)
    assert rbl.log.count("RunExecutable") == 1 and task.calls[0] is ST.eProcessingStopped


CHANGED_AT_CYCLE = 2  # the run hook of this cycle changes what the next cycle's call reads


class ArgsSeen(Rbl):
    """Records the arguments of each run hook call; at one cycle applies the test's change."""

    change = None

    def _RunExecutable(self, *args, **kwargs):
        self.seen = getattr(self, "seen", []) + [(args, kwargs)]
        if len(self.seen) == CHANGED_AT_CYCLE:
            type(self).change(self)
        return len(self.seen) < CHANGED_AT_CYCLE + 1


def card_with_args(*args, **kwargs):
    card = _TaskXSheet(runPhaseFreqMS_=1, cceaseFreqMS_=5)
    card._SetStartArgs(*args, **kwargs)
    return card


def replace_card(rbl):
    rbl._AbsRunnable__xc = card_with_args(7, j=8)


@pytest.mark.parametrize("change,after", [
    pytest.param(lambda rbl: rbl._xcard._SetStartArgs(5, m=9), ((5,), {"m": 9}), id="card-given-new-arguments"),
    pytest.param(replace_card, ((7,), {"j": 8}), id="card-replaced-in-the-field"),
    pytest.param(lambda rbl: setattr(type(rbl), "_rblType", property(lambda self: taskkit._ERblType.eXTaskRbl)),
                 ((), {}), id="class-overrides-its-type"),
    pytest.param(lambda rbl: setattr(type(rbl), "_xcard", property(lambda self: card_with_args(3))),
                 ((3,), {}), id="class-overrides-its-card"),
])
def test_each_cycle_calls_the_run_hook_as_the_classes_and_card_answer_now(change, after):
    """What a run phase found once of the run hook's call gives way to a change made between
    two cycles."""
    cls = type("ArgsSeenChanged", (ArgsSeen,), {"change": staticmethod(change)})
    rbl, task = runnable(cls, freqMS=1)
    rbl._xcard._SetStartArgs(1, k=2)
    rbl._Run(None)
    assert rbl.seen == [((1,), {"k": 2})] * CHANGED_AT_CYCLE + [after]


CYCLES_WITH_EMPTY_QUEUES = 3


@pytest.mark.parametrize("hook,queue,ctx", [
    pytest.param("ProcessInternalMsg", "iq", CTX.eProcIntQueue, id="internal-queue"),
    pytest.param("ProcessExternalMsg", "xq", CTX.eProcExtQueue, id="combined-external-queue"),
])
def test_each_cycle_sets_the_queue_context_on_a_task_of_its_own_class_though_the_queue_is_empty(hook, queue, ctx):
    cls = hooks("RunExecutable", hook)
    card = _TaskXSheet(runPhaseFreqMS_=1, cceaseFreqMS_=5)
    rbl = cls(txCard_=card)
    profile = Profile(**{queue: _FwFifo.CreateInstance(8)})
    rbl._RblSetTaskProfile(profile)
    task = RunTask(profile, **RUNNING)
    rbl._RblSetTask(task)
    rbl.answers["RunExecutable"] = lambda: task.xrNumber < CYCLES_WITH_EMPTY_QUEUES
    rbl._Run(None)
    assert task.log.count(("ctx", ctx)) == CYCLES_WITH_EMPTY_QUEUES


def test_stop_request_during_the_pause_ends_at_the_next_state_evaluation():
    rbl, task = runnable(hooks("RunExecutable"), freqMS=200)

    def request_stop():
        task.isRunning, task.isPendingStopRequest = False, True

    rbl.answers["RunExecutable"] = lambda: (threading.Timer(0.05, request_stop).start(), True)[1]
    rbl._Run(None)
    assert rbl.log.count("RunExecutable") == 1 and task.xrNumber == 2
    assert task.calls[0] is ST.eProcessingStopped


def test_message_driven_run_ends_on_a_stop_request():
    xq = _FwFifo.CreateInstanceBlockingOnSize(8)
    rbl, task = runnable(hooks("ProcessExternalMsg"), freqMS=5000, xq=xq)

    def request_stop():
        task.isRunning, task.isPendingStopRequest = False, True
        rbl._Stop()  # the request wakes the wait

    threading.Timer(0.05, request_stop).start()
    start = time.monotonic()
    rbl._Run(None)
    assert time.monotonic() - start < 1.0
    assert task.calls[0] is ST.eProcessingStopped


# ---- Exceptions reaching the run loop

class ContextRaising(RunTask):
    def _SetTaskApiContext(self, eACtxID_):
        if eACtxID_ is CTX.eSetup:
            raise self.xcp
        self.taskApiContext = eACtxID_


@pytest.mark.parametrize("xcp", [
    pytest.param(ValueError("x"), id="plain-exception"),
    pytest.param(KeyboardInterrupt(), id="keyboard-interrupt"),
    pytest.param(SystemExit(3), id="system-exit"),
])
def test_exception_is_wrapped_and_the_run_ends_aborted(reported, codes, xcp):
    cls = hooks(*SETUP_RUN_TEARDOWN)
    rbl = cls(txCard_=_TaskXSheet(runPhaseFreqMS_=0))
    profile = Profile()
    rbl._RblSetTaskProfile(profile)
    task = ContextRaising(profile, **RUNNING)
    task.xcp = xcp
    rbl._RblSetTask(task)
    reported()
    rbl._Run(None)
    assert task.calls[0] == ("xcp", "_VmoBaseException", False)
    assert task.calls[1] is ST.eProcessingAborted and reported() == codes(EC.VFE_00565)
    assert "RunExecutable" not in rbl.log


def test_handler_failure_leaves_after_the_final_step(reported, codes):
    class Failing(ContextRaising):
        def _HandleXcp(self, xcp_, bCaughtByApiXtor_=True):
            raise LookupError("handler")

    cls = hooks(*SETUP_RUN_TEARDOWN)
    rbl = cls(txCard_=_TaskXSheet())
    profile = Profile()
    rbl._RblSetTaskProfile(profile)
    task = Failing(profile, **RUNNING)
    task.xcp = ValueError("x")
    rbl._RblSetTask(task)
    sem = CountingSem()
    reported()
    with pytest.raises(LookupError):
        rbl._Run(sem)
    assert sem.gives == 1 and task.calls == [ST.eProcessingAborted] and reported() == codes(EC.VFE_00565)


# ---- Cease mode at the end of the run

def test_no_cease_mode_without_shutdown_or_fatal_error(reported):
    rbl, task = runnable(hooks("RunExecutable"), lcDynamicTLB=Dynamic())
    reported()
    rbl._Run(None)
    assert task.block is None and reported() == [] and "lcfailure" in task.log


def open_gates_in_turn(task, done):
    """The coordinator: each gate opened once the task's block waits at it."""
    deadline = time.monotonic() + WAIT_S
    while task.block is None and time.monotonic() < deadline:
        time.sleep(0.005)
    block = task.block
    for gate, waitFor in (("ceasing", "prepare"), ("preShutdown", "ceasing"), ("shutdown", "ceasingAfterPreShutdown")):
        seen = block.alive
        while (block.name != waitFor or block.alive < seen + 2) and time.monotonic() < deadline:
            time.sleep(0.005)
        block.gates.add(gate)
    while block.name != "ending" and time.monotonic() < deadline:
        time.sleep(0.005)
    block._isCsdsShutdownGateOpened = True
    done.set()


def test_fatal_error_at_the_end_enters_cease_mode_and_passes_the_gates_in_order(reported, codes):
    rbl, task = runnable(hooks(*SETUP_RUN_TEARDOWN), lcDynamicTLB=Dynamic(), lcFailure=True)
    done = threading.Event()
    coordinator = threading.Thread(target=open_gates_in_turn, args=(task, done))
    coordinator.start()
    reported()
    rbl._Run(None)
    coordinator.join(WAIT_S)
    assert done.is_set()
    block = task.block
    assert [name for name, _ in block.hops] == ["prepare", "enter", "ceasing", "ceasingAfterPreShutdown", "ending"]
    assert block.hops[-1] == ("ending", True) and block.name == "deceased"
    assert block.alive >= 6 and reported() == []
    # The run loop's teardown ran; the ceasing phase's teardown gets Stop from the executor.
    assert rbl.log.count("TearDownExecutable") == 1


def test_ending_with_shutdown_not_running_hops_at_once():
    rbl, task = runnable(hooks("RunExecutable"), lcDynamicTLB=Dynamic(csds=True, csdsRunning=False))
    rbl._Run(None)
    block = task.block
    assert block.hops[-1] == ("ending", True) and block.name == "deceased"
    # One life sign in prepare ceasing, one per ceasing cycle, none in ending.
    assert block.alive >= 1 and block.updates >= 1


class ScriptedState:
    """A cease state whose predicate answers change from read to read."""

    def __init__(self, answers):
        self.answers = answers

    def __getattr__(self, name):
        if name not in self.answers:
            return False
        seq = self.answers[name]
        return seq.pop(0) if len(seq) > 1 else seq[0]


@pytest.mark.parametrize("answers,code", [
    pytest.param({"_isPrepareCeasing": [True, False], "_isDeceased": [True]}, EC.VFE_00132, id="prepare-in-wrong-state"),
    pytest.param({"_isEnterCeasing": [True, False], "_isDeceased": [True]}, EC.VFE_00133, id="ceasing-in-wrong-state"),
    pytest.param({"_isEndingCease": [True, False], "_isDeceased": [False, True]}, EC.VFE_00134, id="ending-in-wrong-state"),
    pytest.param({"_isDeceased": [False]}, EC.VFE_00131, id="not-deceased-at-the-end"),
])
def test_cease_phase_entered_in_the_wrong_state_reports(reported, codes, answers, code):
    rbl, task = runnable(hooks("RunExecutable"), lcDynamicTLB=Dynamic(csds=True, csdsRunning=False))
    task.block = Block(False, csdsRunning=False)
    state = ScriptedState(dict(answers, _isNone=[False]))
    task.__class__ = type("Scripted", (RunTask,), {"ceaseTLBState": property(lambda self: state, lambda self, v: None)})
    reported()
    rbl._Run(None)
    assert codes(code)[0] in reported()


# ---- Cease mode with the real blocks and the shutdown coordinator

class RealBlockTask(RunTask):
    """A driving task whose life-sign blocks are real: the dynamic block that a task
    registered with the monitor got, and the cease block made from it."""

    ceaseTLBState = property(lambda self: self.block.ceaseState if self.block is not None else Cease.eNone,
                             lambda self, value: None)

    def CreateLcCeaseTLB(self, md_, bEnding_):
        if self.block is None:
            self.block = self.lcDynamicTLB._CreateCeaseTLB(md_, bEnding_)
        return self.block


def real_runnable(names, **state):
    owner, dyn = registered_block()
    rbl, task = runnable(hooks(*names), taskClass=RealBlockTask, lcDynamicTLB=dyn, owner=owner, **state)
    return rbl, task


MF = _LcMonitorImpl._ELcMonStateFlag


@pytest.mark.parametrize("failureState,teardowns", [
    pytest.param(False, 1, id="teardown-at-the-pre-shutdown-gate"),
    pytest.param(True, 0, id="teardown-skipped-on-lifecycle-failure"),
])
def test_coordinator_takes_the_runnable_through_its_cease_mode(monitor, reported, failureState, teardowns):
    rbl, task = real_runnable(("RunExecutable", "TearDownExecutable"))
    rbl.lcFailureState = failureState
    monitor._EnableCoordinatedShutdown()
    guard = Guard(monitor)
    guard.start()
    reported()
    rbl._Run(None)
    assert guard.finish()
    assert task.block._isDeceased and task.block.ceaseAliveCounter > 0
    assert rbl.log.count("TearDownExecutable") == teardowns and RP.eExecuteTeardownDone not in progress(rbl)
    assert monitor._isCsdsPreShutdownGateOpened and monitor._isCsdsShutdownGateOpened
    assert reported() == []


def test_stopped_shutdown_lets_the_cease_phases_pass_at_once(monitor, reported):
    rbl, task = real_runnable(("RunExecutable", "TearDownExecutable"))
    monitor._EnableCoordinatedShutdown()
    monitor._StopCoordinatedShutdown()
    reported()
    rbl._Run(None)
    # The run loop leaves the teardown to the cease mode, which meets no pre-shutdown
    # gate: the teardown is left out; the block still ends deceased.
    assert RP.eExecuteTeardownDone not in progress(rbl)
    assert task.block._isDeceased and rbl.log.count("TearDownExecutable") == 0
    assert reported() == []


def test_aborting_task_ends_its_cease_mode_at_once(monitor, reported):
    rbl, task = real_runnable(("RunExecutable",), lcFailure=True)
    rbl.answers["RunExecutable"] = XC.eAbortOrFailed
    monitor._EnableCoordinatedShutdown()
    reported()
    start = time.monotonic()
    rbl._Run(None)
    assert time.monotonic() - start < WAIT_S
    assert task.block._hpDivAA and task.block._isDeceased and reported() == []


HUB_HOOKS = ("RunExecutable", "PrepareCeasing", "RunCeaseIteration", "ProcFwcErrorHandlerCallback")


def test_main_runnable_enters_cease_mode_whenever_its_block_has_a_monitor(monitor, reported):
    owner, dyn = registered_block()
    rbl, task = runnable(hooks(*HUB_HOOKS), taskClass=RealBlockTask, lcDynamicTLB=dyn, owner=owner,
                         rblKwargs={"rblType_": taskkit._ERblType.eFwHubRbl})
    reported()
    rbl._Run(None)
    # Without a coordinated shutdown the phases pass at once; the guide's hook is left to
    # the main runner, which does not manage the gates here.
    assert task.block is not None and task.block._isDeceased
    assert "PrepareCeasing" not in rbl.log and reported() == []


def test_main_runnable_without_a_cease_block_reports(reported, codes):
    rbl, task = runnable(hooks(*HUB_HOOKS), lcDynamicTLB=Dynamic(monitor=None),
                         rblKwargs={"rblType_": taskkit._ERblType.eFwHubRbl})
    reported()
    rbl._Run(None)
    assert task.block is None and reported() == codes(EC.VFE_00131)


class RunningDispatcher:
    """A running dispatcher that records the filter requests it is asked and answers
    each with `answer`."""
    isRunning = True

    def __init__(self, answer):
        self.answer, self.requests = answer, []

    def _RegisterAgentDispatchFilter(self, routeFilter_, rbl_, callback_=None):
        self.requests.append(("register", rbl_))
        return self.answer

    def _DeregisterAgentDispatchFilter(self, routeFilter_, rbl_, callback_=None):
        self.requests.append(("deregister", rbl_))
        return self.answer


@pytest.fixture
def published(monkeypatch):
    """A running dispatcher double published as the runnables' dispatcher, in place of
    any dispatcher made earlier in the process."""
    disp = RunningDispatcher(answer=True)
    monkeypatch.setattr(_AbsRunnable, "_AbsRunnable__FwDispRbl", disp)
    return disp


def queued_runnable():
    return runnable(hooks("SetUpExecutable", "ProcessExternalMsg"), xq=_FwFifo.CreateInstanceBlockingOnSize(8))


def test_refused_default_filter_ends_the_task_before_set_up(published, reported, codes):
    published.answer = False
    rbl, task = queued_runnable()
    sem = CountingSem()
    reported()
    rbl._Run(sem)
    assert published.requests == [("register", rbl), ("deregister", rbl)]  # the stop withdraws it
    assert sem.gives == 1 and "SetUpExecutable" not in rbl.log and progress(rbl) == []
    assert reported()[0] == codes(EC.FE_00037)[0] and task.calls[0] is ST.eProcessingStopped


@pytest.mark.parametrize("ask,expected", [
    pytest.param(lambda rbl: rbl._AbsRunnable__ForwardDispatchFilterRequest(
        DF._CreateDefaultDispatchFilter(receiverID_=Emblem.dtaskUID)), "register", id="forwarded-filter"),
    pytest.param(lambda rbl: rbl._SetTaskPhase(ST.eProcessingStopped), "deregister", id="withdrawn-at-stop"),
])
def test_filter_requests_reach_the_dispatcher_the_class_publishes(published, ask, expected):
    rbl, task = queued_runnable()
    ask(rbl)
    assert published.requests == [(expected, rbl)]


def test_a_replaced_publication_is_the_one_the_next_request_reaches(monkeypatch):
    first, second = RunningDispatcher(answer=True), RunningDispatcher(answer=True)
    rbl, task = queued_runnable()
    for disp in (first, second, first):
        monkeypatch.setattr(_AbsRunnable, "_AbsRunnable__FwDispRbl", disp)
        rbl._AbsRunnable__ForwardDispatchFilterRequest(DF._CreateDefaultDispatchFilter(receiverID_=Emblem.dtaskUID))
    assert first.requests == [("register", rbl)] * 2 and second.requests == [("register", rbl)]
