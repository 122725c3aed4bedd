"""Task operation ids and the pre-check as Python code sees them: the two enumerations
with their queries, the decision table of state class x operation x thread, Update,
the reports, the joinability of host threads, the text form and clean-up."""
import threading

import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.ipc.ipcp.lockres import _Mutex
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.ataskact import _ATaskActPreCheck, _EATaskActCTID, _EATaskActID
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskkit import _TaskKit
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskphase import _TaskPhase
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _FwIntEnum
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code

Op, CT, S = _EATaskActID, _EATaskActCTID, _TaskPhase._EState
NA, IGN, SYNC, ASYNC = CT.eNA, CT.eIgnore, CT.eSyncOP, CT.eASyncOP
NA_REPORT = Code.VUE_00012.toSInt
WAIT = 5.0  # seconds: the bound of every wait on a test thread


class Owner:
    dHThrd, isEnclosingPyThread, dxUnit, taskEmblem = None, False, None, None


def state(s):
    return _TaskPhase(Owner(), _Mutex(), s)


def test_operation_ids():
    assert issubclass(Op, _FwIntEnum) and issubclass(CT, _FwIntEnum)
    assert [(m.name, m.value) for m in Op] == [("eStart", 0), ("eRestart", 1), ("eStop", 2), ("eCancel", 3),
                                                ("eJoin", 4)]
    assert [(m.name, m.value) for m in CT] == [("eNA", -1), ("eIgnore", 0), ("eSyncOP", 1), ("eASyncOP", 2)]
    assert Op(3) is Op.eCancel and Op.eCancel.isCancel
    assert not any((Op.eCancel.isStart, Op.eCancel.isRestart, Op.eCancel.isStop, Op.eCancel.isJoin))
    assert CT(-1) is NA and CT(0) is IGN and CT.eSyncOP.compactName == "SyncOP" and NA.compactName == "NA"
    for m in CT:
        assert [m.isNotApplicable, m.isIgnorable, m.isSynchronous, m.isASynchronous].count(True) == 1


# The decision table: per state class and operation, the call type from the task's own
# host thread, from another thread, and for a main-thread host asked from another thread.
TABLE = {
    "not-started": {Op.eStart: (SYNC, ASYNC, ASYNC), Op.eRestart: (SYNC, ASYNC, ASYNC),
                    Op.eStop: (IGN,) * 3, Op.eCancel: (IGN,) * 3, Op.eJoin: (IGN,) * 3},
    "running": {Op.eStart: (NA,) * 3, Op.eRestart: (NA,) * 3, Op.eStop: (SYNC,) * 3, Op.eCancel: (SYNC,) * 3,
                Op.eJoin: (IGN, SYNC, NA)},
    "active-other": {Op.eStart: (NA,) * 3, Op.eRestart: (SYNC, ASYNC, ASYNC), Op.eStop: (IGN,) * 3,
                     Op.eCancel: (IGN,) * 3, Op.eJoin: (IGN,) * 3},
    "terminating": {Op.eStart: (NA,) * 3, Op.eRestart: (NA,) * 3, Op.eStop: (IGN,) * 3, Op.eCancel: (IGN,) * 3,
                    Op.eJoin: (IGN, SYNC, NA)},
}
CLASSES = {"not-started": [S.eInitialized], "running": [S.eRunning],
           "active-other": [S.ePendingRun, S.eDone, S.eCanceled, S.eFailed],
           "terminating": [S.ePendingStopRequest, S.eProcessingStopped, S.eSetupAborted, S.eTimerProcessingAborted]}
THREADS = ["own", "other", "main"]

ROWS = [pytest.param(s, op, kind, TABLE[cls][op][i], id=f"{s.compactName}-{op.compactName}-{kind}")
        for cls, states in CLASSES.items() for s in states for op in Op for i, kind in enumerate(THREADS)]


def evaluate_from(kind, make):
    """Runs make(host thread) where the thread kind says, and gives its result."""
    if kind == "own":
        return make(threading.current_thread())
    if kind == "main":
        got = []
        t = threading.Thread(target=lambda: got.append(make(threading.main_thread())))
        t.start()
        t.join(WAIT)
        return got[0]
    stop = threading.Event()
    other = threading.Thread(target=stop.wait, args=(WAIT,))
    other.start()
    try:
        return make(other)
    finally:
        stop.set()
        other.join(WAIT)


