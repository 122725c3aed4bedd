"""A runnable's result evaluation (__EvalXR), the clearing of its task's user error, its
queue processors and the queue processing on request (_TriggerQueueProc). The driving
task is a double whose state follows the states the runnable sets; the hooks record what
they are handed and answer from a table."""
import threading
import time

import pytest

from velmorrte._zoln._rfw.fwssys.assys.fwsscommon import _FwSSCommon
from velmorrte._zoln._rfw.fwssys.fwcore.base.fwinvocable import _FwInvocable
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.absrunner import _AbsRunnable
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk import taskkit
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskphase import _TaskPhase
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskxsheet import _TaskXSheet
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcconsts import _ELcOperationModeID as O
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcrunflags import _HCLZ
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EExecutionCmdID as XC
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as EC
from velmorrte._zoln._rfw.fwssys.fwmsg.disp.fwfifo import _FwFifo
from velmorrte._zolng._rfwg.gbindaa import _GImpDpy

from rblpeers import Ceasing, Dispatcher, Error, Msg, Profile, Task, bound, dispatcher, warnings
from test_absrunner_fields import CountedConn
from test_lcdelegateclient import Delegate

ST, CTX, RT, XP = _TaskPhase._EState, taskkit._ETaskApiContextID, taskkit._ERblApiFuncTag, taskkit._ETaskXPhaseID
Item = _AbsRunnable._ARBackLogItem
ABORTED = (ST.eRunProgressAborted, ST.ePreRunAborted, ST.eSetupAborted, ST.eProcessingAborted, ST.eTeardownAborted)
RUNNING = {"isRunning": True, "isStarted": True}
# Bound of "at once" for a wait that a push ends, far below the poll period it replaces.
AT_ONCE = 1.0
LONG_POLL_MS = 5000


class StatefulTask(Task):
    """A task whose state follows the phases set on it, as the task state machine would."""

    def _CheckSetTaskPhase(self, newState_, bSetOnly_=False):
        self.calls.append(newState_)
        self.isRunning = self.isPendingStopRequest = self.isPendingCancelRequest = False
        self.isAborting = self.isAborting or newState_ in ABORTED
        self.isCanceling = newState_ is ST.eProcessingCanceled
        self.isStopping = not self.isAborting
        return newState_


class Hooked(_AbsRunnable):
    """Hooks that record the unique numbers handed to them and answer from `answers`
    (True when a number is not listed); the mode check and the error handler answer
    from `mode` and `errors`."""

    def __init__(self, *args, **kwargs):
        self.seen, self.kinds, self.answers, self.mode, self.errors = [], [], {}, XC.eContinueOrOK, XC.eContinueOrOK
        self.modeChecks = self.errorCalls = 0
        super().__init__(*args, **kwargs)

    def _Answer(self, msg_, callback_):
        self.seen.append((msg_.uniqueID, callback_))
        self.kinds.append(type(msg_).__name__)
        return self.answers.get(msg_.uniqueID, True)

    def _HMPKMU(self):
        self.modeChecks += 1
        return self.mode

    def _ProcErrors(self, bCheckForFEOnly_=False):
        self.errorCalls += 1
        return self.errors


class Run(Hooked):
    def _RunExecutable(self, *args, **kwargs):
        self.seen.append("run")
        return self.answers.get("run", True)


class ExtMsg(Hooked):
    def _RunExecutable(self, *args, **kwargs):
        return True

    def _ProcessExternalMsg(self, msg_, callback_):
        return self._Answer(msg_, callback_)


class Driven(Hooked):
    def _ProcessExternalMsg(self, msg_, callback_):
        return self._Answer(msg_, callback_)


class DrivenWithInternal(Driven):
    def _ProcessInternalMsg(self, msg_, callback_):
        self.seen.append(("internal", msg_.uniqueID))
        return True


class IntMsg(Hooked):
    def _RunExecutable(self, *args, **kwargs):
        return True

    def _ProcessInternalMsg(self, msg_, callback_):
        answer = self._Answer(msg_, callback_)
        if msg_.uniqueID in self.resend:
            self.resend.discard(msg_.uniqueID)
            self._SendMessage(Msg(msg_.uniqueID + 100, channel="intra"))
        return answer

    resend = set()


class IntQueue(Hooked):
    def _RunExecutable(self, *args, **kwargs):
        return True

    def _ProcessInternalQueue(self, *args, **kwargs):
        self.seen.append("queue")
        return True


class IntMsgAndExt(IntMsg):
    def _ProcessExternalMsg(self, msg_, callback_):
        return self._Answer(msg_, callback_)


