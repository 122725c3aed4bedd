"""The runnable core: construction and its checks, the execution plan and executor table,
the queries, task binding, end-state requests, the hook executor, start/stop/join through
the task manager, processing feasibility and clean-up. The driving task, its profile and
the task manager are doubles with the faces the runnable asks them for."""
import gc
import importlib
import weakref

import pytest

from velmorrte.api import EExecutionCmdID
from velmorrte._zoln._rfw.fwssys.assys.fwsscommon import _FwSSCommon
from velmorrte._zoln._rfw.fwssys.fwcore.base.timekit import _TimeAlert
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws import absrunner
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.absrunner import _AbsFwXUnit, _AbsRunnable, _RunnableApiExecutor
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk import taskdirector, taskkit
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskphase import _TaskPhase
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskxsheet import _TaskXSheet
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EExecutionCmdID
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds2 import _AbsSlotsObject
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as EC

import rblpeers
from rblpeers import Conn, Profile, Scr, Task, dispatcher_publication_kept, runnable_class

RB, RT, XS = taskkit._ERblType, taskkit._ERblApiFuncTag, taskkit._ERblExecStepID
ST, XC, PF = _TaskPhase._EState, _EExecutionCmdID, taskkit._EProcessingFeasibilityID


Run = runnable_class("RunExecutable", name="Run")
ExtMsg = runnable_class("RunExecutable", "ProcessExternalMsg", name="ExtMsg")
IntMsg = runnable_class("RunExecutable", "ProcessInternalMsg", name="IntMsg")


# ---- Construction

ALL_CEASE = ("PrepareCeasing", "RunCeaseIteration", "ProcFwcErrorHandlerCallback")

# (hooks, constructor keywords as a function, the code reported or None)
CONSTRUCTIONS = [
    pytest.param(("RunExecutable",), lambda: {}, None, id="run-only"),
    pytest.param(("ProcessExternalMsg",), lambda: {}, None, id="external-messages-only"),
    pytest.param(("ProcessExternalQueue", "ProcessInternalMsg"), lambda: {}, None, id="external-queue-internal-messages"),
    pytest.param(("RunExecutable",), lambda: {"rblType_": 3}, EC.VFE_00091, id="type-not-a-type"),
    pytest.param(("RunExecutable",), lambda: {"runLogAlert_": object()}, EC.VFE_00092, id="alert-not-an-alert"),
    pytest.param(("RunExecutable",), lambda: {"txCard_": "card"}, EC.VFE_00093, id="card-not-a-card"),
    pytest.param(("RunExecutable",), lambda: {"rblType_": RB.eXTaskRbl}, EC.VFE_00095, id="app-task-type-without-connection"),
    pytest.param(("RunExecutable",), lambda: {"utaskConn_": Conn()}, EC.VFE_00095, id="connection-for-user-type"),
    pytest.param(("RunExecutable",), lambda: {"rblType_": RB.eXTaskRbl, "utaskConn_": Conn(agent=object())}, EC.VFE_00096,
                 id="agent-not-an-agent"),
    pytest.param(("RunExecutable",), lambda: {"rblXM_": 1}, EC.VFE_00098, id="mask-not-a-mask"),
    pytest.param(("RunExecutable",), lambda: {"rblType_": RB.eFwHubRbl}, EC.VFE_00099, id="main-runnable-without-cease-hooks"),
    pytest.param(("RunExecutable", "ProcessInternalMsg", "ProcessInternalQueue", "ProcessExternalQueue"), lambda: {},
                 EC.VFE_00127, id="internal-both-ways-reported-first"),
    pytest.param(("ProcessExternalMsg", "ProcessExternalQueue"), lambda: {}, EC.VFE_00128, id="external-both-ways"),
    pytest.param(("RunExecutable", "ProcessExternalQueue"), lambda: {}, EC.VFE_00129, id="run-and-external-queue"),
    pytest.param((), lambda: {}, EC.VFE_00130, id="nothing-to-run"),
    pytest.param(("ProcessExternalMsg",), lambda: {"rblXM_": RT.eRFTProcessExternalMsg}, EC.VFE_00130, id="only-hook-excluded"),
    pytest.param(("RunExecutable",) + ALL_CEASE, lambda: {"rblType_": RB.eFwHubRbl}, None, id="main-runnable"),
    pytest.param(("RunExecutable",) + ALL_CEASE, lambda: {"rblType_": RB.eFwDsprRbl}, None, id="service-with-cease-hooks"),
]


