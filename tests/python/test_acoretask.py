"""The abstract framework task as a Python subclass sees it: the phase predicates over
the task's phase object, the neutral answers of a cleaned-up task, hooks given by the
subclass and reached from the task, the API-context memory, the life-sign blocks and
the refusal of arguments the task cannot take."""
import threading

import pytest

from coretasks import S, Task
from lctasks import Conn, Delegate, startup_setup
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.ipcp.lockres import _Mutex
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.acoretask import _AbsCoreTask
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskkit import (
    _EFwApiBookmarkID as B, _ETaskApiContextID as Ctx, _ETaskSelfCheckResultID as Scr, _ETaskXPhaseID as XP)
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcconsts import _ELcCompID as C
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcdelegateclient import _LcDelegateClient
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcmn.lcwatchtlb import _ELcCeaseTLBState as Cease, _LcDynamicTLB
from velmorrte._zoln._rfw.fwssys.fwcore.logging.logdirector import _LogDirector
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EExecutionCmdID as X
from velmorrte._zoln._rfw.fwssys.fwerrh.logs.errorjournal import _FatalLog


PREDICATES = {
    "isStarted": set(range(1, 17)),
    "isPendingRun": {1},
    "isRunning": {2},
    "isDone": {3},
    "isCanceled": {4},
    "isFailed": {5},
    "isTerminated": {3, 4, 5},
    "isTerminating": set(range(6, 17)),
    "isPendingStopRequest": {6},
    "isPendingCancelRequest": {7},
    "isStopping": {6, 7, 8, 9},
    "isCanceling": {7, 8},
    "isAborting": set(range(10, 17)),
}


@pytest.mark.parametrize("state", list(S), ids=lambda s: s.name)
def test_phase_predicates_follow_the_phase_object(state):
    task = Task(state)
    assert {name: getattr(task, name) for name in PREDICATES} == {
        name: int(state) in true_for for name, true_for in PREDICATES.items()}
    assert task.dtaskPhaseID is state


def cleaned_up():
    task = Task(S.eRunning)
    task.CleanUp()
    return task


NEUTRAL = [pytest.param(name, False, id=name) for name in PREDICATES] + [
    pytest.param(name, answer, id=name) for name, answer in [
        ("isValid", False), ("isErrorFree", False), ("isErrorHandlingAvailable", False), ("isCurrentTask", False),
        ("isAutoStartEnclHThrdEnabled", False), ("isFwHub", False), ("isAutoEnclosed", False), ("isAlive", False),
        ("isInLcCeaseMode", False), ("dtaskUID", None), ("dtaskName", None), ("threadUID", None),
        ("threadNID", None), ("dtaskPhaseID", None), ("daprofile", None), ("sendOperator", None),
        ("taskEmblem", None), ("taskError", None), ("dHThrd", None), ("_tstMtx", None), ("_utConn", None),
        ("xrNumber", None), ("fwApiBookmarkID", None), ("lcDynamicTLB", None), ("lcCeaseTLB", None)]]


@pytest.mark.parametrize("query,answer", NEUTRAL)
def test_a_cleaned_up_task_answers_neutrally(query, answer):
    assert getattr(cleaned_up(), query) is answer


NEUTRAL_VALUES = [
    pytest.param(lambda t: t.taskXPhase, XP.eNA, id="taskXPhase"),
    pytest.param(lambda t: t.taskApiContext, Ctx.eDontCare, id="taskApiContext"),
    pytest.param(lambda t: t.ceaseTLBState, Cease.eNone, id="ceaseTLBState"),
    pytest.param(lambda t: t._ToString(), "Task", id="text-form"),
    pytest.param(str, "Task", id="str"),
    pytest.param(lambda t: t._SelfCheckTask(), Scr.eScrStop, id="own-self-check"),
    # A Boolean False would equal eScrNA, "not checked yet", and has no _isScrNOK.
    pytest.param(lambda t: t.SelfCheckTask(), Scr.eScrStop, id="self-check-is-a-stop"),
    pytest.param(lambda t: t._IncEuRNumber(), -1, id="run-number"),
    pytest.param(lambda t: t._SetGetTaskPhase(S.eRunning), S.eInitialized, id="plain-phase-change"),
    pytest.param(lambda t: t._CheckNotifyLcFailure(), False, id="failure-report"),
    pytest.param(lambda t: t.CreateLcTLB(), None, id="dynamic-block"),
]