def runnable(cls, iq=None, xq=None, card=None, **state):
    kwargs = {"txCard_": card} if card is not None else {}
    return bound(cls, Profile(iq=iq, xq=xq), taskClass=StatefulTask, rblKwargs=kwargs, **dict(RUNNING, **state))


def eval_xr(rbl, **kwargs):
    return rbl._AbsRunnable__EvalXR(**kwargs)


def executor(rbl, tag=RT.eRFTRunExecutable):
    return rbl._AbsRunnable__xtors._GetApiExecutor(tag)


# ---- __EvalXR

# (task state, the evaluation's arguments (given the runnable), mode answer, error-handler answer,
#  result, states set, hook calls, mode checks, error-handler calls, codes reported)
EVALUATIONS = [
    pytest.param({}, lambda r: {}, XC.eContinueOrOK, XC.eContinueOrOK, XC.eAbortOrFailed, [ST.eProcessingAborted], 0, 0, 0, [],
                 id="nothing-given-aborts"),
    pytest.param({}, lambda r: {"xres_": True}, XC.eContinueOrOK, XC.eContinueOrOK, XC.eContinueOrOK, [], 0, 0, 1, [],
                 id="true-asks-the-error-handler"),
    pytest.param({}, lambda r: {"xres_": True, "bSkipErrProc_": True}, XC.eContinueOrOK, XC.eStopOrNOK, XC.eContinueOrOK, [], 0,
                 0, 0, [], id="true-skipping-the-error-handler"),
    pytest.param({}, lambda r: {"xres_": True}, XC.eContinueOrOK, XC.eStopOrNOK, XC.eStopOrNOK, [ST.eProcessingStopped], 0, 0, 1,
                 [], id="error-handler-stops"),
    pytest.param({}, lambda r: {"xres_": True}, XC.eContinueOrOK, None, XC.eAbortOrFailed, [ST.eProcessingAborted], 0, 0, 1, [],
                 id="error-handler-answers-none"),
    pytest.param({}, lambda r: {"xres_": True}, XC.eContinueOrOK, False, XC.eStopOrNOK, [ST.eProcessingStopped], 0, 0, 1, [],
                 id="error-handler-answers-false"),
    pytest.param({}, lambda r: {"xres_": False}, XC.eContinueOrOK, XC.eContinueOrOK, XC.eStopOrNOK, [ST.eProcessingStopped], 0,
                 0, 0, [], id="false-stops"),
    pytest.param({"isRunning": False, "isPendingCancelRequest": True, "isCanceling": True}, lambda r: {"xres_": False},
                 XC.eContinueOrOK, XC.eContinueOrOK, XC.eCancelOrNOK, [ST.eProcessingCanceled], 0, 0, 0, [],
                 id="false-while-canceling-cancels"),
    pytest.param({}, lambda r: {"xres_": XC.eAbortOrFailed, "abortState_": ST.eSetupAborted}, XC.eContinueOrOK,
                 XC.eContinueOrOK, XC.eAbortOrFailed, [ST.eSetupAborted], 0, 0, 0, [], id="abort-to-the-callers-state"),
    pytest.param({"isAborting": True}, lambda r: {"xres_": XC.eAbortOrFailed}, XC.eContinueOrOK, XC.eContinueOrOK,
                 XC.eAbortOrFailed, [], 0, 0, 0, [], id="abort-while-aborting-sets-nothing"),
    pytest.param({"isRunning": False}, lambda r: {"xres_": XC.eStopOrNOK}, XC.eContinueOrOK, XC.eContinueOrOK, XC.eStopOrNOK,
                 [], 0, 0, 0, [], id="stop-of-a-stopped-task-sets-nothing"),
    pytest.param({"isRunning": False, "isPendingStopRequest": True}, lambda r: {"xres_": XC.eCancelOrNOK}, XC.eContinueOrOK,
                 XC.eContinueOrOK, XC.eCancelOrNOK, [ST.eProcessingCanceled], 0, 0, 0, [], id="cancel-with-stop-pending"),
    pytest.param({}, lambda r: {"xres_": 3}, XC.eContinueOrOK, XC.eContinueOrOK, XC.eAbortOrFailed, [], 0, 0, 0, [EC.VFE_00973],
                 id="integer-result-refused"),
    pytest.param({}, lambda r: {"executor_": object()}, XC.eContinueOrOK, XC.eContinueOrOK, XC.eAbortOrFailed, [], 0, 0, 0,
                 [EC.VFE_00972], id="executor-of-another-kind-refused"),
    pytest.param({}, lambda r: {"executor_": executor(r), "xres_": "x"}, XC.eContinueOrOK, XC.eContinueOrOK, XC.eAbortOrFailed,
                 [], 0, 0, 0, [EC.VFE_00973], id="bad-result-beside-an-executor-refused"),
    pytest.param({}, lambda r: {"executor_": executor(r), "bCheckBefore_": True}, XC.eStopOrNOK, XC.eContinueOrOK,
                 XC.eStopOrNOK, [ST.eProcessingStopped], 0, 1, 0, [], id="mode-change-before-skips-the-hook"),
    pytest.param({}, lambda r: {"executor_": executor(r), "bCheckBefore_": False}, XC.eContinueOrOK, XC.eContinueOrOK,
                 XC.eContinueOrOK, [], 1, 1, 1, [], id="continue-checks-the-mode-after"),
    pytest.param({}, lambda r: {"executor_": executor(r), "bCheckBefore_": None}, XC.eContinueOrOK, XC.eContinueOrOK,
                 XC.eContinueOrOK, [], 1, 0, 1, [], id="no-mode-check"),
    pytest.param({"isPendingCancelRequest": True, "isCanceling": True}, lambda r: (r.answers.update(run=False), {
        "executor_": executor(r), "bCheckBefore_": False})[1], XC.eContinueOrOK, XC.eContinueOrOK, XC.eStopOrNOK,
                 [ST.eProcessingStopped], 1, 0, 0, [], id="hook-stop-stays-stop-while-canceling"),
    pytest.param({"ceaseTLBState": Ceasing(none=False)}, lambda r: {"xres_": True}, XC.eContinueOrOK, XC.eStopOrNOK,
                 XC.eContinueOrOK, [], 0, 0, 0, [], id="no-error-handler-in-cease-mode"),
]