@pytest.mark.parametrize("hooks,kwargs,code", CONSTRUCTIONS)
def test_construction(hooks, kwargs, code, reported, codes):
    reported()
    with dispatcher_publication_kept():  # the service row builds a dispatcher runnable
        rbl = runnable_class(*hooks)(**kwargs())
    assert reported() == ([] if code is None else codes(code))
    assert rbl._isInvalid is (code is not None)
    assert (rbl._xcard is None, rbl._GetDataMutex() is None) == ((True, True) if code else (False, False))
    if code is not None:
        assert rbl._AbsRunnable__ag is None and rbl._AbsRunnable__xp is None and rbl._AbsRunnable__xtors is None


def test_construction_defaults_and_keywords():
    rbl = Run()
    assert rbl._rblType is RB.eUserRbl and rbl._utConn is None and rbl._utAgent is None
    assert isinstance(rbl, _AbsSlotsObject) and isinstance(rbl, _AbsFwXUnit)
    conn = Conn()
    app = Run(rblType_=RB.eXTaskRbl, utaskConn_=conn, runLogAlert_=_TimeAlert(100), txCard_=None, doSkipSetup_=False)
    assert app._rblType is RB.eXTaskRbl and app._utConn is conn and app._utAgent is conn.agent


def test_the_card_is_a_copy():
    card = _TaskXSheet()
    rbl = Run(txCard_=card)
    assert isinstance(rbl._xcard, _TaskXSheet) and rbl._xcard is not card


def test_skipped_setup_reports_nothing(reported):
    reported()
    rbl = runnable_class()(rblType_=3, rblXM_="x", doSkipSetup_=True)
    assert reported() == [] and rbl._isInvalid and not rbl._isProvidingRunExecutable


def test_messaging_off_excludes_the_message_hooks(reported, codes):
    _FwSSCommon._SetSubsysMsgDisabled(True)
    try:
        reported()
        assert runnable_class("ProcessExternalMsg")()._isInvalid
        assert reported() == codes(EC.VFE_00130)
        rbl = ExtMsg()
        assert not rbl._isProvidingExternalQueue and not rbl._isProvidingProcessExternalMsg
    finally:
        _FwSSCommon._SetSubsysMsgDisabled(False)


def test_equality_and_class_queries():
    a, b = Run(), Run()
    assert a == a and a != b and not (a == None)  # noqa: E711
    assert _AbsRunnable.GetMCApiMNL() is None and a.GetMCApiMNL() is None

    class Listed(Run):
        @staticmethod
        def _GetMCApiMNL():
            return ["_RunExecutable"]

    assert Listed.GetMCApiMNL() == ["_RunExecutable"] and Listed().GetMCApiMNL() == ["_RunExecutable"]


# ---- Execution plan and executor table

PLANS = [
    pytest.param(("RunExecutable",), {XS.eRunExecutable}, id="run"),
    pytest.param(("RunExecutable", "SetUpExecutable", "TearDownExecutable"),
                 {XS.eRunExecutable, XS.eSetUpExecutable, XS.eTeardownExecutable}, id="run-setup-teardown"),
    pytest.param(("ProcessExternalQueue",), {XS.eCustomManagedExternalQueue}, id="custom-external"),
    pytest.param(("RunExecutable", "ProcessExternalMsg"), {XS.eRunExecutable, XS.eAutoManagedExternalQueue_By_RunExecutable},
                 id="auto-external-with-run"),
    pytest.param(("ProcessExternalMsg",), {XS.eRunExecutable, XS.eAutoManagedExternalQueue}, id="auto-external-without-run"),
    pytest.param(("ProcessExternalQueue", "ProcessInternalQueue"),
                 {XS.eCustomManagedExternalQueue, XS.eCustomManagedInternalQueue_By_AutoManagedExternalQueue},
                 id="custom-both"),
    pytest.param(("RunExecutable", "ProcessInternalMsg"), {XS.eRunExecutable, XS.eAutoManagedInternalQueue_By_RunExecutable},
                 id="auto-internal-with-run"),
]


