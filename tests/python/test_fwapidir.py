"""The API director and its access point: fixed answers while none is published,
forwarding while one is, registration and withdrawal under the one API lock."""
import threading
import time

import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcxphase import _LcFailure
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EDepInjCmd
from velmorrte._zoln._rfw.fwssys.fwctrl.fwapidir import _FwApiDirector
from velmorrte._zoln._rfw.fwssys.fwctrl.fwapidirap import _FwApiDirectorAP as AP

PASS = 4711
GRACE_MS = 200
GRACE_SLACK = 0.05   # seconds the grace sleep may seem shorter, measured from outside the lock
QUICK = 0.1          # seconds: a call that neither waits nor sleeps is done well within it
WAIT = 5.0           # seconds: the bound of every wait for another thread


class CountingLock:
    """A host lock that counts its takes."""

    def __init__(self):
        self._lock = threading.RLock()
        self.takes = 0

    def acquire(self, *args):
        self.takes += 1
        return self._lock.acquire(*args)

    def release(self):
        self._lock.release()


class LcDouble(_FwApiDirector):
    """The lifecycle manager's part of the director: answers that tell which operation ran."""

    def __init__(self, ppass_=PASS):
        super().__init__(ppass_)
        self.calls = []

    def _record(self, name, *args):
        self.calls.append((name, *args))

    def _IsLcErrorFree(self):
        self._record("_IsLcErrorFree")
        return "lc-error-free"

    def _IsXTaskRunning(self, xtUID_):
        self._record("_IsXTaskRunning", xtUID_)
        return "running"

    def _GetLcFailure(self):
        self._record("_GetLcFailure")
        return "failure"

    def _GetXTask(self, xtUID_=0):
        self._record("_GetXTask", xtUID_)
        return f"task-{xtUID_}"

    def _GetCurXTask(self, bRcTask_=False):
        self._record("_GetCurXTask", bRcTask_)
        return ("cur-task", "rc-of-cur")

    def _GetCurRcTask(self):
        self._record("_GetCurRcTask")
        return "rc-task"

    def _StopFW(self):
        self._record("_StopFW")
        return "stopped"

    def _JoinFW(self):
        self._record("_JoinFW")
        return "joined"

    def _JoinTasks(self, tasks_=None, timeout_=None):
        self._record("_JoinTasks", tasks_, timeout_)
        return [2, ["left-task"]]

    def _JoinProcesses(self, procs_=None, timeout_=None):
        self._record("_JoinProcesses", procs_, timeout_)
        return iter((1, ["left-proc"]))

    def _TerminateProcesses(self, procs_=None):
        self._record("_TerminateProcesses", procs_)
        return 3


@pytest.fixture(autouse=True)
def withdrawn():
    """Every test starts and ends with the access point withdrawn."""
    AP._DepInjection(_EDepInjCmd.eDontCare)
    yield
    AP._DepInjection(_EDepInjCmd.eDontCare)


@pytest.fixture
def published():
    """A director published with its lock; yields (director, lock)."""
    lock = CountingLock()
    director = LcDouble()
    director._FwCNSetFwApiLock(lock)
    director._FwCNPublishFwApiDirector()
    yield director, lock
    director.CleanUpByOwnerRequest(PASS)


# ---- The access point.

FAILURE_FREE = object()
FAILURE = object()

NO_DIRECTOR_ANSWERS = [
    pytest.param("_APIsFwApiDirected", (), False, id="directed"),
    pytest.param("_APIsLcErrorFree", (), FAILURE_FREE, id="error-free-from-record"),
    pytest.param("_APIsXTaskRunning", (7,), False, id="task-running"),
    pytest.param("_APGetLcFailure", (), FAILURE, id="failure-from-record"),
    pytest.param("_APGetXTask", (7,), None, id="task-by-uid"),
    pytest.param("_APGetXTask", (), None, id="task-default-uid"),
    pytest.param("_APGetCurXTask", (), None, id="current-task"),
    pytest.param("_APGetCurRcTask", (), None, id="current-rc-task"),
    pytest.param("_APStopFW", (), False, id="stop"),
    pytest.param("_APJoinFW", (), False, id="join"),
    pytest.param("_APJoinTasks", (), (0, None), id="join-tasks"),
    pytest.param("_APJoinProcesses", (), (0, None), id="join-processes"),
    pytest.param("_APTerminateProcesses", (), 0, id="terminate-processes"),
    pytest.param("_FwApiDirectorAP__IsFwApiDisconnected", (), True, id="disconnected"),
]


def _expected(expected):
    if expected is FAILURE_FREE:
        return _LcFailure.IsLcErrorFree()
    if expected is FAILURE:
        return _LcFailure._GetLcFailure()
    return expected