@pytest.mark.parametrize("state,args,mode,errors,result,states,hooks,modeChecks,errorCalls,codes_", EVALUATIONS)
def test_eval_xr(reported, codes, state, args, mode, errors, result, states, hooks, modeChecks, errorCalls, codes_):
    rbl, task = runnable(Run, **state)
    rbl.mode, rbl.errors = mode, errors
    kwargs = args(rbl)
    reported()
    assert eval_xr(rbl, **kwargs) is result
    assert reported() == codes(*codes_)
    assert task.calls == states
    assert (rbl.seen.count("run"), rbl.modeChecks, rbl.errorCalls) == (hooks, modeChecks, errorCalls)


def test_eval_xr_refusal_clears_the_recorded_command():
    rbl, task = runnable(Run)
    rbl.answers["run"] = XC.eAbortOrFailed
    executor(rbl)._Execute()
    assert rbl._hpKA
    eval_xr(rbl, xres_=1.5)
    assert not rbl._hpKA


def test_eval_xr_of_a_cleaned_up_executor_aborts():
    rbl, task = runnable(Run)
    xtor = executor(rbl)
    xtor.CleanUp()
    assert eval_xr(rbl, executor_=xtor) is XC.eAbortOrFailed and task.calls == [ST.eProcessingAborted]


# ---- __ClearCurUserError

class TaskError(Error):
    def __init__(self, free=False, user=True):
        self.isErrorFree, self.isUserError, self.cleared = free, user, 0

    def ClearError(self):
        self.cleared += 1
        return True


CLEARINGS = [
    pytest.param(None, {}, True, 0, [], [], id="no-task"),
    pytest.param(TaskError(free=True), {}, True, 0, [], [], id="error-free"),
    pytest.param(TaskError(), {}, True, 1, [], [], id="user-error-cleared"),
    pytest.param(TaskError(user=False), {}, False, 0, [ST.eProcessingAborted], [EC.VFE_00987], id="framework-error-aborts"),
    pytest.param(TaskError(user=False), {"isAborting": True}, False, 0, [], [], id="framework-error-while-aborting"),
    pytest.param(TaskError(user=False), {"isFailed": True}, False, 0, [], [], id="framework-error-after-failure"),
]


@pytest.mark.parametrize("error,state,result,cleared,states,codes_", CLEARINGS)
def test_clear_cur_user_error(reported, codes, error, state, result, cleared, states, codes_):
    if error is None:
        rbl, task = Run(), None
    else:
        rbl, task = runnable(Run, taskError=error, **state)
    reported()
    assert rbl._AbsRunnable__ClearCurUserError() is result
    assert reported() == codes(*codes_)
    assert (error.cleared if error else 0, task.calls if task else []) == (cleared, states)