@pytest.mark.parametrize("hooks,steps", PLANS)
def test_execution_plan(hooks, steps):
    plan = runnable_class(*hooks)()._AbsRunnable__xp
    names = {step: "_isIncluding" + step.name[1:] for step in XS}
    assert {step for step in XS if getattr(plan, names[step])} == steps


def test_plan_lookup_and_clean_up():
    rbl = Run()
    plan = rbl._AbsRunnable__xp
    steps = plan._RunnableExecutionPlan__ds
    assert list(steps) == list(XS)
    assert not plan._RunnableExecutionPlan__IsIncludingExecStep(int(XS.eRunExecutable))
    assert isinstance(plan, _AbsRunnable._RunnableExecutionPlan)
    plan.CleanUp()
    assert steps == {} and not plan._isIncludingRunExecutable and plan._ToString() is None


EXECUTORS = [
    pytest.param(("ProcessExternalMsg",), {RT.eRFTProcessExternalMsg}, id="external-messages"),
    pytest.param(("RunExecutable", "SetUpExecutable", "TearDownExecutable", "ProcessInternalMsg", "ProcessExternalMsg",
                  "OnTimeoutExpired", "OnRunProgressNotification") + ALL_CEASE,
                 {RT.eRFTRunExecutable, RT.eRFTSetUpExecutable, RT.eRFTTearDownExecutable, RT.eRFTProcessInternalMsg,
                  RT.eRFTProcessExternalMsg, RT.eRFTOnTimeoutExpired, RT.eRFTOnRunProgressNotification}, id="every-kind"),
]


@pytest.mark.parametrize("hooks,keys", EXECUTORS)
def test_executor_table(hooks, keys):
    table = runnable_class(*hooks)()._AbsRunnable__xtors
    executors = table._RunnableExecutorTable__dx
    assert set(executors) == keys and all(isinstance(x, _RunnableApiExecutor) for x in executors.values())
    for probe in (RT.eRFTPrepareCeasing, RT.eNone, RT.eRFTRunExecutable | RT.eRFTSetUpExecutable, int(RT.eRFTProcessExternalMsg)):
        assert table._GetApiExecutor(probe) is None
    held = list(executors.values())
    table.CleanUp()
    assert executors == {} and all(x._RunnableApiExecutor__fid is None for x in held)
    assert table._GetApiExecutor(RT.eRFTProcessExternalMsg) is None


def bound(cls=None, profile=None, **state):
    return rblpeers.bound(cls or Run, profile, **state)


# ---- The task manager double

class Manager:
    def __init__(self, uid=7):
        self.calls, self.uid = [], uid

    def StartTask(self, taskID_, tskOpPCheck_=None):
        self.calls.append(("start", taskID_))
        return True

    def CreateTask(self, fwtPrf_=None, bStart_=False):
        self.calls.append(("create", fwtPrf_, bStart_))
        return self.uid

    def StopTask(self, taskID_, bCancel_=False, bRemoveTask_=True):
        self.calls.append(("stop", taskID_, bCancel_, bRemoveTask_))

    def JoinTask(self, taskID_, timeout_=None):
        self.calls.append(("join", taskID_, timeout_))


@pytest.fixture
def manager(monkeypatch):
    mgr = Manager()
    monkeypatch.setattr(taskdirector, "_TaskDirector", lambda: mgr)
    return mgr


# ---- Queries

