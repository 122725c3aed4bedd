"""The task phase as Python code sees it: the seventeen states and their thirteen
groups, construction with its checks, the filtered change, the refresh of the emblem's
native thread id on eRunning, and the correction to eDone of an enclosing owner that
lost its thread, with real host threads."""
import threading

import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.ipc.ipcp.lockres import _Mutex
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskemblem import _TaskEmblem
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskkit import _ETaskType
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskphase import _TaskPhase
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _FwIntEnum
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code

S = _TaskPhase._EState
BAD_USE = Code.FE_00103.toSInt
JOIN_TIMEOUT = 5.0  # seconds; the helper threads end at once

PREDICATES = ["isStarted", "isPendingRun", "isRunning", "isDone", "isCanceled", "isFailed", "isTerminated",
              "isTerminating", "isPendingStopRequest", "isPendingCancelRequest", "isStopping", "isCanceling",
              "isAborting"]

# (state, the predicates that hold): the states x predicates table.
GROUPS = {
    S.eInitialized: set(),
    S.ePendingRun: {"isStarted", "isPendingRun"},
    S.eRunning: {"isStarted", "isRunning"},
    S.eDone: {"isStarted", "isDone", "isTerminated"},
    S.eCanceled: {"isStarted", "isCanceled", "isTerminated"},
    S.eFailed: {"isStarted", "isFailed", "isTerminated"},
    S.ePendingStopRequest: {"isStarted", "isTerminating", "isStopping", "isPendingStopRequest"},
    S.ePendingCancelRequest: {"isStarted", "isTerminating", "isStopping", "isCanceling", "isPendingCancelRequest"},
    S.eProcessingCanceled: {"isStarted", "isTerminating", "isStopping", "isCanceling"},
    S.eProcessingStopped: {"isStarted", "isTerminating", "isStopping"},
    **{s: {"isStarted", "isTerminating", "isAborting"} for s in (
        S.eFailedByXCmdReturn, S.eRunProgressAborted, S.ePreRunAborted, S.eSetupAborted, S.eProcessingAborted,
        S.eTeardownAborted, S.eTimerProcessingAborted)},
}


class Owner:
    """A task as the phase reads it."""

    def __init__(self, thread=None, enclosing=False, xunit=None, emblem=None):
        self.dHThrd, self.isEnclosingPyThread, self.dxUnit, self.taskEmblem = thread, enclosing, xunit, emblem


def ended_thread():
    t = threading.Thread(target=lambda: None)
    t.start()
    t.join(JOIN_TIMEOUT)
    assert not t.is_alive()
    return t


@pytest.fixture
def live_thread():
    """A started host thread that runs until the test ends."""
    stop = threading.Event()
    t = threading.Thread(target=stop.wait, args=(JOIN_TIMEOUT,))
    t.start()
    yield t
    stop.set()
    t.join(JOIN_TIMEOUT)


def phase(owner=None, state=None):
    return _TaskPhase(owner or Owner(), _Mutex(), state)


def test_states_are_seventeen_in_order():
    assert issubclass(S, _FwIntEnum)
    assert [m.value for m in S] == list(range(17)) and S(3) is S.eDone
    assert S.eSetupAborted.compactName == "SetupAborted"


@pytest.mark.parametrize("state", list(S), ids=lambda s: s.name)
def test_state_predicates(state):
    assert {p for p in PREDICATES if getattr(state, p)} == GROUPS[state]


@pytest.mark.parametrize("state", list(S), ids=lambda s: s.name)
def test_phase_predicates_follow_its_state(state):
    p = phase(state=state)
    assert p._GetStateID() is state
    assert {name for name in PREDICATES if getattr(p, name)} == GROUPS[state]


def test_a_new_phase(reported):
    p = phase()
    assert reported() == []
    assert p.isValid and p._GetStateID() is S.eInitialized and p._ToString() == "Initialized"
    assert not any(getattr(p, name) for name in PREDICATES)


@pytest.mark.parametrize("mtx, state", [
    pytest.param(None, None, id="no-mutex"),
    pytest.param(threading.RLock(), None, id="host-lock"),
    pytest.param(_Mutex(), 2, id="plain-integer-state"),
])
def test_refused_construction(mtx, state, reported):
    p = _TaskPhase(Owner(), mtx, state)
    assert reported() == [BAD_USE]
    assert not p.isValid and p._GetStateID() is None and p._ToString() == ""
    assert not any(getattr(p, name) for name in PREDICATES)
    assert p._SetGetStateID(S.eRunning) is S.eRunning and p._GetStateID() is None


# (current, asked, result)
CHANGES = [
    pytest.param(S.eRunning, S.ePendingStopRequest, S.ePendingStopRequest, id="stop-a-running-task"),
    pytest.param(S.ePendingStopRequest, S.ePendingCancelRequest, S.ePendingStopRequest, id="cancel-after-stop"),
    pytest.param(S.ePendingCancelRequest, S.ePendingStopRequest, S.ePendingCancelRequest, id="stop-after-cancel"),
    pytest.param(S.eProcessingAborted, S.ePendingStopRequest, S.eProcessingAborted, id="stop-after-abort"),
    pytest.param(S.eProcessingAborted, S.ePendingCancelRequest, S.eProcessingAborted, id="cancel-after-abort"),
    pytest.param(S.eDone, S.ePendingStopRequest, S.ePendingStopRequest, id="stop-after-done"),
    pytest.param(S.eDone, S.eRunning, S.eRunning, id="no-order-enforced"),
    pytest.param(S.eFailed, S.eInitialized, S.eInitialized, id="backwards"),
    pytest.param(S.eRunning, S.eRunning, S.eRunning, id="same-state"),
]