# ---- The external queue: combined and message-driven

def fill(xq, *uids, cb=None):
    for uid in uids:
        assert xq.PushNowait(Item(False, uid, b"dump", callback_=cb))


def external(cls=ExtMsg, size=16, blocking=True, **state):
    xq = (_FwFifo.CreateInstanceBlockingOnSize if blocking else _FwFifo.CreateInstance)(size)
    rbl, task = runnable(cls, xq=xq, **state)
    return rbl, task, xq


def queued(xq):
    return [xq.PopNowait()._msgUID for _ in range(xq.qsize)]


def combined(rbl):
    return rbl._AbsRunnable__ExecuteAutoManagedExtQueue(bCombinedManaged_=True)


def test_combined_with_an_empty_queue_does_nothing(dispatcher):
    rbl, task, xq = external(taskApiContext=CTX.eRun, taskError=TaskError())
    assert combined(rbl) is XC.eContinueOrOK
    assert rbl.seen == [] and task.taskError.cleared == 0 and task.taskApiContext is CTX.eRun


def test_combined_batch_in_order_of_magnitude_with_callbacks(dispatcher):
    rbl, task, xq = external(taskApiContext=CTX.eRun)
    cb = _FwInvocable(len)
    fill(xq, 7, 5, 6, -4, 3, cb=cb)
    assert combined(rbl) is XC.eContinueOrOK
    assert rbl.seen == [(3, cb), (-4, cb), (5, cb), (6, cb), (7, cb)]
    assert task.taskApiContext is CTX.eRun and xq.qsize == 0
    assert sorted(uid for op, uid in dispatcher.log) == [-4, 3, 5, 6, 7]  # every message released


def test_early_stop_puts_the_untouched_entries_back_in_order(dispatcher):
    rbl, task, xq = external()
    rbl.answers[1] = False
    fill(xq, 3, 1, 2)
    assert combined(rbl) is XC.eStopOrNOK
    assert rbl.seen == [(1, None)] and task.calls == [ST.eProcessingStopped]
    assert dispatcher.log == [("cleanup", 1)] and queued(xq) == [2, 3]


def test_an_entry_that_cannot_be_rebuilt_is_skipped_and_released(dispatcher):
    rbl, task, xq = external()
    dispatcher.broken = {2}
    fill(xq, 1, 2, 3)
    assert combined(rbl) is XC.eContinueOrOK
    assert [uid for uid, cb in rbl.seen] == [1, 3] and xq.qsize == 0
    assert sorted(dispatcher.log) == [("cleanup", 1), ("cleanup", 3)]


def test_nothing_is_taken_while_the_state_ends_processing(dispatcher):
    rbl, task, xq = external(isRunning=False, isStopping=True)
    fill(xq, 1, 2)
    assert combined(rbl) is XC.eStopOrNOK
    assert rbl.seen == [] and queued(xq) == [1, 2]


class KeptChecks(_AbsRunnable):
    """Keeps the runtime's mode check and error handler: a batch runs them on the
    runnable's C++ object after each hook."""

    def __init__(self, *args, **kwargs):
        self.seen, self.modes = [], []
        super().__init__(*args, **kwargs)

    def _RunExecutable(self, *args, **kwargs):
        return True

    def _ProcessExternalMsg(self, msg_, callback_):
        self.seen.append(msg_.uniqueID)
        return True


class WatchingKept(KeptChecks):
    def _PcIsMonitoringLcModeChange(self):
        return True

    def _HMPKME(self, nm_):
        self.modes.append(nm_)
        return XC.eStopOrNOK


class AbortingKept(KeptChecks):
    @property
    def _isAborting(self):
        return True


class OverridesInItsHook(KeptChecks):
    """Gives its class an error handler of its own from the hook of message 1: the checks
    after that very hook ask it."""

    def _ProcessExternalMsg(self, msg_, callback_):
        type(self)._ProcErrors = lambda self_: XC.eStopOrNOK
        return super()._ProcessExternalMsg(msg_, callback_)


# (class, result, hooked messages, modes reacted to, task states, codes)
KEPT_CHECKS = [
    pytest.param(KeptChecks, XC.eContinueOrOK, [1, 2], [], [], [], id="plain-continues"),
    pytest.param(WatchingKept, XC.eStopOrNOK, [1], [O.eLcPreShutdown], [ST.eProcessingStopped], [], id="watch-override"),
    pytest.param(AbortingKept, XC.eAbortOrFailed, [1], [], [ST.eProcessingAborted], [EC.VFE_00488], id="aborting-override"),
    pytest.param(OverridesInItsHook, XC.eStopOrNOK, [1], [], [ST.eProcessingStopped], [], id="override-made-by-the-hook"),
]