@pytest.mark.parametrize("s, op, kind, expected", ROWS)
def test_decision_table(s, op, kind, expected, reported):
    assert threading.current_thread() is threading.main_thread()
    tst = state(s)
    reported()
    def make(thrd):
        check = _ATaskActPreCheck(op, tst, thrd, False)
        return check, check.Update(bReportErr_=False)  # again, from the same thread

    check, again = evaluate_from(kind, make)
    assert reported() == ([NA_REPORT] if expected is NA else [])
    assert [check.isNotApplicable, check.isIgnorable, check.isSynchronous, check.isASynchronous] == [
        expected is NA, expected is IGN, expected is SYNC, expected is ASYNC]
    assert again is expected


def test_reports_follow_every_not_applicable_evaluation(reported):
    check = _ATaskActPreCheck(Op.eStart, state(S.eRunning), threading.current_thread(), False)
    assert check.Update() is NA
    assert reported() == [NA_REPORT, NA_REPORT]
    assert check.Update(bReportErr_=False) is NA and reported() == []
    quiet = _ATaskActPreCheck(Op.eStart, state(S.eRunning), threading.current_thread(), False, False)
    assert quiet.isNotApplicable and reported() == []


def test_update_switches_and_keeps_the_operation(reported):
    check = _ATaskActPreCheck(Op.eStart, state(S.eInitialized), threading.current_thread(), True)
    assert check.isSynchronous
    assert check.Update(taskOpID_=Op.eJoin) is IGN and check.Update() is IGN
    assert check.ToString() == "eJoin 'eIgnore'"
    assert check.Update(taskOpID_=4) is NA
    assert reported() == [Code.FE_00103.toSInt]
    assert check.isIgnorable and check.ToString() == "eJoin 'eIgnore'"


def test_update_follows_the_state():
    tst = state(S.eInitialized)
    check = _ATaskActPreCheck(Op.eStop, tst, threading.current_thread(), False)
    assert check.isIgnorable
    tst._SetGetStateID(S.eRunning)
    assert check.isIgnorable  # the stored answer until the next evaluation
    assert check.Update() is SYNC and check.isSynchronous


def test_a_state_object_no_longer_valid(reported):
    tst = state(S.eRunning)
    check = _ATaskActPreCheck(Op.eStop, tst, threading.current_thread(), False)
    tst.CleanUp()
    assert check.Update() is NA and check.isNotApplicable
    assert reported() == []


@pytest.mark.parametrize("args", [
    pytest.param(lambda: (2, state(S.eRunning), threading.current_thread()), id="operation-int"),
    pytest.param(lambda: (Op.eStop, object(), threading.current_thread()), id="no-state-object"),
    pytest.param(lambda: (Op.eStop, state(S.eRunning), None), id="no-thread"),
])
def test_refused_construction(args, reported):
    check = _ATaskActPreCheck(*args(), False)
    assert reported() == [Code.FE_00103.toSInt]
    assert check.Update() is NA and reported() == []
    assert not any((check.isNotApplicable, check.isIgnorable, check.isSynchronous, check.isASynchronous))
    assert check._ToString() is None


def test_clean_up(reported):
    tst = state(S.eRunning)
    check = _ATaskActPreCheck(Op.eStop, tst, threading.current_thread(), False)
    check.CleanUp()
    check.CleanUp()
    assert check.Update(Op.eJoin) is NA and reported() == []
    assert not any((check.isNotApplicable, check.isIgnorable, check.isSynchronous, check.isASynchronous))
    assert check._ToString() is None and tst.isValid and tst.isRunning


def test_joinable_host_threads():
    P = _ATaskActPreCheck
    assert P.IsJoinableHostThread(None) is False
    assert P.IsJoinableHostThread(threading.current_thread()) is False
    got = []
    t = threading.Thread(target=lambda: got.append((P.IsJoinableHostThread(threading.main_thread()),
                                                    P.IsJoinableHostThread(threading.current_thread()))))
    t.start()
    t.join(WAIT)
    # The main thread is joinable from another thread unless it is the start-up thread too.
    assert got == [(not _TaskKit.IsStartupThread(threading.main_thread()), False)]
    assert P.IsJoinableHostThread(t) is True


def test_the_main_thread_is_joinable_when_another_thread_started_up(run_fresh):
    run_fresh('''
        import threading
        from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.ataskact import _ATaskActPreCheck as P
        from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskkit import _TaskKit
        got = []
        def worker():
            assert _TaskKit.IsStartupThread(threading.current_thread())
            got.append(P.IsJoinableHostThread(threading.main_thread()))
        t = threading.Thread(target=worker)
        t.start()
        t.join(5)
        assert got == [True], got
    ''')