def test_unbound_queries():
    rbl = Run()
    assert not rbl._isAttachedToFW and rbl.isDetachedFromFW and not rbl._isStarted and not rbl._isStartable
    assert (rbl._taskUID, rbl._taskConfig, rbl.taskEmblem, rbl.taskError, rbl._dTask) == (None,) * 5
    assert rbl.xrNumber == 0 and rbl._xrNumber == 0 and not rbl._isInLcCeaseMode and not rbl._hpKA
    assert rbl._runnableName == "Run" and rbl.ToString() == "Run"
    assert rbl._GetTaskXPhase() is taskkit._ETaskXPhaseID.eNA
    assert rbl._GetTaskApiContext() is taskkit._ETaskApiContextID.eDontCare
    assert rbl.OnTimeoutExpired(None, 1, 2, k=3) is XC.eStopOrNOK
    assert not rbl._isSelfManagingInternalQueue and not rbl._isSelfManagingExternalQueue


def test_pending_run_is_the_tasks_own():
    rbl, task = bound(isPendingRun=True)
    assert rbl._isPendingRun and not rbl._isRunning and rbl.isPendingRun


def test_bound_queries_and_names():
    rbl, task = bound(isStopping=True)
    assert rbl._isAttachedToFW and rbl._taskUID == 1042 and rbl._dTask is task and rbl.isTerminating
    assert rbl._runnableName == "RunnableTsk1042" and rbl.ToString() == "RunnableEmblem"
    assert rbl._ToString(False) == "RunnableEmblemLong"
    assert rbl._xcard.args == (1, 2) and rbl._xcard.kwargs == {"k": 3}
    rbl._IncEuRNumber()
    assert rbl.xrNumber == 1


# ---- Binding

PROFILE_BINDINGS = [
    pytest.param(Run, lambda: Profile(valid=False), EC.VFE_00106, id="invalid-profile"),
    pytest.param(Run, lambda: Profile(iq=object()), EC.VFE_00109, id="queue-not-provided"),
    pytest.param(ExtMsg, lambda: Profile(), EC.VFE_00109, id="queue-missing"),
    pytest.param(ExtMsg, lambda: Profile(xq=object()), None, id="external-queue"),
]


@pytest.mark.parametrize("cls,profile,code", PROFILE_BINDINGS)
def test_profile_binding(cls, profile, code, reported, codes):
    rbl = cls()
    reported()
    prf = profile()
    rbl._RblSetTaskProfile(prf)
    assert reported() == ([] if code is None else codes(code))
    assert (rbl._AbsRunnable__tp is prf) is (code is None)


def test_profile_binding_twice_and_registry(reported, codes):
    rbl = IntMsg()
    rbl._RblSetTaskProfile(Profile(iq=object()))
    assert rbl._AbsRunnable__cbr is not None  # an internal queue alone needs its filter registry too
    reported()
    rbl._RblSetTaskProfile(Profile(iq=object()))
    assert reported() == codes(EC.VFE_00107)


def test_profile_unbinding_keeps_the_task(reported, codes):
    rbl, task = bound()
    rbl._RblSetTaskProfile(None)
    assert rbl._dTask is task and rbl._AbsRunnable__tp is None
    reported()
    rbl._RblSetTaskProfile(Profile())
    assert reported() == codes(EC.VFE_00108)


TASK_BINDINGS = [
    pytest.param(lambda rbl, prf: Task(prf), "twice", EC.VFE_00101, id="already-bound"),
    pytest.param(lambda rbl, prf: Task(prf), "no-profile", EC.VFE_00102, id="no-profile"),
    pytest.param(lambda rbl, prf: Task(Profile()), "profile", EC.VFE_00103, id="other-profile"),
    pytest.param(lambda rbl, prf: Task(prf, taskError=None), "profile", EC.VFE_00104, id="no-error-holder"),
]