@pytest.mark.parametrize("ask,answer", NEUTRAL_VALUES)
def test_a_cleaned_up_task_gives_neutral_results(ask, answer):
    assert ask(cleaned_up()) == answer


@pytest.mark.parametrize("operate", [
    pytest.param(lambda t: t.StartTask(), id="start"),
    pytest.param(lambda t: t.StopTask(True), id="stop"),
    pytest.param(lambda t: t.JoinTask(), id="join"),
])
def test_templates_of_an_invalid_task_refuse_without_asking_the_hook(operate):
    task = cleaned_up()
    assert operate(task) is False
    assert task.calls == []


def test_setters_of_an_invalid_task_store_nothing():
    task = cleaned_up()
    task._SetTaskXPhase(XP.eRblRun)
    task._SetTaskApiContext(Ctx.eRun)
    task._SetFwApiBookmark(B.eXTaskApiRequestStart)
    assert (task._tskXPhase, task._tskApiCtx, task._fwapiBM) == (None, None, None)


def test_a_cleaned_up_task_keeps_its_self_check_result():
    task = Task(S.eRunning)
    task._selfCheckResult = Scr.eScrAbort
    task.CleanUp()
    assert task._selfCheckResult is Scr.eScrAbort


def test_the_class_takes_its_bases_in_order_and_defines_its_members_in_order():
    from velmorrte._zoln._rfw.fwssys.assys.ifs.ifcoretask import _ICoreTask
    from velmorrte._zoln._rfw.fwssys.fwerrh.pcfaulthandler import _PcFaultHandler
    assert _AbsCoreTask.__bases__ == (_PcFaultHandler, _ICoreTask)
    members = list(vars(_AbsCoreTask))
    landmarks = ["__init__", "isAlive", "lcCeaseTLB", "CreateLcTLB", "_SetFwApiBookmark", "_PcSetLcDelegate",
                 "isAborting", "_utConn", "_GetTaskXPhase", "_ToString", "_IncEuRNumber", "_HandleXcp", "_tskState",
                 "_selfCheckResult", "_CleanUp"]
    assert [members.index(name) for name in landmarks] == sorted(members.index(name) for name in landmarks)


def test_a_new_task_holds_the_initial_values():
    task = _AbsCoreTask()
    assert [task._tskState, task._tskBadge, task._tskError, task._dHThrd, task._utConn, task._tstMtx,
            task._lcDynTLB, task._lcCeaseTLB] == [None] * 8
    assert (task._xrNum, task._selfCheckResult, task._fwapiBM, task._tskXPhase, task._tskApiCtx) == (
        -1, Scr.eScrNA, B.eNA, XP.eNA, Ctx.eDontCare)
    assert str(task) == task.ToString()


@pytest.mark.parametrize("writes,read", [
    pytest.param([Ctx.eSetup, Ctx.eDontCare], Ctx.eSetup, id="dont-care-shows-the-previous"),
    pytest.param([Ctx.eSetup, Ctx.eRun], Ctx.eRun, id="the-current"),
    pytest.param([Ctx.eDontCare], Ctx.eDontCare, id="new-task"),
    pytest.param([Ctx.eRun, Ctx.eRun, Ctx.eDontCare], Ctx.eRun, id="one-change-back"),
    pytest.param([Ctx.eSetup, Ctx.eDontCare, Ctx.eDontCare], Ctx.eDontCare, id="never-further-back"),
])
def test_api_context_keeps_the_previous_one(writes, read):
    accessed, operated = Task(), Task()
    for ctx in writes:
        accessed._tskApiCtx = ctx
        operated._SetTaskApiContext(ctx)
    assert accessed._tskApiCtx is read
    assert operated.taskApiContext is read and operated._GetTaskApiContext() is read


