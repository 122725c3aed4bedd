"""taskkit as Python code sees it: the nine enumerations with their queries, the rights
masks with their checks and additions, the id space and its allocation, the thread kit,
the start-up thread with its freeze flag, and the bag of threads being enclosed."""
import enum
import pickle
import threading
import time

import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk import taskkit
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcconsts import _ELcCompID as L
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EDepInjCmd, _FwIntEnum
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code
from velmorrte.api import CompoundTUID

K = taskkit._TaskKit
D = taskkit._TaskIDDefines
ST = taskkit._StartupThread
BAG = taskkit._AutoEnclosedThreadsBag
TT = taskkit._ETaskType
RF = taskkit._ETaskResFlag
R = taskkit._ETaskRightFlag
XP = taskkit._ETaskXPhaseID
AC = taskkit._ETaskApiContextID
PF = taskkit._EProcessingFeasibilityID
BM = taskkit._EFwApiBookmarkID
FS = taskkit._EFwsID
RB = taskkit._ERblType
WAIT = 5  # seconds: far beyond any step that must end
SLEEP_SLACK = 0.5  # seconds a sleep may overrun on a loaded machine


# ---- Enumerations.

@pytest.mark.parametrize("cls,members", [
    pytest.param(TT, [("eCCoreThread", 111), ("eCoreThread", 211), ("eFwHubThread", 212), ("eXTaskThread", 213),
                      ("eMainXTaskThread", 214), ("eCoreTask", 311), ("eFwHubTask", 312), ("eXTaskTask", 313),
                      ("eMainXTaskTask", 314)], id="task-type"),
    pytest.param(XP, [("eNA", 0), ("eDummyRunningAutoEnclThread", 11), ("eRunningNonDrivingXTaskSyncThread", 12),
                      ("eRunningNonDrivingXTaskASyncThread", 13), ("eFwHandling", 21), ("eRblSetup", 31),
                      ("eRblTeardown", 32), ("eRblRun", 33), ("eRblProcIntMsg", 34), ("eRblProcIntQueue", 35),
                      ("eRblProcExtMsg", 36), ("eRblProcExtQueue", 37), ("eRblMisc", 38), ("eXTaskSetup", 41),
                      ("eXTaskTeardown", 42), ("eXTaskRun", 43), ("eXTaskProcIntMsg", 44), ("eXTaskProcExtMsg", 45)],
                 id="xphase"),
    pytest.param(AC, [("eDontCare", 0), ("eSetup", 41), ("eTeardown", 42), ("eRun", 43), ("eProcIntQueue", 44),
                      ("eProcExtQueue", 45)], id="api-context"),
    pytest.param(PF, [("eFeasible", 440), ("eUnfeasible", 441), ("eAborting", 442), ("eInCeaseMode", 443),
                      ("eLcCoreInoperable", 444), ("eLcDelegateUnavailable", 445), ("eOwnLcCompFailureSet", 446)],
                 id="feasibility"),
    pytest.param(BM, [("eNA", 0), ("eXTaskApiRequestStart", 31), ("eXTaskApiRequestRestart", 32),
                      ("eXTaskApiRequestStop", 33), ("eXTaskApiRequestJoin", 34), ("eXTaskApiBeginActionStart", 74),
                      ("eXTaskApiBeginActionRestart", 75), ("eXTaskApiBeginActionStop", 76),
                      ("eXTaskApiBeginActionJoin", 77)], id="bookmark"),
    pytest.param(FS, [("eSvcMain", 3750), ("eSvcLogRD", 3751), ("eSvcDisp", 3752), ("eSvcProcDirector", 3753),
                      ("eFwsTmrMgr", 3754)], id="service"),
    pytest.param(RB, [("eUserRbl", 2750), ("eUTRbl", 2751), ("eXTaskRbl", 2752), ("eMainXTaskRbl", 2753),
                      ("eFwRbl", 2754), ("eFwHubRbl", 3750), ("eFwDsprRbl", 3752), ("eFwProcMgrRbl", 3753),
                      ("eFwLogRDRbl", 3751), ("eFwTmrMgrRbl", 3754)], id="runnable-type"),
])
def test_framework_integer_enumerations(cls, members):
    assert issubclass(cls, _FwIntEnum)
    assert [(m.name, m.value) for m in cls] == members
    assert all(m.compactName == m.name[1:] for m in cls)