@pytest.mark.parametrize("make,setup,code", TASK_BINDINGS)
def test_task_binding_refusals(make, setup, code, reported, codes):
    rbl, prf = Run(), Profile()
    if setup != "no-profile":
        rbl._RblSetTaskProfile(prf)
    if setup == "twice":
        rbl._RblSetTask(Task(prf))
    first = rbl._dTask
    reported()
    rbl._RblSetTask(make(rbl, prf))
    assert reported() == codes(code) and rbl._dTask is first


# A runnable class's own answers (or a task double's) still decide the handler's set-up
# that the binding runs.
OWNER_ANSWERS = [
    pytest.param({"xrNumber": property(lambda self: None)}, {}, (EC.VFE_00501, EC.VFE_00105), id="class-xr-number"),
    pytest.param({"taskError": property(lambda self: None)}, {}, (EC.VFE_00500, EC.VFE_00105), id="class-task-error"),
    pytest.param({"_SetUpPcEH": lambda self, ma_: None}, {}, (EC.VFE_00105,), id="class-set-up"),
    pytest.param({"_isForeignErrorListener": property(lambda self: None)}, {}, (EC.VFE_00105,), id="class-listener"),
    pytest.param({}, {"xrNumber": None}, (EC.VFE_00501, EC.VFE_00105), id="task-xr-number"),
]


@pytest.mark.parametrize("members,state,expected", OWNER_ANSWERS)
def test_task_binding_asks_the_classes_answers(members, state, expected, reported, codes):
    rbl, prf = type("Own", (Run,), members)(), Profile()
    rbl._RblSetTaskProfile(prf)
    reported()
    rbl._RblSetTask(Task(prf, **state))
    assert reported() == codes(*expected) and rbl._dTask is None


# ---- End states

@pytest.mark.parametrize("state,accepted", [
    pytest.param(ST.eProcessingCanceled, True, id="canceled"),
    pytest.param(ST.eTimerProcessingAborted, True, id="timer-aborted"),
    pytest.param(ST.ePendingCancelRequest, False, id="pending-cancel"),
    pytest.param(ST.eDone, False, id="done"),
])
def test_set_task_phase(state, accepted, reported, codes):
    rbl, task = bound()
    reported()
    assert rbl._SetTaskPhase(state) == (state if accepted else None)
    assert reported() == ([] if accepted else codes(EC.VFE_00110))
    assert task.calls == ([state] if accepted else [])


def test_set_task_phase_refuses_an_integer_and_an_unbound_runnable(reported):
    rbl, task = bound()
    assert rbl._SetTaskPhase(int(ST.eProcessingStopped)) is None and task.calls == []
    reported()
    assert Run()._SetTaskPhase(ST.eProcessingStopped) is None and reported() == []


# ---- Hook executor

class Hooked(_AbsRunnable):
    result = True

    def _RunExecutable(self, *args, **kwargs):
        self.seen = (args, kwargs)
        if isinstance(self.result, BaseException):
            raise self.result
        return self.result

    def _TearDownExecutable(self):
        self.teardowns = getattr(self, "teardowns", 0) + 1
        return True


def executor_of(rbl, tag=RT.eRFTRunExecutable):
    return rbl._AbsRunnable__xtors._GetApiExecutor(tag)