def test_templates_hand_the_arguments_to_the_hooks_by_name():
    task, sem = Task(), object()
    assert task.StartTask(sem) == "started"
    assert task.StopTask(True, None, "check", task) is True
    assert task.JoinTask(2.5) is True
    assert task.calls == [("start", sem, None, None), ("stop", True, None, "check", task), ("join", 2.5, None, None)]


def test_a_task_without_hooks_answers_their_defaults():
    task = _AbsCoreTask()
    assert (task.StartTask(), task.StopTask(), task.JoinTask()) == (False, False, False)
    assert (task.daprofile, task.dxUnit, task.xCard, task.isAutoStartEnclHThrdEnabled) == (None, None, None, False)
    assert task.GetLcCompID() is C.eMiscComp


def test_queries_read_the_hooks_of_the_subclass():
    task = Task()
    assert (task.daprofile, task.isAutoStartEnclHThrdEnabled, task.GetLcCompID()) == ("profile", True, C.eXTask)
    assert task.sendOperator is task


def test_run_number_counts_from_zero_and_can_be_replaced():
    task = Task()
    assert [task._IncEuRNumber(), task._IncEuRNumber()] == [0, 1]
    assert task.xrNumber == 1

    class Counted(Task):
        _xrNumber = property(lambda self: 42)

    assert Counted().xrNumber == 42


def test_clean_up_runs_the_override_once_and_releases_the_owned_objects():
    class Cleaned(Task):
        def _CleanUp(self):
            self.calls.append("cleanup")
            super()._CleanUp()

    task = Cleaned(S.eRunning)
    mutex, phase = task._tstMtx, task._tskState
    task.CleanUp()
    task.CleanUp()
    assert task.calls == ["cleanup"]
    assert task._tstMtx is None and not task.isValid
    assert mutex._bCleanedUp and phase._bCleanedUp


def test_text_form_override_is_what_str_gives():
    class Named(Task):
        def _ToString(self):
            return "named " + super()._ToString()

    task = Named(S.eRunning)
    assert str(task).startswith("named Named")


class ReadsItsValidity(Task):
    _isInvalid = property(lambda self: not self.isValid)


class ChecksItselfAgain(Task):
    def _PcSelfCheck(self):
        return self._SelfCheckTask()


class ReadsItsXPhase(Task):
    _tdMtx = property(lambda self: (self.taskXPhase, self.tdm)[1])


@pytest.mark.parametrize("cls,ask,answer", [
    pytest.param(ReadsItsValidity, lambda t: t.isRunning, True, id="validity-hook-reads-isValid"),
    pytest.param(ChecksItselfAgain, lambda t: t._SelfCheckTask(), Scr.eScrOK, id="self-check-hook-checks-again"),
    pytest.param(ReadsItsXPhase, lambda t: t.taskXPhase, XP.eNA, id="data-mutex-hook-reads-xphase"),
])
def test_a_hook_that_asks_its_task_back_gets_the_default(cls, ask, answer):
    task = cls(S.eRunning)
    task._PcSetLcDelegate(Delegate())
    assert ask(task) == answer


def test_an_operation_override_calling_its_template_is_stopped():
    class Looping(Task):
        def _StartTask(self, semStart_=None, tskOpPCheck_=None, curTask_=None):
            return self.StartTask()

    with pytest.raises(RecursionError):
        Looping().StartTask()


def test_what_a_hook_raises_reaches_the_caller():
    class Broken(Task):
        @property
        def _isInvalid(self):
            raise ValueError("hook")

    task = Broken.__new__(Broken)
    _AbsCoreTask.__init__(task)
    with pytest.raises(ValueError, match="hook"):
        task.isRunning


def test_self_check_asks_the_task_on_its_host_thread_once_started():
    class Checked(Task):
        def _PcSelfCheck(self):
            return Scr.eScrOK

    task = Checked(S.eRunning)
    assert task._SelfCheckTask() is Scr.eScrStop  # no delegate: the base check stops it for good
    task = Checked(S.eRunning)
    task._PcSetLcDelegate(Delegate())
    assert task.SelfCheckTask() is Scr.eScrOK and task._selfCheckResult is Scr.eScrOK
    other = []
    worker = threading.Thread(target=lambda: other.append(task._SelfCheckTask()))
    task._selfCheckResult = Scr.eScrNA
    worker.start()
    worker.join(10)
    assert other == [Scr.eScrNA]