@pytest.mark.parametrize("cls,members", [
    pytest.param(RF, [("eNone", 0), ("eTimer", 1)], id="resources"),
    pytest.param(R, [("eNone", 0), ("eCoreTask", 0x8000), ("eAppTask", 0x4000), ("eXTaskTask", 1), ("eUTTask", 2),
                     ("eErrorObserver", 4), ("eDieXcpTarget", 8), ("eDieXcpDelegateTarget", 16)], id="rights"),
])
def test_host_flag_enumerations(cls, members):
    assert issubclass(cls, enum.IntFlag) and not issubclass(cls, _FwIntEnum)
    assert [(name, cls[name].value) for name, _ in members] == members
    assert not hasattr(cls.eNone, "compactName")


def test_contexts_and_service_runnables_share_values_with_their_sources():
    assert [int(c) for c in AC] == [XP.eNA, XP.eXTaskSetup, XP.eXTaskTeardown, XP.eXTaskRun, XP.eXTaskProcIntMsg,
                                    XP.eXTaskProcExtMsg]
    assert RB.eFwDsprRbl == 3752 == FS.eSvcDisp and RB.eFwLogRDRbl == FS.eSvcLogRD


# (member, isCCoreThread, isCoreThread, isCoreTask, isFwHub, isFwHubThread, isFwHubTask, isXTaskThread,
#  isMainXTaskThread, isXTaskTask, isMainXTaskTask)
TYPES = [
    pytest.param(TT.eCCoreThread, (1, 0, 0, 0, 0, 0, 0, 0, 0, 0), id="ccore-thread"),
    pytest.param(TT.eCoreThread, (0, 1, 0, 0, 0, 0, 0, 0, 0, 0), id="core-thread"),
    pytest.param(TT.eFwHubThread, (0, 1, 0, 1, 1, 0, 0, 0, 0, 0), id="hub-thread"),
    pytest.param(TT.eXTaskThread, (0, 1, 0, 0, 0, 0, 1, 0, 0, 0), id="xtask-thread"),
    pytest.param(TT.eMainXTaskThread, (0, 1, 0, 0, 0, 0, 1, 1, 0, 0), id="main-xtask-thread"),
    pytest.param(TT.eCoreTask, (0, 0, 1, 0, 0, 0, 0, 0, 0, 0), id="core-task"),
    pytest.param(TT.eFwHubTask, (0, 0, 1, 1, 0, 1, 0, 0, 0, 0), id="hub-task"),
    pytest.param(TT.eXTaskTask, (0, 0, 1, 0, 0, 0, 0, 0, 1, 0), id="xtask-task"),
    pytest.param(TT.eMainXTaskTask, (0, 0, 1, 0, 0, 0, 0, 0, 1, 1), id="main-xtask-task"),
]


@pytest.mark.parametrize("t,expected", TYPES)
def test_task_type_queries(t, expected):
    got = (t.isCCoreThread, t.isCoreThread, t.isCoreTask, t.isFwHub, t.isFwHubThread, t.isFwHubTask, t.isXTaskThread,
           t.isMainXTaskThread, t.isXTaskTask, t.isMainXTaskTask)
    assert got == tuple(bool(e) for e in expected)