@pytest.mark.parametrize("current, asked, result", CHANGES)
def test_filtered_change(current, asked, result):
    p = phase(state=current)
    assert p._SetGetStateID(asked) is result
    assert p._GetStateID() is result


def test_a_request_that_is_no_state(reported):
    p = phase(state=S.eRunning)
    assert p._SetGetStateID(6) == 6
    assert reported() == [BAD_USE] and p._GetStateID() is S.eRunning


def emblem():
    return _TaskEmblem(taskName_="Tsk", taskID_=1002, threadUID_=77, taskType_=_ETaskType.eCoreTask)


def test_running_refreshes_the_native_id(live_thread):
    e = emblem()
    owner = Owner(thread=live_thread, emblem=e)  # known to the phase weakly: the test keeps it
    p = phase(owner, S.ePendingRun)
    assert p._SetGetStateID(S.eRunning) is S.eRunning
    assert e.threadNID == live_thread.native_id and e.threadUID == 77


@pytest.mark.parametrize("start, asked", [
    pytest.param(S.ePendingRun, S.eDone, id="other-state"),
    pytest.param(S.eRunning, S.eRunning, id="same-state"),
])
def test_no_refresh_but_on_entering_running(start, asked, live_thread):
    e = emblem()
    owner = Owner(thread=live_thread, emblem=e)
    p = phase(owner, start)
    p._SetGetStateID(asked)
    assert e.threadNID is None


def test_no_host_thread_no_refresh():
    e = emblem()
    owner = Owner(emblem=e)
    p = phase(owner, S.ePendingRun)
    assert p._SetGetStateID(S.eRunning) is S.eRunning and e.threadNID is None


# (state, enclosing, execution unit, corrected to eDone)
CORRECTIONS = [
    pytest.param(S.eRunning, True, None, True, id="enclosing-running"),
    pytest.param(S.ePendingCancelRequest, True, None, True, id="enclosing-cancel-request"),
    pytest.param(S.eSetupAborted, True, None, True, id="enclosing-setup-aborted"),
    pytest.param(S.eInitialized, True, None, False, id="initialized-stays"),
    pytest.param(S.eFailed, True, None, False, id="terminated-stays"),
    pytest.param(S.eRunning, True, object(), False, id="driving-a-unit"),
    pytest.param(S.eRunning, False, None, False, id="own-host-thread"),
]


@pytest.mark.parametrize("state, enclosing, xunit, corrected", CORRECTIONS)
def test_correction_of_an_ended_thread(state, enclosing, xunit, corrected):
    owner = Owner(thread=ended_thread(), enclosing=enclosing, xunit=xunit)
    p = phase(owner, state)
    assert p.isRunning is (state is S.eRunning and not corrected)
    assert p.isDone is corrected
    assert p._GetStateID() is (S.eDone if corrected else state)


def test_correction_without_a_host_thread():
    owner = Owner(enclosing=True)
    p = phase(owner, S.eRunning)
    assert p._GetStateID() is S.eDone


def test_no_correction_while_the_thread_lives(live_thread):
    owner = Owner(thread=live_thread, enclosing=True)
    p = phase(owner, S.eRunning)
    assert p.isRunning and p._GetStateID() is S.eRunning


def test_correction_comes_before_the_change_filter():
    owner = Owner(thread=ended_thread(), enclosing=True)
    p = phase(owner, S.eRunning)
    assert p._SetGetStateID(S.eDone) is S.eDone
    assert p._SetGetStateID(S.ePendingStopRequest) is S.ePendingStopRequest


def test_the_phase_never_owns_its_owner():
    owner = Owner(thread=ended_thread(), enclosing=True)
    p = phase(owner, S.eRunning)
    del owner  # gone: nothing left to correct by
    assert p._GetStateID() is S.eRunning


def test_clean_up_leaves_the_mutex_to_its_owner():
    mtx = _Mutex()
    p = _TaskPhase(Owner(), mtx, S.eRunning)
    p.CleanUp()
    p.CleanUp()
    assert not p.isValid and p._GetStateID() is None and p._ToString() == ""
    assert mtx.Take() and mtx.Give()


def test_reads_wait_for_the_holder_of_the_mutex():
    mtx = _Mutex()
    p = _TaskPhase(Owner(), mtx, S.eRunning)
    got, start = [], threading.Barrier(2, timeout=JOIN_TIMEOUT)

    def reader():
        start.wait()
        got.append(p._GetStateID())

    assert mtx.Take()
    t = threading.Thread(target=reader)
    t.start()
    start.wait()
    assert p._SetGetStateID(S.ePendingStopRequest) is S.ePendingStopRequest  # re-entrant for its holder
    assert mtx.Give()
    t.join(JOIN_TIMEOUT)
    assert got == [S.ePendingStopRequest]