def test_a_delegate_set_is_passed_on_its_clearing_is_not():
    task, first = Task(), Delegate()
    task._PcSetLcDelegate(first)
    assert task.calls == [("propagate",)] and task._PcGetLcDelegate() is first
    task._PcSetLcDelegate(Delegate())  # refused: the first stays, and is passed on again
    assert task.calls == [("propagate",)] * 2 and task._PcGetLcDelegate() is first
    task._PcSetLcDelegate(None, True)
    assert task.calls == [("propagate",)] * 2 and not task._PcIsLcDelegateSet()


def test_plain_phase_change_answers_the_phase_kept():
    task = Task(S.eProcessingStopped)
    assert task._SetGetTaskPhase(S.ePendingStopRequest) is S.eProcessingStopped
    assert task._CheckSetTaskPhase(S.eProcessingStopped) is S.eProcessingStopped


@pytest.fixture
def director():
    published = _LogDirector._GetInstance(Delegate(), startup_setup())
    assert published is not None and published.isValid
    yield published
    published.CleanUp()


def test_failure_report_reaches_the_lifecycle(director):
    task = Task(S.eProcessingAborted)
    delegate = Delegate()
    task._PcSetLcDelegate(delegate)
    assert task._CheckNotifyLcFailure() is True
    [(cid, entry, atask)] = delegate.notified
    assert cid is C.eXTask and atask is task
    assert isinstance(entry, _FatalLog) and entry.isFatalError


def test_checked_phase_change_tells_the_lifecycle_the_main_task_stopped():
    task, delegate = Task(S.eRunning), Delegate()
    task.cid, task._utConn = C.eMainXTask, Conn(task.calls)
    task._PcSetLcDelegate(delegate)
    assert task._CheckSetTaskPhase(S.eDone) is S.eDone
    assert ("utd", task) in task.calls
    assert delegate.opStates == [(C.eMainXTask, False, task)]
    assert _LcDelegateClient._HMPKUSTZ(task, S.eDone) is S.eDone  # the same task, reached from the client


@pytest.mark.parametrize("state,command", [
    pytest.param(S.eRunning, X.eContinueOrOK, id="running-continues"),
    pytest.param(S.eProcessingAborted, X.eAbortOrFailed, id="aborting-aborts"),
    pytest.param(S.ePendingCancelRequest, X.eCancelOrNOK, id="canceling-cancels"),
])
def test_exception_handling_answers_the_phase(state, command):
    task = Task(state)
    task._PcSetLcDelegate(Delegate())
    assert task._HandleXcp(KeyError("k")) is command
    assert task.taskXPhase is XP.eFwHandling


def test_exception_handling_of_a_cleaned_up_task_aborts():
    assert cleaned_up()._HandleXcp(KeyError("k"), False) is X.eAbortOrFailed


QUERIES_DURING_CLEANUP = {
    "isRunning": {True, False}, "isErrorFree": {True, False}, "dtaskUID": {1002, None},
    "taskXPhase": {XP.eNA, XP.eRblRun}, "taskApiContext": {Ctx.eDontCare, Ctx.eRun},
    "ceaseTLBState": {Cease.eNone}, "dtaskPhaseID": {S.eRunning, None},
}


def test_queries_racing_the_clean_up_answer_a_live_or_the_neutral_value():
    for _ in range(20):
        task = Task(S.eRunning)
        task._SetTaskXPhase(XP.eRblRun)
        task._SetTaskApiContext(Ctx.eRun)
        start, seen, failures = threading.Barrier(4), [], []

        def ask():
            try:
                start.wait(10)
                for _ in range(200):
                    seen.extend((name, getattr(task, name)) for name in QUERIES_DURING_CLEANUP)
                    str(task)
            except Exception as failure:  # collected: an exception in a thread would go unseen
                failures.append(failure)

        askers = [threading.Thread(target=ask) for _ in range(3)]
        for asker in askers:
            asker.start()
        start.wait(10)
        task.CleanUp()
        for asker in askers:
            asker.join(10)
        assert failures == [] and not any(asker.is_alive() for asker in askers)
        assert all(value in QUERIES_DURING_CLEANUP[name] for name, value in seen)
        assert not task.isRunning and task.dtaskUID is None