def test_phase_context_feasibility_and_bookmark_queries():
    assert [p for p in XP if p._isNA] == [XP.eNA] and [p for p in XP if p._isFwHandling] == [XP.eFwHandling]
    assert [p.value for p in XP if p._isRunnableExecution] == list(range(31, 39))
    assert [p.value for p in XP if p._isXTaskExecution] == list(range(41, 46))
    assert [c for c in AC if c.isProcessingQueue] == [AC.eProcIntQueue, AC.eProcExtQueue]
    assert [(c.isDontCare, c.isSetup, c.isRun, c.isTeardown) for c in (AC.eDontCare, AC.eSetup, AC.eRun, AC.eTeardown)] \
        == [(True, False, False, False), (False, True, False, False), (False, False, True, False),
            (False, False, False, True)]
    for p in PF:
        assert [q for q in ("isFeasible", "isUnfeasible", "isAborting", "isInCeaseMode", "isLcCoreInoperable",
                            "isLcDelegateUnavailable", "isOwnLcCompFailureSet") if getattr(p, q)] == ["is" + p.compactName]
    assert [b.value for b in BM if b._isXTaskApiRequest] == [31, 32, 33, 34]
    assert [b.value for b in BM if b._isXTaskApiBeginAction] == [74, 75, 76, 77]
    for s in FS:
        assert [q for q in ("isSvcMain", "isSvcDisp", "isFwsPMgr", "isSvcLogRD", "isFwsTmrMgr") if getattr(s, q)] \
            == [{FS.eSvcMain: "isSvcMain", FS.eSvcDisp: "isSvcDisp", FS.eSvcProcDirector: "isFwsPMgr",
                 FS.eSvcLogRD: "isSvcLogRD", FS.eFwsTmrMgr: "isFwsTmrMgr"}[s]]


# (runnable type, predicates that hold, toFwcID, toLcCompID)
RUNNABLES = [
    pytest.param(RB.eUserRbl, set(), None, L.eMiscComp, id="user"),
    pytest.param(RB.eUTRbl, set(), None, L.eMiscComp, id="unit-test"),
    pytest.param(RB.eXTaskRbl, {"isXTaskRunnable"}, None, L.eXTask, id="xtask"),
    pytest.param(RB.eMainXTaskRbl, {"isXTaskRunnable", "isMainXTaskRunnable"}, None, L.eMainXTask, id="main-xtask"),
    pytest.param(RB.eFwRbl, {"isFwRunnable"}, None, L.eFwSrv, id="framework"),
    pytest.param(RB.eFwHubRbl, {"isFwRunnable", "isFwHubRunnable"}, FS.eSvcMain, L.eFwHub, id="hub"),
    pytest.param(RB.eFwLogRDRbl, {"isFwRunnable", "isFwLogRDRunnable"}, FS.eSvcLogRD, L.eFwLogRD, id="logrd"),
    pytest.param(RB.eFwDsprRbl, {"isFwRunnable", "isFwDispatcherRunnable"}, FS.eSvcDisp, L.eFwDspr, id="dispatcher"),
    pytest.param(RB.eFwProcMgrRbl, {"isFwRunnable", "isFwProcessMgrRunnable"}, FS.eSvcProcDirector, L.eProcMgr,
                 id="process-manager"),
    pytest.param(RB.eFwTmrMgrRbl, {"isFwRunnable", "isFwTickerMgrRunnable"}, FS.eFwsTmrMgr, L.eTmrMgr, id="ticker"),
]
RUNNABLE_PREDICATES = ["isXTaskRunnable", "isMainXTaskRunnable", "isFwRunnable", "isFwHubRunnable",
                       "isFwDispatcherRunnable", "isFwProcessMgrRunnable", "isFwLogRDRunnable", "isFwTickerMgrRunnable"]


@pytest.mark.parametrize("r,holds,fwc,lc", RUNNABLES)
def test_runnable_types(r, holds, fwc, lc):
    assert {p for p in RUNNABLE_PREDICATES if getattr(r, p)} == holds
    assert r.toFwcID is fwc and r.toLcCompID is lc


# ---- Resources and rights.