@pytest.mark.parametrize("cls,result,seen,modes,states,codes_", KEPT_CHECKS)
def test_checks_after_the_hook_ask_the_overrides_of_a_kept_class(dispatcher, reported, codes, cls, result, seen, modes, states,
                                                                  codes_):
    rbl, task, xq = external(cls)
    delegate = Delegate(mode=O.eLcNormal)
    rbl._PcSetLcDelegate(delegate)
    delegate.mode = O.eLcPreShutdown
    fill(xq, 1, 2)
    reported()
    assert combined(rbl) is result
    assert rbl.seen == seen and rbl.modes == modes and task.calls == states
    assert reported()[:len(codes_)] == codes(*codes_)
    assert queued(xq) == [uid for uid in (1, 2) if uid not in seen]  # what no hook reached goes back


def test_user_error_cleared_before_each_message(dispatcher):
    rbl, task, xq = external(taskError=TaskError())
    fill(xq, 1, 2)
    combined(rbl)
    assert task.taskError.cleared == 2 and task.xrNumber == 0


def test_message_driven_refuses_a_queue_that_does_not_block(dispatcher, reported, codes):
    rbl, task, xq = external(Driven, blocking=False)
    reported()
    assert rbl._AbsRunnable__ExecuteAutoManagedExtQueue() is XC.eAbortOrFailed
    assert reported() == codes(EC.VFE_00940)


def test_message_driven_counts_runs_and_ends_with_the_state(dispatcher):
    rbl, task, xq = external(Driven, taskApiContext=CTX.eRun)
    rbl.answers[3] = False
    fill(xq, 1, 2, 3)
    assert rbl._AbsRunnable__ExecuteAutoManagedExtQueue() is XC.eStopOrNOK
    assert [uid for uid, cb in rbl.seen] == [1, 2, 3] and task.xrNumber == 3 and task.taskApiContext is CTX.eRun


class Swapping(Driven):
    """Puts `swap(task)` in its driving task's field from the hook of message 1."""

    def _ProcessExternalMsg(self, msg_, callback_):
        if msg_.uniqueID == 1:
            self._AbsRunnable__ft = self.swap(self._AbsRunnable__ft)
        return super()._ProcessExternalMsg(msg_, callback_)


# (what the hook of message 1 leaves in the field, the result, messages hooked, runs counted
# on the task left there)
SWAPS_IN_A_RUN_PHASE = [
    pytest.param(lambda t: t, XC.eStopOrNOK, [1, 2, 3], 3, id="the-same-task"),
    pytest.param(lambda t: StatefulTask(t._daprofile, **RUNNING), XC.eStopOrNOK, [1, 2, 3], 2, id="another-running-task"),
    pytest.param(lambda t: StatefulTask(t._daprofile, isStopping=True), XC.eStopOrNOK, [1], 1, id="a-stopped-task"),
    pytest.param(lambda t: None, XC.eStopOrNOK, [1], None, id="no-task"),
]


@pytest.mark.parametrize("swap, result, seen, runs", SWAPS_IN_A_RUN_PHASE)
def test_message_driven_maps_the_task_the_field_holds_now(dispatcher, swap, result, seen, runs):
    rbl, task, xq = external(Swapping)
    rbl.swap = swap
    rbl.answers[3] = False
    fill(xq, 1, 2, 3)
    assert rbl._AbsRunnable__ExecuteAutoManagedExtQueue() is result
    assert [uid for uid, cb in rbl.seen] == seen
    now = rbl._AbsRunnable__ft
    assert (now.xrNumber if now is not None else None) == runs


class ContextSeeing(Swapping):
    """Notes the context of the task in its field at each message's hook; the hook of
    message 1 queues message 2, which a later step takes."""

    def _ProcessExternalMsg(self, msg_, callback_):
        self.contexts.append(self._AbsRunnable__ft.taskApiContext)
        if msg_.uniqueID == 1:
            fill(self.xq, 2)
        return super()._ProcessExternalMsg(msg_, callback_)