def test_dynamic_block_is_made_once_the_task_runs():
    task = Task(S.ePendingRun)
    assert task.CreateLcTLB() is None and task.lcDynamicTLB is None
    task._SetGetTaskPhase(S.eRunning)
    block = task.CreateLcTLB()
    assert not block._isDummyTLB
    first = block._lastUpdate
    assert (first["euRNumber_"], first["xphaseID_"], first["tskState_"]) == (-1, XP.eNA, S.eRunning)
    assert task.CreateLcTLB() == block and block._lastUpdate["updateCount"] == first["updateCount"]
    task._SetTaskXPhase(XP.eRblRun)
    task._IncEuRNumber()
    task.CleanUp()
    last = block._lastUpdate
    assert (last["euRNumber_"], last["xphaseID_"], last["bCleanedUp_"]) == (0, XP.eRblRun, True)
    assert last["updateCount"] == first["updateCount"] + 3


def test_an_auto_enclosed_task_gets_the_shared_dummy_block():
    task = Task(S.eRunning, autoEnclosed=True)
    assert task.CreateLcTLB() == _LcDynamicTLB._GetDummyTLB()
    assert task.lcDynamicTLB._isDummyTLB
    assert task.CreateLcCeaseTLB(_Mutex(), False) is None
    assert task.ceaseTLBState is Cease.eNone and not task.isInLcCeaseMode


@pytest.mark.parametrize("state,isNone", [(Cease.eNone, True), (Cease.eRFTCeasing, False), (Cease.eDeceased, False)])
def test_cease_states_tell_the_none_state(state, isNone):
    assert state._isNone is isNone


BAD_INPUTS = [
    pytest.param(lambda t: t._SetTaskXPhase("run"), id="xphase-not-a-member"),
    pytest.param(lambda t: t._SetTaskApiContext(None), id="context-none"),
    pytest.param(lambda t: t._SetGetTaskPhase(99), id="phase-out-of-range"),
    pytest.param(lambda t: setattr(t, "_tskState", 5), id="phase-object-of-another-class"),
    pytest.param(lambda t: setattr(t, "_xrNum", 2 ** 70), id="run-number-too-large"),
    pytest.param(lambda t: setattr(t, "_dHThrd", "thread"), id="host-thread-not-a-thread"),
    pytest.param(lambda t: setattr(t, "_tstMtx", object()), id="mutex-of-another-class"),
    pytest.param(lambda t: t.CreateLcCeaseTLB("mutex", True), id="cease-mutex-of-another-class"),
    pytest.param(lambda t: _AbsCoreTask.isRunning.fget(object()), id="query-on-another-object"),
    pytest.param(lambda t: _AbsCoreTask.__new__(_AbsCoreTask).isRunning, id="never-initialised"),
    pytest.param(lambda t: _LcDynamicTLB()._isDummyTLB, id="block-without-block"),
    pytest.param(lambda t: _LcDynamicTLB._GetDummyTLB()._UpdateDynTLB(euRNumber_="one"), id="block-update-bad-number"),
]


@pytest.mark.parametrize("call", BAD_INPUTS)
def test_arguments_the_task_cannot_take_are_refused(call):
    with pytest.raises(TypeError):
        call(Task())


def test_none_is_accepted_by_every_accessor():
    task = Task()
    for name in ["_tskState", "_tskXPhase", "_tskBadge", "_tskError", "_dHThrd", "_utConn", "_xrNum", "_fwapiBM",
                 "_lcDynTLB", "_lcCeaseTLB", "_tstMtx"]:
        setattr(task, name, None)
        assert getattr(task, name) is None, name
    task._tskApiCtx = Ctx.eRun
    task._tskApiCtx = None
    assert task._tskApiCtx is None