def test_resource_masks(reported, codes):
    assert RF._GetRessourcesMask() == 0 and RF._GetRessourcesMask(True) is RF.eTimer
    assert RF._IsResourceFlagSet(RF.eTimer, RF.eTimer) and not RF._IsResourceFlagSet(RF.eNone, RF.eTimer)
    assert reported() == []
    assert RF._AddResourceFlag(RF.eNone, R.eCoreTask) is None
    assert reported() == codes(Code.FE_00425)


# (mask, hasCore, hasApp, hasXTask, hasErrObs, hasDieXcp, hasDieDelegate, hasForeignListener, valid, validCore, validApp)
MASKS = [
    pytest.param(R.eNone, (0, 1, 0, 0, 0, 0, 0, 1, 0, 0), id="none"),
    pytest.param(R(0x8000), (1, 0, 0, 0, 0, 0, 0, 1, 1, 0), id="core-default"),
    pytest.param(R(0x4000), (0, 1, 0, 0, 0, 0, 0, 1, 0, 1), id="app-default"),
    pytest.param(R(0x4001), (0, 1, 1, 0, 0, 0, 0, 1, 0, 1), id="app-task-default"),
    pytest.param(R(0xC000), (1, 0, 0, 0, 0, 0, 0, 1, 0, 0), id="core-and-app"),
    pytest.param(R(0x801C), (1, 0, 0, 1, 1, 1, 1, 1, 1, 0), id="hub"),
    pytest.param(R(0x0010), (0, 1, 0, 0, 0, 1, 1, 1, 0, 0), id="delegate-target-only"),
    pytest.param(R(0x8020), (1, 0, 0, 0, 0, 0, 0, 0, 0, 0), id="unnamed-bit-5"),
    pytest.param(R(0x2000), (0, 1, 0, 0, 0, 0, 0, 0, 0, 0), id="unnamed-bit-13"),
    pytest.param(R(0x10000), (0, 1, 0, 0, 0, 0, 0, 1, 0, 0), id="bit-16-not-examined"),
]


@pytest.mark.parametrize("mask,expected", MASKS)
def test_rights_masks(mask, expected, reported):
    got = (mask.hasCoreTaskRight, mask.hasAppTaskRight, mask.hasXTaskTaskRight, mask.hasErrorObserverTaskRight,
           mask.hasDieXcpTargetTaskRight, mask.hasDieExceptionDelegateTargetTaskRight,
           mask.hasForeignErrorListnerTaskRight, R._IsValidTaskRightMask(mask), R._IsValidCoreTaskRightMask(mask),
           R._IsValidAppTaskRightMask(mask))
    assert got == tuple(bool(e) for e in expected)
    assert reported() == []


# (operation, arguments, result (None: refused), reported codes)
ADDITIONS = [
    pytest.param(R._AddCoreTaskRightFlag, (R(0x4000), R.eXTaskTask), 0xC001, [], id="core-keeps-app-bit"),
    pytest.param(R._AddCoreTaskRightFlag, (R._CoreTaskRightDefaultMask(),
                                           [R.eDieXcpTarget, R.eErrorObserver, R.eDieXcpDelegateTarget]), 0x801C, [],
                 id="core-hub"),
    pytest.param(R._AddAppTaskRightFlag, (R.eNone, R.eErrorObserver), 0x0004, [], id="app-adds-no-app-bit"),
    pytest.param(R._AddAppTaskRightFlag, (R(0x8000), R.eErrorObserver), None, [Code.VFE_00314], id="app-refuses-core"),
    pytest.param(R._AddXTaskTaskRight, (R._AppTaskRightDefaultMask(),), 0x4001, [], id="xtask"),
    pytest.param(R._AddXTaskTaskRight, (R(0x4020),), None, [Code.VFE_00315], id="xtask-refuses-invalid"),
    pytest.param(R._AddXTaskTaskRight, (0x4000,), None, [Code.FE_00103, Code.VFE_00315], id="xtask-refuses-int"),
    pytest.param(R._AddUnitTestTaskRight, (R(0x8000),), 0x8002, [], id="unit-test"),
    pytest.param(R._AddUnitTestTaskRight, (R(0x0100),), None, [Code.VFE_00316], id="unit-test-refuses-invalid"),
]