@pytest.mark.parametrize("op, args, expected", NO_DIRECTOR_ANSWERS)
def test_no_director_answers(op, args, expected):
    assert getattr(AP, op)(*args) == _expected(expected)


FORWARDED = [
    pytest.param("_APIsFwApiDirected", (), True, None, id="directed"),
    pytest.param("_APIsLcErrorFree", (), "lc-error-free", ("_IsLcErrorFree",), id="error-free"),
    pytest.param("_APIsXTaskRunning", (7,), "running", ("_IsXTaskRunning", 7), id="task-running"),
    pytest.param("_APGetLcFailure", (), "failure", ("_GetLcFailure",), id="failure"),
    pytest.param("_APGetXTask", (7,), "task-7", ("_GetXTask", 7), id="task-by-uid"),
    pytest.param("_APGetXTask", (), "cur-task", ("_GetCurXTask", False), id="task-default-uid"),
    pytest.param("_APGetXTask", (0,), "cur-task", ("_GetCurXTask", False), id="task-uid-0"),
    pytest.param("_APGetXTask", (0.0,), "cur-task", ("_GetCurXTask", False), id="task-uid-0-by-value"),
    pytest.param("_APGetCurXTask", (), "cur-task", ("_GetCurXTask", False), id="current-task"),
    pytest.param("_APGetCurRcTask", (), "rc-task", ("_GetCurRcTask",), id="current-rc-task"),
    pytest.param("_APStopFW", (), "stopped", ("_StopFW",), id="stop"),
    pytest.param("_APJoinFW", (), "joined", ("_JoinFW",), id="join"),
    pytest.param("_APJoinTasks", (), (2, ["left-task"]), ("_JoinTasks", None, None), id="join-tasks-defaults"),
    pytest.param("_APJoinTasks", (["a"], 1.5), (2, ["left-task"]), ("_JoinTasks", ["a"], 1.5), id="join-tasks"),
    pytest.param("_APJoinProcesses", ([1], None), (1, ["left-proc"]), ("_JoinProcesses", [1], None),
                 id="join-processes"),
    pytest.param("_APTerminateProcesses", (["p"],), 3, ("_TerminateProcesses", ["p"]), id="terminate-processes"),
    pytest.param("_FwApiDirectorAP__IsFwApiDisconnected", (), False, None, id="disconnected"),
]


@pytest.mark.parametrize("op, args, expected, call", FORWARDED)
def test_forwards_to_published_director(published, op, args, expected, call):
    director, _ = published
    assert getattr(AP, op)(*args) == expected
    assert director.calls == ([call] if call else [])


def test_join_pair_is_a_new_tuple(published):
    result = AP._APJoinTasks()
    assert type(result) is tuple and len(result) == 2


class BadJoin(LcDouble):
    def _JoinTasks(self, tasks_=None, timeout_=None):
        return (1, [], "extra")


def test_join_result_of_another_length_is_an_error():
    director = BadJoin()
    director._FwCNSetFwApiLock(threading.RLock())
    director._FwCNPublishFwApiDirector()
    with pytest.raises(ValueError):
        AP._APJoinTasks()
    director.CleanUpByOwnerRequest(PASS)


def _registrations():
    d0, d1 = LcDouble(), LcDouble()
    l0, l1 = CountingLock(), CountingLock()
    return d0, d1, l0, l1


REGISTRATION_STEPS = [
    pytest.param([("d0", None)], False, None, id="director-without-lock"),
    pytest.param([(None, "l0")], False, None, id="withdrawal-stores-and-clears-lock"),
    pytest.param([(None, None)], False, None, id="nothing"),
    pytest.param([("d0", "l0")], True, "l0", id="publish"),
    pytest.param([("d0", "l0"), ("d1", "l1")], True, "l0", id="second-director-keeps-first-lock"),
    pytest.param([("d0", "l0"), ("d1", None)], True, "l0", id="second-director-without-lock"),
    pytest.param([("d0", "l0"), (None, "l1")], False, None, id="withdraw"),
    pytest.param([("d0", "l0"), (None, None)], False, None, id="withdraw-with-no-lock"),
    pytest.param([("d0", "l0"), (None, "l1"), ("d1", "l1")], True, "l1", id="register-again-stores-new-lock"),
]


@pytest.mark.parametrize("steps, directed, lock", REGISTRATION_STEPS)
def test_registration_states(steps, directed, lock):
    d0, d1, l0, l1 = objects = _registrations()
    names = dict(zip(("d0", "d1", "l0", "l1"), objects))
    for director, access_lock in steps:
        AP._APSetFwApiDirector(names.get(director), names.get(access_lock))
    assert AP._APIsFwApiDirected() is directed
    assert AP._FwApiDirectorAP__GetCAL() is names.get(lock)