@pytest.mark.parametrize("result,cmd,failed", [
    pytest.param(True, XC.eContinueOrOK, False, id="true"),
    pytest.param(False, XC.eStopOrNOK, False, id="false"),
    pytest.param(XC.eCancelOrNOK, XC.eCancelOrNOK, False, id="framework-cancel"),
    pytest.param(EExecutionCmdID.STOP, XC.eStopOrNOK, False, id="api-stop"),
    pytest.param(EExecutionCmdID.CONTINUE, XC.eContinueOrOK, False, id="api-continue"),
    pytest.param(EExecutionCmdID.CANCEL, XC.eCancelOrNOK, False, id="api-cancel"),
    pytest.param(EExecutionCmdID.ABORT, XC.eAbortOrFailed, True, id="api-abort-fails-the-task"),
    pytest.param(XC.eAbortOrFailed, XC.eAbortOrFailed, True, id="framework-abort-fails-the-task"),
    pytest.param(None, XC.eAbortOrFailed, True, id="none-fails-the-task"),
    pytest.param(taskkit._ETaskXPhaseID.eFwHandling, XC.eStopOrNOK, False, id="other-int-enum-is-misuse"),
    pytest.param(2, XC.eStopOrNOK, False, id="integer-is-misuse"),
    pytest.param("go", XC.eStopOrNOK, False, id="string-is-misuse"),
])
def test_executor_results(result, cmd, failed):
    rbl, task = bound(Hooked)
    rbl.result = result
    assert executor_of(rbl)._Execute() is cmd and rbl._AbsRunnable__ag._xcmdReturn is cmd
    assert rbl.seen == ((1, 2), {"k": 3})
    assert (ST.eFailedByXCmdReturn in task.calls and "lcfailure" in task.calls) is failed
    assert task.taskXPhase is taskkit._ETaskXPhaseID.eFwHandling


class OtherCard(_TaskXSheet):
    args = property(lambda self: (7,))
    kwargs = property(lambda self: {"j": 8})


class RblTypeOverride(Hooked):
    _rblType = property(lambda self: RB.eXTaskRbl)


class CardOverride(Hooked):
    _xcard = property(lambda self: OtherCard())


class PatchedCard(Hooked):
    _xcard = property(lambda self: patched_card)


patched_card = _TaskXSheet()
patched_card._SetStartArgs(5, 6, m=9)


@pytest.mark.parametrize("cls,seen", [
    pytest.param(Hooked, ((1, 2), {"k": 3}), id="the-cards-own-arguments"),
    pytest.param(RblTypeOverride, ((), {}), id="type-override-takes-no-arguments"),
    pytest.param(CardOverride, ((7,), {"j": 8}), id="card-class-overrides-its-arguments"),
    pytest.param(PatchedCard, ((5, 6), {"m": 9}), id="runnable-class-overrides-its-card"),
])
def test_executor_arguments_follow_the_classes(cls, seen):
    rbl, task = bound(cls)
    assert executor_of(rbl)._Execute() is XC.eContinueOrOK
    assert rbl.seen == seen


def test_executor_hands_the_hook_a_dict_of_its_own():
    rbl, task = bound(Hooked)
    assert executor_of(rbl)._Execute() is XC.eContinueOrOK
    rbl.seen[1]["k"] = 4
    assert rbl._xcard.kwargs == {"k": 3}


def test_executor_records_its_command_through_a_guide_class_that_overrides_it():
    rbl, task = bound(Hooked)
    rbl.result = False

    class Guide(type(rbl._AbsRunnable__ag)):
        def _SetGetReturnedExecCmd(self, xcmd_, bApplyConvertBefore_=True):
            self.recorded = (xcmd_, bApplyConvertBefore_)
            return super()._SetGetReturnedExecCmd(xcmd_, bApplyConvertBefore_)

    guide = Guide(rbl, None)
    assert _RunnableApiExecutor(False, guide, RT.eRFTRunExecutable, rbl._HandleXcp)._Execute() is XC.eStopOrNOK
    assert guide.recorded == (XC.eStopOrNOK, False) and guide._xcmdReturn is XC.eStopOrNOK


def test_executor_wraps_a_native_exception():
    rbl, task = bound(Hooked)
    rbl.result = ValueError("boom")
    assert executor_of(rbl)._Execute() is XC.eAbortOrFailed
    handed = task.calls[-1]
    assert type(handed).__name__ == "_VmoBaseException"


def test_executor_self_check_overrides_the_result():
    rbl, task = bound(Hooked, _selfCheckResult=Scr(True))
    rbl.result = None
    assert executor_of(rbl)._Execute() is XC.eStopOrNOK and task.calls == []


def test_executor_self_check_over_a_task_without_a_state_hands_on_the_error():
    rbl, task = bound(Hooked, _selfCheckResult=Scr(True))
    rbl.result = None
    del task.isRunning
    assert executor_of(rbl)._Execute() is XC.eAbortOrFailed
    assert "isRunning" in str(task.calls[-1])