@pytest.mark.parametrize("op,args,result,reports", ADDITIONS)
def test_rights_additions(op, args, result, reports, reported, codes):
    before = [int(a) if isinstance(a, R) else a for a in args]
    got = op(*args)
    if result is None:
        assert got is None
    else:
        assert type(got) is R and got == result
    assert reported() == codes(*reports)
    assert [int(a) if isinstance(a, R) else a for a in args] == before


def test_validity_of_no_mask_is_reported_bad_use(reported, codes):
    assert not R._IsValidTaskRightMask(0x8000) and not R._IsValidCoreTaskRightMask(None)
    assert reported() == codes(Code.FE_00103, Code.FE_00103)


# ---- Ids.

@pytest.fixture
def fresh_counters():
    K._DepInjection(_EDepInjCmd.eDeInject)
    yield
    K._DepInjection(_EDepInjCmd.eDeInject)


def test_id_constants():
    assert (D._STARTUP_THREAD_ID, D._TASK_ID_RANGE_SIZE, D._TASK_ID_BASE_FACTOR, D._ENCL_TASK_ID_BASE_FACTOR) \
        == (1001, 100000, 5, 1)
    assert (D._INVALID_TASK_ID, D._PUID_BASE, D._UTASK_ID_BASE, D._CORETASK_ID_BASE, D._AENCL_TASK_ID_BASE) \
        == (-2 ** 63, 2000, 501002, 1001, 101002)
    assert D.GetStartupThreadID() == 1001 and K.GetInvalidTaskID() == D._INVALID_TASK_ID


# (call, first result, second result)
SEQUENCES = [
    pytest.param(lambda: K.GetNextTaskID(False), (1002, None), (1003, None), id="framework"),
    pytest.param(lambda: K.GetNextTaskID(True), (501003, 1), (501004, 2), id="application"),
    pytest.param(lambda: K.GetNextTaskID(0, bAEnclHThrd_=1), (101003, None), (101004, None), id="auto-enclosed"),
    pytest.param(lambda: K.GetNextTaskID(True, bAEnclHThrd_=True), (101003, None), (101004, None),
                 id="auto-enclosed-wins-over-application"),
    pytest.param(K.GetNextProcessID, (2001, 1), (2002, 2), id="process"),
]


@pytest.mark.parametrize("draw,first,second", SEQUENCES)
def test_id_sequences(fresh_counters, draw, first, second):
    got = draw()
    assert type(got) is CompoundTUID and got == first and draw() == second
    uid, index = got
    assert (uid, index) == first


def test_injection_keeps_and_deinjection_restarts_counters(fresh_counters):
    assert K.GetNextTaskID(False) == (1002, None)
    K._DepInjection(_EDepInjCmd.eInject)
    assert K.GetNextTaskID(False) == (1003, None) and K.GetNextTaskID(True) == (501003, 1)
    K._DepInjection(_EDepInjCmd.eDeInject)
    assert K.GetNextTaskID(False) == (1002, None)


def test_compound_tuid_copies_and_pickles():
    tuid = CompoundTUID(501003, 1)
    assert pickle.loads(pickle.dumps(tuid)) == tuid and type(pickle.loads(pickle.dumps(tuid))) is CompoundTUID