def test_director_test_reads_without_lock_forwarding_under_first():
    # The director test may be asked under a task's state mutex, which comes after the
    # API lock: it takes no lock. The forwarding's own test takes the first lock.
    d0, d1, l0, l1 = _registrations()
    AP._APSetFwApiDirector(d0, l0)
    AP._APSetFwApiDirector(d1, l1)
    before = (l0.takes, l1.takes)
    assert AP._APIsFwApiDirected()
    assert (l0.takes, l1.takes) == before
    AP._APIsXTaskRunning(5)
    assert l0.takes == before[0] + 1
    assert AP._APGetXTask(5) is None  # d1 was never published: its own fallback


def test_registration_while_holding_the_lock():
    lock = threading.RLock()
    with lock:
        AP._APSetFwApiDirector(LcDouble(), lock)
        assert AP._APIsFwApiDirected()
        AP._APSetFwApiDirector(None, lock)
    assert not AP._APIsFwApiDirected()


@pytest.mark.parametrize("cmd", list(_EDepInjCmd), ids=lambda c: c.name)
def test_dep_injection_withdraws(cmd):
    AP._APSetFwApiDirector(LcDouble(), threading.RLock())
    AP._DepInjection(cmd)
    assert not AP._APIsFwApiDirected()
    assert AP._FwApiDirectorAP__GetCAL() is None


def test_registered_but_unavailable_director_answers_its_fallbacks():
    director = LcDouble()
    AP._APSetFwApiDirector(director, threading.RLock())
    assert AP._APIsFwApiDirected()
    assert AP._APStopFW() is False
    assert AP._APJoinProcesses() == (0, None)
    assert AP._APTerminateProcesses() == 0
    assert director.calls == []


def test_registration_refuses_what_is_no_director():
    with pytest.raises(TypeError):
        AP._APSetFwApiDirector(object(), threading.RLock())
    assert not AP._APIsFwApiDirected()


# ---- The director.

FRONT = [
    pytest.param("_FwCNIsLcErrorFree", (), FAILURE_FREE, "lc-error-free", id="error-free"),
    pytest.param("_FwCNIsXTaskRunning", (3,), False, "running", id="task-running"),
    pytest.param("_FwCNGetLcFailure", (), FAILURE, "failure", id="failure"),
    pytest.param("FwCNGetXTask", (), None, "cur-task", id="task-default-uid"),
    pytest.param("FwCNGetXTask", (0,), None, "cur-task", id="task-uid-0"),
    pytest.param("FwCNGetXTask", (9,), None, "task-9", id="task-by-uid"),
    pytest.param("FwCNGetCurXTask", (), None, "cur-task", id="current-task"),
    pytest.param("FwCNGetCurRcTask", (), None, "rc-task", id="current-rc-task"),
    pytest.param("FwCNStopVmoFW", (), False, "stopped", id="stop"),
    pytest.param("FwCNJoinVmoFW", (), False, "joined", id="join"),
    pytest.param("FwCNJoinTasks", (), (0, None), (2, ["left-task"]), id="join-tasks"),
    pytest.param("FwCNJoinProcesses", (), (0, None), (1, ["left-proc"]), id="join-processes"),
    pytest.param("FwCNTerminateProcesses", (), 0, 3, id="terminate-processes"),
]


def _constructed():
    return LcDouble()


def _locked():
    director = LcDouble()
    director._FwCNSetFwApiLock(threading.RLock())
    return director


def _published():
    director = _locked()
    director._FwCNPublishFwApiDirector()
    return director


def _withdrawn():
    director = _published()
    director._FwCNPublishFwApiDirector(True)
    return director


def _cleaned_up():
    director = _published()
    director.CleanUpByOwnerRequest(PASS)
    return director


DIRECTOR_STATES = [
    pytest.param(_constructed, False, id="constructed"),
    pytest.param(_locked, False, id="locked"),
    pytest.param(_published, True, id="published"),
    pytest.param(_withdrawn, False, id="withdrawn"),
    pytest.param(_cleaned_up, False, id="cleaned-up"),
]


@pytest.mark.parametrize("make, available", DIRECTOR_STATES)
@pytest.mark.parametrize("op, args, fallback, forwarded", FRONT)
def test_front_operations_by_state(make, available, op, args, fallback, forwarded):
    director = make()
    assert director._FwCNIsFwApiAvailable() is available
    assert getattr(director, op)(*args) == (forwarded if available else _expected(fallback))
    if not available:
        assert director.calls == []


def test_uid_0_never_reaches_get_xtask():
    director = _published()
    director.FwCNGetXTask()
    director.FwCNGetXTask(0)
    assert [call[0] for call in director.calls] == ["_GetCurXTask", "_GetCurXTask"]