def test_message_driven_sets_its_context_on_the_task_the_field_holds_now(dispatcher):
    rbl, task, xq = external(ContextSeeing, taskApiContext=CTX.eRun)
    other = StatefulTask(task._daprofile, taskApiContext=CTX.eSetup, **RUNNING)
    rbl.swap, rbl.contexts, rbl.xq = (lambda t: other), [], xq
    rbl.answers[2] = False
    fill(xq, 1)
    assert rbl._AbsRunnable__ExecuteAutoManagedExtQueue() is XC.eStopOrNOK
    assert rbl.contexts == [CTX.eProcExtQueue] * 2
    assert task.taskApiContext is CTX.eRun and other.taskApiContext is CTX.eSetup  # each given its own back


class ConnSwapping(Driven):
    """Puts `conn` in its connection's field from the hook of message 1."""

    def _ProcessExternalMsg(self, msg_, callback_):
        if msg_.uniqueID == 1:
            self._AbsRunnable__utc = self.conn
        return super()._ProcessExternalMsg(msg_, callback_)


def test_message_driven_counts_runs_on_the_connection_the_field_holds_now(dispatcher):
    rbl, task, xq = external(ConnSwapping)
    rbl.conn = CountedConn()
    rbl.answers[3] = False
    fill(xq, 1, 2, 3)
    assert rbl._AbsRunnable__ExecuteAutoManagedExtQueue() is XC.eStopOrNOK
    assert rbl.conn.runs == 2 and task.xrNumber == 3


class CountingDriven(Driven):
    def _IncEuRNumber(self):
        self.runs = getattr(self, "runs", 0) + 1  # the task's own number is left alone


def test_message_driven_counts_runs_through_an_override(dispatcher):
    rbl, task, xq = external(CountingDriven, taskApiContext=CTX.eRun)
    rbl.answers[2] = False
    fill(xq, 1, 2)
    assert rbl._AbsRunnable__ExecuteAutoManagedExtQueue() is XC.eStopOrNOK
    assert rbl.runs == 2 and task.xrNumber == 0


def test_message_driven_processes_internal_messages_before_each_external_one(dispatcher):
    iq = _FwFifo.CreateInstance(8)
    xq = _FwFifo.CreateInstanceBlockingOnSize(8)
    rbl, task = runnable(DrivenWithInternal, iq=iq, xq=xq)
    assert iq.PushNowait(Msg(50, channel="intra"))
    rbl.answers[2] = False
    fill(xq, 1, 2)
    assert rbl._AbsRunnable__ExecuteAutoManagedExtQueue() is XC.eStopOrNOK
    assert rbl.seen == [("internal", 50), (1, None), (2, None)]


def processing_time(rbl, act):
    """Seconds the message-driven processing of rbl takes to end with Stop while another
    thread calls act once the processing is parked in its wait."""
    barrier = threading.Barrier(2, timeout=AT_ONCE * 10)

    def actor():
        barrier.wait()
        time.sleep(0.05)  # the processor is parked in its wait by now
        act()

    thread = threading.Thread(target=actor)
    thread.start()
    barrier.wait()
    t0 = time.perf_counter()
    assert rbl._AbsRunnable__ExecuteAutoManagedExtQueue() is XC.eStopOrNOK
    took = time.perf_counter() - t0
    thread.join(AT_ONCE * 10)
    return took


def test_message_driven_wait_ends_at_once_with_a_push(dispatcher):
    card = _TaskXSheet(runPhaseFreqMS_=LONG_POLL_MS)
    rbl, task, xq = external(Driven, card=card)
    rbl.answers[1] = False
    assert processing_time(rbl, lambda: fill(xq, 1)) < AT_ONCE and rbl.seen == [(1, None)]


@pytest.fixture
def shutdown_under_way():
    """A fresh run state with its coordinated shutdown marked; the one before is published again after."""
    before = _FwSSCommon._HMDivCF()
    rs = _HCLZ()
    _FwSSCommon._HMDivCG(rs)
    rs._HMLZBC(bCsdsEnabled_=True)
    yield rs
    _FwSSCommon._HMDivCG(before)


def test_message_driven_wait_past_a_shutdown_ends_at_once_with_the_tasks_stop(dispatcher, shutdown_under_way):
    """The queue answers nothing once a shutdown is marked: the wait then waits for the
    task's own stop, which wakes it, rather than pausing out its period."""
    card = _TaskXSheet(runPhaseFreqMS_=LONG_POLL_MS)
    rbl, task, xq = external(Driven, card=card)

    def stop():
        task.isRunning, task.isStopping = False, True
        rbl.Stop()

    assert processing_time(rbl, stop) < AT_ONCE and rbl.seen == []


# ---- The internal queue