def test_teardown_runs_once():
    rbl, task = bound(Hooked)
    xtor = executor_of(rbl, RT.eRFTTearDownExecutable)
    assert xtor._Execute() is XC.eContinueOrOK and xtor._Execute() is XC.eStopOrNOK and rbl.teardowns == 1


def test_executor_refusals(reported, codes):
    rbl = Hooked()
    guide = rbl._AbsRunnable__ag
    reported()
    for args, code in [((False, guide, 5, rbl._HandleXcp), EC.VFE_00135), ((False, guide, RT.eRFTRunExecutable, None), EC.VFE_00136),
                       ((False, object(), RT.eRFTRunExecutable, rbl._HandleXcp), EC.VFE_00137),
                       ((False, guide, RT.eRFTPrepareCeasing, rbl._HandleXcp), EC.VFE_00139),
                       ((False, guide, RT.eRFTRunExecutable | RT.eRFTSetUpExecutable, rbl._HandleXcp), EC.VFE_00146)]:
        xtor = _RunnableApiExecutor(*args)
        assert reported() == codes(code) and xtor._Execute() is None


# ---- Start, stop, join, self check

def test_start_creates_the_task_from_the_profile(manager):
    rbl = Run()
    prf = Profile()
    rbl._RblSetTaskProfile(prf)
    assert rbl.Start(1, 2, k=3) is True and manager.calls == [("create", prf, True)]


def test_start_refused_without_profile(manager, reported, codes):
    reported()
    assert Run().Start() is None and reported() == codes(EC.VUE_00007) and manager.calls == []


def test_start_without_a_task_manager(monkeypatch):
    monkeypatch.setattr(taskdirector, "_TaskDirector", lambda: None)
    rbl = Run()
    rbl._RblSetTaskProfile(Profile())
    assert rbl.Start() is False


def test_stop_cancel_join(manager):
    rbl, task = bound()
    rbl.Stop()
    rbl.Cancel()
    rbl.Join()
    assert manager.calls == [("stop", 1042, False, True), ("stop", 1042, True, True), ("join", 1042, None)]


def test_join_with_a_refused_timeout_joins_nothing(manager):
    rbl, task = bound()
    rbl.Join(-5)
    assert manager.calls == []


def test_join_of_the_startup_thread(manager, reported, codes):
    rbl, task = bound(isEnclosingStartupThread=True)
    reported()
    rbl.Join(100)
    assert reported() == codes(EC.VUE_00008) and manager.calls == []


def test_self_check():
    assert Run().SelfCheck() is True
    rbl, task = bound(_selfCheckResult=Scr(True))
    assert rbl.SelfCheck() is False
    rbl.CleanUp()
    assert rbl.SelfCheck() is False


# ---- Feasibility

def test_feasibility():
    rbl, task = bound()
    assert rbl._GetProcessingFeasibility() is PF.eLcCoreInoperable  # no lifecycle delegate
    rbl.CleanUp()
    assert rbl._GetProcessingFeasibility() is PF.eUnfeasible


class View:
    def CleanUp(self):
        pass


def answering(**answers):
    """A runnable class whose lifecycle queries answer as given (a value or a property)."""
    def method(value):
        return lambda self, *args: value

    attrs = {name: value if isinstance(value, property) else method(value) for name, value in answers.items()}
    return type("Answering", (Run,), attrs)


@pytest.mark.parametrize("answers,expected", [
    pytest.param({}, PF.eLcCoreInoperable, id="no-delegate"),
    pytest.param({"_PcIsLcCoreOperable": True}, PF.eFeasible, id="core-operable"),
    pytest.param({"_PcIsLcDelegateModeShutdown": True}, PF.eLcDelegateUnavailable, id="delegate-shut-down"),
    pytest.param({"_PcIsLcCoreOperable": True, "_isAborting": property(lambda self: True)}, PF.eAborting,
                 id="aborting"),
    pytest.param({"_PcIsLcCoreOperable": True, "_PcHasLcAnyFailureState": True, "_PcGetLcCompFrcView": View()},
                 PF.eOwnLcCompFailureSet, id="own-component-failed"),
])
def test_feasibility_asks_the_classes_overrides(answers, expected):
    rbl, task = bound(answering(**answers))
    assert rbl._GetProcessingFeasibility() is expected