# (id, IsValidCoreTaskID, IsValidAppTaskID)
VALIDITY = [
    pytest.param(1001, False, False, id="startup"),
    pytest.param(1002, True, False, id="first-framework"),
    pytest.param(101001, True, False, id="last-framework"),
    pytest.param(101002, False, False, id="aencl-base"),
    pytest.param(101003, False, False, id="first-aencl"),
    pytest.param(501002, False, False, id="app-base"),
    pytest.param(501003, False, True, id="first-app"),
    pytest.param(2 ** 80, False, True, id="beyond-64-bits"),
    pytest.param(-2 ** 63, False, False, id="invalid"),
    pytest.param(FS.eSvcMain, True, False, id="int-enum-member"),
    pytest.param(None, False, False, id="none"),
    pytest.param("1002", False, False, id="string"),
    pytest.param(1002.0, False, False, id="float"),
]


@pytest.mark.parametrize("uid,core,app", VALIDITY)
def test_id_validity(uid, core, app):
    assert (K.IsValidCoreTaskID(uid), K.IsValidAppTaskID(uid)) == (core, app)


# ---- Thread kit.

@pytest.mark.parametrize("ms,least,most", [
    pytest.param(0, 0.001, 0.001 + SLEEP_SLACK, id="zero"),
    pytest.param(-5, 0.001, 0.001 + SLEEP_SLACK, id="negative"),
    pytest.param(2.5, 0.001, 0.001 + SLEEP_SLACK, id="fraction"),
    pytest.param(None, 0.001, 0.001 + SLEEP_SLACK, id="none"),
    pytest.param(20, 0.020, 0.020 + SLEEP_SLACK, id="twenty"),
    pytest.param(250, 0.250, 0.250 + SLEEP_SLACK, id="more-than-a-slice"),
])
def test_sleep(ms, least, most):
    t0 = time.monotonic()
    assert K.SleepMS(ms) is None
    assert least <= time.monotonic() - t0 <= most
    K.SleepMS(ms, bSMS_=True)


def test_sleep_lets_python_run_and_a_signal_reach_the_main_thread():
    import _thread
    ticks = []
    thread = threading.Thread(target=lambda: [ticks.append(time.sleep(0.01)) for _ in range(5)])
    t0 = time.monotonic()
    thread.start()
    K.SleepMS(200)
    thread.join(WAIT)
    assert len(ticks) == 5
    threading.Timer(0.05, _thread.interrupt_main).start()
    with pytest.raises(KeyboardInterrupt):
        K.SleepMS(WAIT * 1000)
    assert time.monotonic() - t0 < WAIT


def test_a_child_forked_by_another_thread_takes_that_thread_for_the_main_one():
    """There the forking thread runs the signal handlers: a sleep lets them through and the
    main thread the kit names is the host's."""
    import os
    import signal
    import warnings
    K.SleepMS(1)  # the parent's main thread is known before the fork
    read_end, write_end = os.pipe()
    children = []

    def fork_and_report():
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)  # a fork of a threaded process
            children.append(os.fork())
        if children[-1] != 0:
            return
        ok = K.GetMainPyThread() is threading.main_thread() is threading.current_thread()

        def on_alarm(*_):
            raise TimeoutError
        signal.signal(signal.SIGALRM, on_alarm)
        signal.setitimer(signal.ITIMER_REAL, 0.05)
        t0 = time.monotonic()
        try:
            K.SleepMS(WAIT * 1000)
        except TimeoutError:
            ok = ok and time.monotonic() - t0 < WAIT / 2
        else:
            ok = False
        os.write(write_end, b"1" if ok else b"0")
        os._exit(0)
    thread = threading.Thread(target=fork_and_report)
    thread.start()
    thread.join(WAIT)
    os.close(write_end)
    assert os.read(read_end, 1) == b"1"
    os.close(read_end)
    os.waitpid(children[0], 0)