def internal(cls=IntMsg, size=16, **state):
    iq = _FwFifo.CreateInstance(size)
    rbl, task = runnable(cls, iq=iq, **state)
    return rbl, task, iq


def auto_internal(rbl):
    return rbl._AbsRunnable__ExecuteAutoManagedIntQueue()


def test_empty_internal_queue_does_nothing():
    rbl, task, iq = internal(taskApiContext=CTX.eRun, taskError=TaskError())
    assert auto_internal(rbl) is XC.eContinueOrOK
    assert rbl.seen == [] and task.taskError.cleared == 0 and task.taskApiContext is CTX.eRun


def test_internal_messages_in_queue_order_each_released():
    rbl, task, iq = internal(taskApiContext=CTX.eRun)
    log = []
    for uid in (3, 1, 2):
        assert iq.PushNowait(Msg(uid, channel="intra", log=log))
    assert auto_internal(rbl) is XC.eContinueOrOK
    assert [uid for uid, cb in rbl.seen] == [3, 1, 2] and log == [("cleanup", 3), ("cleanup", 1), ("cleanup", 2)]
    assert task.taskApiContext is CTX.eRun


def test_internal_stop_puts_the_rest_back():
    rbl, task, iq = internal()
    msgs = [Msg(uid, channel="intra") for uid in (1, 2, 3)]
    for msg in msgs:
        assert iq.PushNowait(msg)
    rbl.answers[1] = False
    assert auto_internal(rbl) is XC.eStopOrNOK
    assert rbl.seen == [(1, None)] and task.calls == [ST.eProcessingStopped]
    assert [iq.PopNowait() for _ in range(iq.qsize)] == msgs[1:]


def test_internal_messages_stay_while_the_task_stops():
    rbl, task, iq = internal(isRunning=False, isStopping=True)
    for uid in (1, 2):
        assert iq.PushNowait(Msg(uid, channel="intra"))
    assert auto_internal(rbl) is XC.eStopOrNOK
    assert rbl.seen == [] and iq.qsize == 2


def test_a_message_sent_to_the_own_task_waits_for_the_next_call(dispatcher):
    rbl, task, iq = internal()
    rbl.resend = {1}
    assert iq.PushNowait(Msg(1, channel="intra"))
    auto_internal(rbl)
    assert [uid for uid, cb in rbl.seen] == [1] and iq.qsize == 1
    auto_internal(rbl)
    assert [uid for uid, cb in rbl.seen] == [1, 101]


def test_custom_managed_internal_queue_calls_its_hook_once_even_when_empty():
    rbl, task, iq = internal(IntQueue, taskApiContext=CTX.eRun)
    assert rbl._AbsRunnable__ExecuteCustomManagedIntQueue() is XC.eContinueOrOK
    assert rbl.seen == ["queue"] and task.taskApiContext is CTX.eRun


# ---- Queue processing on request

def trigger(rbl, ext=True):
    return rbl._TriggerQueueProc(ext)


def test_trigger_hands_each_message_in_order_and_restores_context_and_phase(dispatcher):
    rbl, task, xq = external(taskApiContext=CTX.eRun, taskXPhase=XP.eXTaskRun)
    fill(xq, 4, 2, 3, 1)
    assert trigger(rbl) == 4
    assert [uid for uid, cb in rbl.seen] == [1, 2, 3, 4]
    assert task.taskApiContext is CTX.eRun and task.taskXPhase is XP.eXTaskRun and task.xrNumber == 0


# (task state, messaging off, result, warning text id fragment)
TRIGGERS = [
    pytest.param({"taskApiContext": CTX.eRun}, False, 0, None, id="empty-queue"),
    pytest.param({"taskApiContext": CTX.eProcExtQueue}, False, 0, "while a queue", id="inside-a-queue-processing"),
    pytest.param({"taskApiContext": CTX.eDontCare}, False, 0, "outside", id="outside-the-tasks-phases"),
    pytest.param({"isRunning": False, "isStopping": True, "taskApiContext": CTX.eTeardown}, False, 0, "tear-down",
                 id="stopping-in-teardown"),
    pytest.param({"isRunning": False, "taskApiContext": CTX.eRun}, False, -1, None, id="not-running"),
    pytest.param({"ceaseTLBState": Ceasing(none=False), "taskApiContext": CTX.eRun}, False, -1, None, id="cease-mode"),
    pytest.param({"taskApiContext": CTX.eRun}, True, -1, "", id="messaging-off"),
]