def test_publishing_twice_registers_once():
    lock = CountingLock()
    director = LcDouble()
    director._FwCNSetFwApiLock(lock)
    director._FwCNPublishFwApiDirector()
    first = lock.takes
    director._FwCNPublishFwApiDirector()
    assert first == 2  # the director's take and the access point's
    assert lock.takes == first + 1


@pytest.mark.parametrize("make", [_constructed, _locked], ids=["no-lock", "not-published"])
def test_withdrawing_unpublished_neither_calls_nor_sleeps(make):
    director = make()
    start = time.perf_counter()
    director._FwCNPublishFwApiDirector(True, GRACE_MS)
    assert time.perf_counter() - start < QUICK
    assert AP._FwApiDirectorAP__GetCAL() is None


@pytest.mark.parametrize("disconnect, sleep_ms", [pytest.param(False, GRACE_MS, id="publish-with-sleep"),
                                                  pytest.param(True, None, id="withdraw-default")])
def test_no_sleep_where_none_is_due(disconnect, sleep_ms):
    director = _published() if disconnect else _locked()
    start = time.perf_counter()
    director._FwCNPublishFwApiDirector(disconnect, sleep_ms)
    assert time.perf_counter() - start < QUICK
    assert AP._APIsFwApiDirected() is not disconnect


def test_withdrawal_grace_sleep_seen_from_another_thread():
    director = _published()
    withdrawing = threading.Thread(target=director._FwCNPublishFwApiDirector, args=(True, GRACE_MS))
    withdrawing.start()
    deadline = time.monotonic() + WAIT
    while AP._APIsFwApiDirected() and time.monotonic() < deadline:
        time.sleep(0.001)  # the access point is told before the sleep begins
    start = time.perf_counter()
    available = director._FwCNIsFwApiAvailable()
    waited = time.perf_counter() - start
    withdrawing.join(WAIT)
    assert not withdrawing.is_alive()
    assert available is False
    assert waited >= GRACE_MS / 1000 - GRACE_SLACK


def test_clean_up_withdraws_and_forgets_the_lock():
    lock = CountingLock()
    director = LcDouble()
    director._FwCNSetFwApiLock(lock)
    director._FwCNPublishFwApiDirector()
    start = time.perf_counter()
    director.CleanUpByOwnerRequest(PASS)
    assert time.perf_counter() - start < QUICK
    assert not AP._APIsFwApiDirected()
    assert director._FwApiDirector__l is None
    takes = lock.takes
    director._FwCNPublishFwApiDirector()
    assert lock.takes == takes and not AP._APIsFwApiDirected()


def test_clean_up_without_lock_leaves_the_access_point_alone():
    other = _published()
    director = LcDouble()
    director.CleanUpByOwnerRequest(PASS)
    assert AP._APIsFwApiDirected() and AP._APStopFW() == "stopped"
    other.CleanUpByOwnerRequest(PASS)


def test_clean_up_needs_the_owner_pass():
    director = _published()
    director.CleanUp()
    director.CleanUpByOwnerRequest(PASS + 1)
    assert AP._APIsFwApiDirected()
    director.CleanUpByOwnerRequest(PASS)
    assert not AP._APIsFwApiDirected()


class LcWithOwnCleanUp(LcDouble):
    """A lifecycle manager's hook that calls the director's own first."""

    def _CleanUpByOwnerRequest(self):
        self.calls.append(("own-clean-up",))
        _FwApiDirector._CleanUpByOwnerRequest(self)


def test_subclass_clean_up_reaches_the_director_part():
    director = LcWithOwnCleanUp()
    director._FwCNSetFwApiLock(threading.RLock())
    director._FwCNPublishFwApiDirector()
    director.CleanUpByOwnerRequest(PASS)
    assert director.calls == [("own-clean-up",)]
    assert not AP._APIsFwApiDirected() and director._FwApiDirector__l is None


def test_publication_on_a_thread_holding_the_lock():
    lock = threading.RLock()
    director = LcDouble()
    director._FwCNSetFwApiLock(lock)
    with lock:
        director._FwCNPublishFwApiDirector()
    assert AP._APIsFwApiDirected()
    director.CleanUpByOwnerRequest(PASS)


def test_director_without_subclass_answers_none_when_published():
    director = _FwApiDirector(PASS)
    director._FwCNSetFwApiLock(threading.RLock())
    director._FwCNPublishFwApiDirector()
    assert director.FwCNStopVmoFW() is None
    with pytest.raises(TypeError):
        director.FwCNJoinTasks()  # the interface's None holds no two elements
    director.CleanUpByOwnerRequest(PASS)