def test_without_a_task_the_exception_maps_the_state():
    assert Run()._HandleXcp(ValueError()) is XC.eStopOrNOK
    assert not Run()._CheckNotifyLcFailure() and Run()._CreateCeaseTLB() is None


# ---- Clean-up

def test_clean_up_empties_every_field():
    conn = Conn()
    rbl = Run(rblType_=RB.eXTaskRbl, utaskConn_=conn)
    md = rbl._GetDataMutex()
    rbl.CleanUp()
    assert rbl._isInvalid and rbl._GetDataMutex() is None and conn.calls == ["disconnect", "cleanup"]
    assert all(getattr(rbl, "_AbsRunnable__" + f) is None for f in ("a", "s", "xq", "iq", "md", "ag", "t", "utc", "rn", "tp",
                                                                   "xp", "xtors", "xc", "cbr", "ft"))
    assert rbl._runnableName == "Run" and md is not None
    rbl.CleanUp()


def test_clean_up_releases_the_rest_when_one_raises():
    class Broken(Conn):
        def _DisconnectUTask(self, bDetachApiRequest_=False):
            raise RuntimeError("first")

        def CleanUp(self):
            self.calls.append("cleanup")
            raise KeyError("second")

    conn = Broken()
    rbl = Run(rblType_=RB.eXTaskRbl, utaskConn_=conn)
    with pytest.raises(RuntimeError, match="first"):
        rbl.CleanUp()
    assert conn.calls == ["cleanup"] and rbl._isInvalid and rbl._AbsRunnable__utc is None


def test_runnable_never_cleaned_up_is_collected():
    rbl = Run()
    gone = weakref.ref(rbl)
    del rbl
    gc.collect()
    assert gone() is None


def test_module_names():
    assert absrunner._AbsRunnable._RunnableExecutorTable.__qualname__ == "_AbsRunnable._RunnableExecutorTable"
    assert [c.__name__ for c in _AbsRunnable.__mro__[1:4]] == ["_IDispAgent", "_PcFaultHandler", "_LcDelegateClient"]


# ---- The module's names

BOUND_NAMES = [
    pytest.param("velmorrte.api", "IXPayload", id="api-payload"),
    pytest.param("velmorrte._zoln._rfw.fwssys.assys.ifs.ifroutebroker", "_IDispAgent", id="dispatch-agent"),
    pytest.param("velmorrte._zoln._rfw.fwssys.fwcore.base.fwinvocable", "_FwInvocable", id="invocable"),
    pytest.param("velmorrte._zoln._rfw.fwssys.fwcore.lc.lcconsts", "_ELcOperationModeID", id="operation-modes"),
    pytest.param("velmorrte._zoln._rfw.fwssys.fwmsg.msg.iffwenvelope", "_IFwEnvelope", id="message-interface"),
    pytest.param("velmorrte._zoln._rfw.fwtdb.fwtdbcore", "_FwTDbCore", id="text-database"),
]


@pytest.mark.parametrize("module,name", BOUND_NAMES)
def test_module_binds_its_imports(module, name):
    assert getattr(absrunner, name) is getattr(importlib.import_module(module), name)


def test_module_binds_whole_modules():
    from velmorrte._zoln._rfw.fwssys.assys import fwsscommon
    from velmorrte._zoln._rfw.fwssys.fwcore.logging import logapi, vlogapi
    assert (absrunner.fwsscommon, absrunner.logapi, absrunner.vlogapi, absrunner.taskdirector) == (
        fwsscommon, logapi, vlogapi, taskdirector)