def test_thread_identities():
    cur = threading.current_thread()
    assert K.GetCurPyThread() is cur and K.GetMainPyThread() is threading.main_thread()
    assert K.GetPyThreadUID(cur) == id(cur) == K.GetCurPyThreadUID() and K.GetPyThreadUID(None) is None
    assert K.IsNativeThreadIdSupported() and D._NATIVE_THREAD_ID_SUPPORT_EVAL == 1
    assert K.GetCurPyThreadRuntimeID() == threading.get_native_id()
    assert K.IsCurPyThread(cur) and not K.IsCurPyThread(None) and not K.IsCurPyThread(object())
    assert K.IsMainPyThread(K.GetMainPyThread()) and not K.IsMainPyThread(None)
    seen = {}

    def on_thread():
        me = threading.current_thread()
        seen.update(cur=K.IsCurPyThread(me), other=K.IsCurPyThread(cur), main=K.IsMainPyThread(me),
                    rid=K.GetCurPyThreadRuntimeID() == threading.get_native_id())
    thread = threading.Thread(target=on_thread)
    thread.start()
    thread.join(WAIT)
    assert seen == {"cur": True, "other": False, "main": False, "rid": True}
    assert K._IsGilDisabled() is False and K._TaskKit__HMPRVZ() == 0 and K._HMVPR() is None


def test_start_and_join_host_threads():
    gate = threading.Event()
    thread = threading.Thread(target=gate.wait, args=(WAIT,))
    assert K._StartHThread(thread, bNPRD_=False) is True
    assert K._StartHThread(thread) is False and not K._StartHThread(object())
    t0 = time.monotonic()
    K.JoinPyThread(thread, 0.2)
    assert thread.is_alive() and time.monotonic() - t0 < WAIT
    gate.set()
    K.JoinPyThread(thread)
    assert not thread.is_alive()
    with pytest.raises(RuntimeError):
        K._StartHThread(thread)


@pytest.mark.parametrize("name,valid", [
    pytest.param("", False, id="empty"), pytest.param("a b", False, id="space"), pytest.param("a\tb", False, id="tab"),
    pytest.param("a\nb", False, id="line-feed"), pytest.param("a\u00a0b", False, id="no-break-space"),
    pytest.param("Task_01", True, id="word"), pytest.param("Tâche-ß", True, id="non-ascii"),
    pytest.param(None, False, id="none"), pytest.param(7, False, id="number"),
])
def test_alias_names(name, valid):
    assert K.IsValidAliasName(name) is valid


# ---- Start-up thread.

@pytest.fixture
def no_startup_thread():
    def reset():
        ST._DepInjection(_EDepInjCmd.eDeInject)
        ST._GetInstance().CleanUp()
    reset()
    yield
    reset()


def on_new_thread(call):
    result = []
    thread = threading.Thread(target=lambda: result.append(call()), name="other")
    thread.start()
    thread.join(WAIT)
    return result[0]


def test_startup_thread_singleton(no_startup_thread, reported):
    me = threading.current_thread()
    s = ST._GetInstance()
    assert (s.hostThreadName, s.dtaskName, s.hostThreadUID, s.dtaskUID, s.ToString(), str(s)) \
        == (me.name, me.name, id(me), 1001, me.name, me.name)
    assert s.isMainPyThread and K.GetStartupThread() is s and on_new_thread(ST._GetInstance) is s
    assert K.IsStartupThread(me) and not K.IsStartupThread(None)
    assert K.GetNextTaskID(False, bEnclSThrd_=True) == (1001, None) == K.GetNextTaskID(True, bEnclSThrd_=True)
    second = ST(7)
    assert reported() == [Code.VFE_00317.toSInt]
    assert (second.dtaskUID, second.dtaskName, second.hostThreadName, second.hostThreadUID, second.isMainPyThread,
            second.ToString()) == (None, None, None, None, False, "")
    second.CleanUp()
    assert ST._GetInstance() is s


def test_startup_thread_made_elsewhere(no_startup_thread):
    ST._GetInstance().CleanUp()
    other = on_new_thread(ST._GetInstance)
    assert other.hostThreadName == "other" and not other.isMainPyThread
    other.CleanUp()
    assert ST(7).dtaskUID == 7 and ST._GetInstance().dtaskUID == 7