@pytest.mark.parametrize("state,messagingOff,result,warned", TRIGGERS)
def test_trigger_refusals(dispatcher, warnings, state, messagingOff, result, warned):
    rbl, task, xq = external(**state)
    warnings()
    _FwSSCommon._SetSubsysMsgDisabled(messagingOff)
    try:
        assert trigger(rbl) == result
    finally:
        _FwSSCommon._SetSubsysMsgDisabled(False)
    lines = warnings()
    assert len(lines) == (0 if warned is None else 1)
    assert warned is None or warned in lines[0]


def test_trigger_counts_the_messages_handed_over_and_keeps_the_rest(dispatcher):
    rbl, task, xq = external(taskApiContext=CTX.eRun)
    rbl.answers[2] = False
    fill(xq, 1, 2, 3, 4, 5)
    assert trigger(rbl) == 2
    assert task.calls == [ST.eProcessingStopped] and queued(xq) == [3, 4, 5]
    assert dispatcher.log == [("cleanup", 1), ("cleanup", 2)]


def test_trigger_does_not_count_what_cannot_be_rebuilt(dispatcher):
    rbl, task, xq = external(taskApiContext=CTX.eRun)
    dispatcher.broken = {2}
    fill(xq, 1, 2, 3)
    assert trigger(rbl) == 2 and xq.qsize == 0


def test_internal_trigger_without_external_queue_is_refused():
    rbl, task, iq = internal(taskApiContext=CTX.eRun)
    assert iq.PushNowait(Msg(1, channel="intra"))
    assert trigger(rbl, ext=False) == -1 and iq.qsize == 1


class IntQueueAndExt(IntQueue):
    def _ProcessExternalMsg(self, msg_, callback_):
        return True


@pytest.mark.parametrize("cls,result", [pytest.param(IntMsgAndExt, 2, id="auto-managed-counts-hook-calls"),
                                        pytest.param(IntQueueAndExt, -1, id="custom-managed-refused")])
def test_internal_trigger(dispatcher, cls, result):
    iq = _FwFifo.CreateInstance(8)
    xq = _FwFifo.CreateInstanceBlockingOnSize(8)
    rbl, task = runnable(cls, iq=iq, xq=xq, taskApiContext=CTX.eRun)
    for uid in (1, 2):
        assert iq.PushNowait(Msg(uid, channel="intra"))
    assert trigger(rbl, ext=False) == result
    assert iq.qsize == (0 if result > 0 else 2) and task.taskApiContext is CTX.eRun


@pytest.fixture
def gate(monkeypatch):
    """The registry's view class of API messages, logging its detaches."""
    log = []

    class XMessage:
        def __init__(self, msg_):
            self.wrapped, self.uniqueID = msg_, msg_.uniqueID

        def _Detach(self):
            log.append(("detach", self.uniqueID))

    monkeypatch.setattr(_GImpDpy, "_CXMessage", XMessage)
    return log


def test_api_messages_reach_the_hook_wrapped_and_are_detached_after(dispatcher, gate):
    rbl, task, xq = external()
    assert xq.PushNowait(Item(True, 1, b"dump")) and xq.PushNowait(Item(False, 2, b"dump"))
    assert combined(rbl) is XC.eContinueOrOK
    assert rbl.kinds == ["XMessage", "Msg"] and gate == [("detach", 1)]


def test_internal_api_messages_are_wrapped_too(gate):
    rbl, task, iq = internal()
    assert iq.PushNowait(Msg(1, vmo=True, channel="intra"))
    assert auto_internal(rbl) is XC.eContinueOrOK
    assert rbl.kinds == ["XMessage"] and gate == [("detach", 1)]


def test_api_messages_reach_the_hook_as_they_are_before_the_registry_is_filled():
    rbl, task, iq = internal()
    assert iq.PushNowait(Msg(1, vmo=True, channel="intra"))
    assert auto_internal(rbl) is XC.eContinueOrOK
    assert rbl.kinds == ["Msg"]


def test_entries_a_cleaned_up_queue_refuses_back_are_released(dispatcher):
    rbl, task, xq = external()
    rbl.answers[1] = False
    items = [Item(False, uid, b"dump") for uid in (1, 2, 3)]
    for item in items:
        assert xq.PushNowait(item)
    original = rbl._Answer

    def answer_and_end_the_queue(msg_, callback_):
        xq.CleanUp()  # the queue goes while its batch is processed
        return original(msg_, callback_)

    rbl._Answer = answer_and_end_the_queue
    assert combined(rbl) is XC.eStopOrNOK
    assert [item._msgUID for item in items] == [None] * 3  # the two put back were refused and released