def test_racing_first_calls_share_one_singleton(no_startup_thread, reported):
    ST._GetInstance().CleanUp()
    count = 8
    barrier, seen = threading.Barrier(count), []

    def first_call():
        barrier.wait(WAIT)
        seen.append(ST._GetInstance())
    threads = [threading.Thread(target=first_call) for _ in range(count)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(WAIT)
    assert len(seen) == count and len({s.hostThreadUID for s in seen}) == 1 and seen[0].dtaskUID == 1001
    assert reported() == []


# (command, freeze value, caller, flag afterwards, re-bound to the caller, reports); the rows run in order
FREEZE = [
    ("inject-no-value", _EDepInjCmd.eInject, None, "main", False, False, []),
    ("non-boolean-value", _EDepInjCmd.eInject, 1, "main", False, False, []),
    ("freeze", _EDepInjCmd.eInject, True, "u", True, True, []),
    ("frozen-refuses-value", _EDepInjCmd.eReInject, False, "main", True, False, [Code.VFE_00319]),
    ("frozen-refuses-deinject-with-value", _EDepInjCmd.eDeInject, False, "main", True, False, [Code.VFE_00319]),
    ("frozen-no-value", _EDepInjCmd.eInject, None, "main", True, False, []),
    ("deinject-thaws", _EDepInjCmd.eDeInject, None, "v", False, True, []),
    ("unfrozen-value", _EDepInjCmd.eFinalize, False, "main", False, True, []),
]


def test_startup_thread_freeze_table(no_startup_thread, reported, codes):
    s = ST._GetInstance()
    for name, cmd, value, caller, frozen, rebound, reports in FREEZE:
        before = s.hostThreadUID

        def inject():
            ST._DepInjection(cmd, value)
            return id(threading.current_thread())
        caller_uid = inject() if caller == "main" else on_new_thread(inject)
        assert reported() == codes(*reports), name
        assert s.hostThreadUID == (caller_uid if rebound else before), name
        assert s.dtaskUID == 1001 and ST._GetInstance() is s, name
        ST._DepInjection(_EDepInjCmd.eDontCare, 5)  # a probe: refused only while frozen, else ignored
        assert reported() == (codes(Code.VFE_00319) if frozen else []), name


def test_cleanup_releases_the_singleton(no_startup_thread, reported, codes):
    s = ST._GetInstance()
    s.CleanUp()
    other = ST._GetInstance()
    assert other is not s and other.dtaskUID == 1001
    assert reported() == []


# ---- Bag of threads being enclosed.

@pytest.fixture
def bag():
    BAG._DepInjection(_EDepInjCmd.eInject)
    yield BAG
    BAG._DepInjection(_EDepInjCmd.eDeInject)


def test_inactive_bag_records_nothing():
    BAG._DepInjection(_EDepInjCmd.eDeInject)
    me = threading.current_thread()
    BAG._AddPyThread(me)
    assert not BAG._IsProcessingCurPyThread(me) and not BAG._IsProcessingCurPyThread()


def test_bag_records_threads(bag):
    me, other = threading.current_thread(), threading.Thread(target=lambda: None)
    bag._AddPyThread(me)
    bag._AddPyThread(me)
    assert bag._IsProcessingCurPyThread(me) and bag._IsProcessingCurPyThread()
    assert not bag._IsProcessingCurPyThread(other) and not on_new_thread(bag._IsProcessingCurPyThread)
    bag._RemovePyThread(other)
    bag._RemovePyThread(me)
    assert not bag._IsProcessingCurPyThread(me)
    bag._AddPyThread(other)
    bag._DepInjection(_EDepInjCmd.eReInject)
    assert not bag._IsProcessingCurPyThread(other)
    bag._AddPyThread(other)
    assert bag._IsProcessingCurPyThread(other)
    bag._DepInjection(_EDepInjCmd.eDeInject)
    assert not bag._IsProcessingCurPyThread(other)
