"""lockresb, lockres and lockresg as Python code sees them: the host lock types and their
errors, the mutex's ownership and re-entry across threads, the semaphores' counts and
bounds, construction refusals with their reports, the guard and its entries, and the
waits that leave the interpreter to others (a holder calling Python, Ctrl-C)."""
import enum
import threading

import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.base.gdeadline import _Timeout
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.ipcp import lockres, lockresb, lockresg
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EDepInjCmd
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds2 import _AbsSlotsObject
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code

Base = lockresb._LockResourceBase
T = Base._ELockResType
G = lockresg._LockResGuard
INVALID_TID = -(2 ** 63)
WAIT = 5  # seconds: far beyond any step that must end
SHORT = _Timeout.CreateTimeoutMS(20)


@pytest.fixture(autouse=True)
def no_guard():
    G._ClsDepInjection(_EDepInjCmd.eDeInject)
    Base._DepInjection(_EDepInjCmd.eDontCare, True)
    yield
    G._ClsDepInjection(_EDepInjCmd.eDeInject)
    Base._DepInjection(_EDepInjCmd.eDontCare, True)


class Worker:
    """A thread that runs the calls handed to it, one at a time, and answers with their results."""

    def __init__(self):
        self.calls, self.results = [], []
        self.ready = threading.Condition()
        self.thread = threading.Thread(target=self._loop, daemon=True)
        self.thread.start()
        self.native_id = self.run(threading.get_native_id)

    def _loop(self):
        while True:
            with self.ready:
                self.ready.wait_for(lambda: self.calls)
                call = self.calls.pop(0)
            if call is None:
                return
            result = call()
            with self.ready:
                self.results.append(result)
                self.ready.notify_all()

    def post(self, call):
        with self.ready:
            self.calls.append(call)
            self.ready.notify_all()

    def done(self, timeout):
        with self.ready:
            return self.ready.wait_for(lambda: self.results, timeout)

    def run(self, call):
        self.post(call)
        assert self.done(WAIT), "the call did not end"
        with self.ready:
            return self.results.pop(0)

    def stop(self):
        self.post(None)
        self.thread.join(WAIT)


@pytest.fixture
def workers():
    pair = Worker(), Worker()
    yield pair
    for worker in pair:
        worker.stop()


# ---- Module names and classes

def test_module_names_and_class_tree():
    assert lockresb._PyRLock is not threading.RLock and callable(lockresb._PyRLock)
    assert issubclass(lockresb._PyBoundedSemaphore, lockresb._PySemaphore)
    assert issubclass(T, enum.Enum) and [(m.name, m.value) for m in T] == [
        ("eMutex", 0), ("eSemaphore", 1), ("eBoundedSemaphore", 2)]
    assert T.__qualname__ == "_LockResourceBase._ELockResType" and not hasattr(lockresb, "_ELockResType")
    assert Base.__bases__ == (_AbsSlotsObject,)
    assert lockres._Mutex.__bases__ == (Base,) and lockres._SemaphoreBase.__bases__ == (Base,)
    assert lockres._Semaphore.__bases__ == (lockres._SemaphoreBase,)
    assert lockres._BinarySemaphore.__bases__ == (lockres._BoundedSemaphore,)
    assert G.__bases__ == (_AbsSlotsObject,) and G._TaskEntry.__qualname__ == "_LockResGuard._TaskEntry"
    for name in ("_Timeout", "_LockResGuard", "_EDepInjCmd", "_BaseKit", "vlogapi"):
        assert hasattr(lockresb, name), name
    for name in ("rlogapi", "_LockResourceBase", "_FwTDbCore"):
        assert hasattr(lockres, name), name


# ---- The host lock types

def test_host_rlock_is_reentrant_and_owned():
    lock = lockresb._PyRLock()
    assert lock.acquire() and lock.acquire(False) and lock.acquire(True, 0.01)
    assert lock._is_owned() and lock.locked()
    for _ in range(3):
        lock.release()
    assert not lock.locked()
    with pytest.raises(RuntimeError, match="un-acquired"):
        lock.release()
    with lock:
        assert lock._is_owned()


@pytest.mark.parametrize("make, call, error", [
    pytest.param(lockresb._PyRLock, lambda l: l.acquire(False, 1), ValueError, id="rlock-timeout-without-blocking"),
    pytest.param(lockresb._PyRLock, lambda l: l.acquire(True, -2), ValueError, id="rlock-negative-timeout"),
    pytest.param(lockresb._PyRLock, lambda l: l.acquire(True, float("nan")), ValueError, id="rlock-nan-timeout"),
    pytest.param(lockresb._PyRLock, lambda l: l.acquire(True, 1e300), OverflowError, id="rlock-huge-timeout"),
    pytest.param(lockresb._PyRLock, lambda l: l.acquire(True, None), TypeError, id="rlock-none-timeout"),
    pytest.param(lambda: lockresb._PySemaphore(-1), None, ValueError, id="semaphore-negative"),
    pytest.param(lockresb._PySemaphore, lambda s: s.acquire(False, 1), ValueError, id="semaphore-timeout-without-blocking"),
    pytest.param(lockresb._PySemaphore, lambda s: s.release(0), ValueError, id="semaphore-release-zero"),
    pytest.param(lockresb._PyBoundedSemaphore, lambda s: s.release(), ValueError, id="bounded-above-its-value"),
])
def test_host_lock_refusals(make, call, error):
    with pytest.raises(error):
        call(make())


def test_host_semaphores_count():
    sem = lockresb._PySemaphore(2)
    assert sem.acquire() and sem.acquire(timeout=0.01) and not sem.acquire(False) and not sem.acquire(timeout=0.01)
    sem.release(3)
    assert sem._value == 3
    bounded = lockresb._PyBoundedSemaphore(2)
    assert bounded.acquire()
    with pytest.raises(ValueError):
        bounded.release(2)
    assert bounded._value == 1
    bounded.release()
    assert bounded._value == 2


# ---- Mutex

A, B = 0, 1
TAKE = lambda m: m.Take()
TAKE_NOWAIT = lambda m: m.TakeNowait()
TAKE_SHORT = lambda m: m.TakeWait(SHORT)
TAKE_INFINITE = lambda m: m.TakeWait(_Timeout.CreateInfiniteTimeout())
GIVE = lambda m: m.Give()


@pytest.mark.parametrize("steps", [
    pytest.param([(A, TAKE, True, 1, A), (A, TAKE, True, 2, A), (A, TAKE_NOWAIT, True, 3, A), (A, GIVE, True, 2, A),
                  (A, GIVE, True, 1, A), (A, GIVE, True, 0, None), (A, GIVE, False, 0, None)],
                 id="nested-takes-of-one-thread"),
    pytest.param([(A, TAKE, True, 1, A), (B, GIVE, False, 1, A), (B, TAKE_NOWAIT, False, 1, A),
                  (B, TAKE_SHORT, False, 1, A), (A, GIVE, True, 0, None), (B, TAKE_NOWAIT, True, 1, B),
                  (A, GIVE, False, 1, B), (B, GIVE, True, 0, None)], id="only-the-owner-gives-back"),
    pytest.param([(A, GIVE, False, 0, None)], id="give-on-a-free-mutex"),
    pytest.param([(A, TAKE_INFINITE, True, 1, A), (A, TAKE_SHORT, True, 2, A)], id="timed-takes-of-the-owner"),
])
def test_mutex_ownership(workers, reports, steps):
    mutex = lockres._Mutex()
    for who, op, result, counter, owner in steps:
        assert workers[who].run(lambda: op(mutex)) is result
        owner_id = INVALID_TID if owner is None else workers[owner].native_id
        assert mutex.counter == counter
        assert str(mutex) == f"_Mutex[owner={owner_id}, takes={counter}]"
    assert reports() == [], "nothing is reported while there is no task manager"


def test_blocked_taker_gets_the_mutex_after_the_last_give(workers):
    mutex = lockres._Mutex()
    holder, taker = workers
    assert holder.run(lambda: mutex.Take() and mutex.Take())
    taker.post(mutex.Take)
    assert not taker.done(0.05)
    assert holder.run(mutex.Give)
    assert not taker.done(0.05)
    assert holder.run(mutex.Give)
    assert taker.done(WAIT) and mutex.counter == 1
    assert taker.run(mutex.Give)


def test_mutex_scope_gives_also_when_the_scope_raises():
    mutex = lockres._Mutex()
    with pytest.raises(KeyError):
        with mutex as entered:
            assert entered is mutex and mutex.counter == 1
            raise KeyError
    assert mutex.counter == 0
    mutex.CleanUp()
    with mutex:  # a cleaned-up mutex is neither taken nor given
        assert mutex.counter is None


def test_mutex_clean_up_by_the_holder():
    mutex = lockres._Mutex()
    assert mutex.Take() and mutex.Take() and mutex.Take()
    host = mutex._resLock
    mutex.CleanUp()
    assert not mutex._isValid and not mutex.Take() and not mutex.Give()
    assert (mutex.counter, mutex.initialCount, str(mutex), mutex._apiLock, mutex._resLock) == (None, None, "", None, None)
    assert not host.locked()


def test_mutex_made_taken():
    mutex = lockres._Mutex(take_=True)
    assert mutex.counter == 1 and not mutex.Give()
    assert mutex.Take() and mutex.counter == 2


@pytest.mark.parametrize("call, answer, takes", [
    pytest.param(lambda m: m.Take(None), True, 1, id="take-peer-positional"),
    pytest.param(lambda m: m.Take(syncPeer_=lockres._Mutex()), True, 1, id="take-peer-keyword"),
    pytest.param(lambda m: m.Take(syncPeer_="foreign"), True, 1, id="take-foreign-peer-not-looked-at"),
    pytest.param(lambda m: m.Take(None, None), TypeError, 0, id="take-two-arguments"),
    pytest.param(lambda m: m.Take(peer_=None), TypeError, 0, id="take-unknown-keyword"),
    pytest.param(lambda m: m.Give(None), TypeError, 0, id="give-an-argument"),
    pytest.param(lambda m: lockres._Mutex.Take(lockres._Semaphore(1)), True, 0, id="take-of-a-semaphore"),
    pytest.param(lambda m: lockres._Mutex.Give(lockres._BoundedSemaphore(1)), False, 0, id="give-of-a-full-semaphore"),
    pytest.param(lambda m: lockres._Mutex.Take(lockres._Mutex.__new__(lockres._Mutex)), TypeError, 0,
                 id="take-never-initialised"),
])
def test_mutex_take_and_give_answer_as_the_base(call, answer, takes):
    mutex = lockres._Mutex()
    if answer is TypeError:
        with pytest.raises(TypeError):
            call(mutex)
    else:
        assert call(mutex) is answer
    assert mutex.counter == takes


# ---- Construction refusals

@pytest.mark.parametrize("make, expected, valid", [
    pytest.param(lambda: Base(T.eMutex, 2), (Code.FE_00109,), False, id="mutex-count-two"),
    pytest.param(lambda: Base(T.eMutex, 2 ** 70), (Code.FE_00109,), False, id="mutex-count-huge"),
    pytest.param(lambda: Base(T.eMutex, 1), (), True, id="mutex-count-one"),
    pytest.param(lambda: Base("eMutex", 0), (Code.FE_00103,), False, id="type-no-member"),
    pytest.param(lambda: Base(T.eMutex, "0"), (Code.FE_00103,), False, id="count-text"),
    pytest.param(lambda: Base(T.eMutex, 0.0), (Code.FE_00103,), False, id="count-float"),
    pytest.param(lambda: lockres._BoundedSemaphore(0), (Code.FE_00111,), False, id="bounded-zero"),
    pytest.param(lambda: lockres._BoundedSemaphore(-2 ** 70), (Code.FE_00111,), False, id="bounded-huge-negative"),
    pytest.param(lambda: lockres._Semaphore(2 ** 70), (Code.FE_00113,), False, id="semaphore-huge"),
    pytest.param(lambda: lockres._Semaphore(0), (), True, id="semaphore-zero"),
    pytest.param(lambda: lockres._SemaphoreBase(None, True), (Code.FE_00103,), False, id="semaphore-base-none"),
])
def test_construction(codes, reports, make, expected, valid):
    reports()
    sres = make()
    assert reports() == [f"FTL {code}" for code in codes(*expected)]
    assert sres._isValid is valid
    if not valid:
        assert not sres.Take() and not sres.isMutex and (sres.counter, sres.initialCount) == (None, None)


@pytest.mark.parametrize("make", [
    pytest.param(lambda: lockres._Semaphore(-1), id="semaphore"),
    pytest.param(lambda: lockres._SemaphoreBase(-1, False), id="semaphore-base"),
    pytest.param(lambda: Base(T.eSemaphore, -2 ** 70), id="base-huge"),
])
def test_negative_semaphore_count_is_the_hosts_value_error(make):
    with pytest.raises(ValueError, match="initial value"):
        make()


def test_the_base_itself_has_no_hooks():
    sres = Base(T.eSemaphore, 1)
    assert sres._isValid and sres.isSemaphore and sres.initialCount == 0
    with pytest.raises(AttributeError, match="_Take"):
        sres.Take()
    assert sres._TryRelease(3) == 0


def test_identity_is_equality():
    first, second = lockres._Mutex(), lockres._Mutex()
    assert first == first and first != second


# ---- Semaphores

@pytest.mark.parametrize("make, steps", [
    pytest.param(lockres._BinarySemaphore, [(TAKE_NOWAIT, False, 0), (GIVE, True, 1), (TAKE_NOWAIT, True, 0)],
                 id="binary-starts-taken"),
    pytest.param(lambda: lockres._BinarySemaphore(take_=False), [(GIVE, False, 1), (TAKE_NOWAIT, True, 0)],
                 id="binary-built-free"),
    pytest.param(lockres._Semaphore, [(GIVE, True, 2), (GIVE, True, 3), (GIVE, True, 4)], id="semaphore-unbounded"),
    pytest.param(lambda: lockres._BoundedSemaphore(3), [(TAKE, True, 2), (TAKE_SHORT, True, 1), (GIVE, True, 2),
                                                         (GIVE, True, 3), (GIVE, False, 3)], id="bounded-three"),
    pytest.param(lockres._BinarySemaphore, [(TAKE_SHORT, False, 0)], id="timed-take-runs-out"),
    pytest.param(lambda: lockres._BinarySemaphore(False), [(TAKE_INFINITE, True, 0)], id="infinite-timed-take"),
])
def test_semaphore_counts(reports, make, steps):
    sem = make()
    for op, result, counter in steps:
        assert op(sem) is result
        assert sem.counter == counter == sem._resLock._value
    assert reports() == []


@pytest.mark.parametrize("make, max_try, released, counter", [
    pytest.param(lockres._BinarySemaphore, 5, 1, 1, id="taken-binary"),
    pytest.param(lambda: lockres._BinarySemaphore(False), 5, 0, 1, id="free-binary"),
    pytest.param(lockres._Semaphore, 3, 3, 4, id="semaphore"),
    pytest.param(lockres._BinarySemaphore, 0, 0, 0, id="zero"),
    pytest.param(lockres._BinarySemaphore, -1, 0, 0, id="negative"),
    pytest.param(lockres._BinarySemaphore, -2 ** 70, 0, 0, id="huge-negative"),
])
def test_try_release(make, max_try, released, counter):
    sem = make()
    assert sem._TryRelease(max_try) == released
    assert sem.counter == counter == sem._resLock._value


def test_semaphore_queries_and_clean_up():
    bounded = lockres._BoundedSemaphore(3)
    assert bounded.Take() and bounded.Take()
    host = bounded._resLock
    assert (bounded.maxCount, bounded.initialCount, bounded._initialCount, bounded.isBinarySemaphore) == (3, 3, 3, False)
    assert str(bounded) == "_BoundedSemaphore[bounded, initial=3, counter=1]"
    bounded.CleanUp()
    assert host._value == 3
    assert (bounded.maxCount, bounded.initialCount, bounded._ToString(), bounded._TryRelease(1)) == (None, None, None, 0)
    assert lockres._BoundedSemaphore(1).isBinarySemaphore and not lockres._Semaphore(1).isBinarySemaphore
    assert str(lockres._Semaphore(2)) == "_Semaphore[unbounded, initial=2, counter=2]"


def test_take_wait_refuses_what_is_no_timeout(codes, reports):
    sem = lockres._BinarySemaphore(False)
    reports()
    assert sem.TakeWait(5) is False and sem._TakeWait(None) is False
    assert reports() == [f"FTL {code}" for code in codes(Code.FE_00083, Code.FE_00083)]
    assert sem.counter == 1


def test_counter_steps_and_setter():
    sem = lockres._Semaphore(0)
    sem._DecCounter()
    assert sem._counter == -1
    sem._counter = 5
    assert sem.counter == 5
    with pytest.raises(TypeError):
        sem._counter = "5"
    with pytest.raises(TypeError):
        sem._resLock = lockresb._PyRLock()
    sem.CleanUp()
    sem._IncCounter()
    assert sem._counter is None


def test_foreign_peer_is_reported(codes, reports):
    sem = lockres._Semaphore()
    reports()
    assert sem.Take(syncPeer_="peer") is True
    assert reports() == [f"FTL {code}" for code in codes(Code.VFE_00173)]


# ---- The guard

@pytest.mark.parametrize("commands, exists", [
    pytest.param([_EDepInjCmd.eDeInject], False, id="de-inject-without-guard"),
    pytest.param([_EDepInjCmd.eInject], True, id="inject"),
    pytest.param([_EDepInjCmd.eInject, _EDepInjCmd.eReInject], True, id="inject-twice-keeps-the-guard"),
    pytest.param([_EDepInjCmd.eFinalize, _EDepInjCmd.eDeInject], False, id="created-then-cleaned"),
])
def test_guard_injection(commands, exists):
    for command in commands:
        assert G._ClsDepInjection(command) is True
    assert (G._GetInstance() is not None) is exists


def test_guard_records_takes_and_gives_per_task():
    assert G._DepInjection(_EDepInjCmd.eInject)
    guard = G._GetInstance()
    assert guard is G._GetInstance() and str(guard) == ""
    sem, peer = lockres._Semaphore(), lockres._Semaphore()
    guard.GuardLockResource(peer, 1)
    guard.GuardLockResource(sem, 1, peer)
    guard.GuardLockResource(sem, 2)
    assert guard.numResources == 2
    guard.ReleaseAcquiredLockResources(1)
    assert (sem.counter, peer.counter) == (2, 3)
    assert guard.numResources == 1
    guard.DisregardLockResource(sem, 2)
    assert guard.numResources == 0
    with pytest.raises(TypeError):
        guard.GuardLockResource("no resource", 1)


def test_second_guard_is_refused(codes, reports):
    G._ClsDepInjection(_EDepInjCmd.eInject)
    reports()
    second = G()
    assert reports() == [f"FTL {code}" for code in codes(Code.VFE_00175)]
    assert second.numResources == 0 and G._GetInstance() is not second


def test_guard_entries():
    sem = lockres._Semaphore()
    entry = G._SResEntry(sem)
    assert entry.sres is sem and entry.tasks == [] and entry.numLocks == 0
    task = entry.UpdateTask(4, True)
    assert (task.dtaskUID, task.numLocks, entry.numLocks, entry.numTasks) == (4, 1, 1, 1)
    assert entry.UpdateTask(4, True).numLocks == 2 and entry.tasks == [G._TaskEntry(4, False)]
    entry.DecNumLocks(5)
    assert entry.numLocks == 2
    assert entry.UpdateTask(9, False).numLocks == 1
    assert entry.UpdateTask(4, False) is None and entry.numTasks == 0
    entry.CleanUp()
    assert (entry.numTasks, entry.sres, entry.numLocks) == (0, None, None)
    orphan = G._TaskEntry(None, True)
    orphan.CleanUp()
    assert (orphan.dtaskUID, orphan.numLocks) == (None, 1)


# ---- Waits leave the interpreter to others

def test_holder_calls_python_while_another_thread_waits(run_fresh):
    """A taker that kept the interpreter while it waits would stop the holder's Python
    code for good: both threads would hang, and the fresh interpreter would time out."""
    run_fresh("""
    import threading, time
    from velmorrte._zoln._rfw.fwssys.fwcore.ipc.ipcp import lockres
    mutex, start = lockres._Mutex(), threading.Barrier(2, timeout=10)
    held, waiting, log = threading.Event(), threading.Event(), []

    def holder():
        start.wait()
        assert mutex.Take()
        held.set()
        assert waiting.wait(10)
        time.sleep(0.1)                       # the taker is parked on the mutex by now
        log.append(sum(range(100000)))        # Python code, which needs the interpreter
        assert mutex.Give()

    def taker():
        start.wait()
        assert held.wait(10)
        waiting.set()
        assert mutex.Take()
        log.append("taken")
        assert mutex.Give()

    threads = [threading.Thread(target=holder), threading.Thread(target=taker)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(10)
    assert not any(thread.is_alive() for thread in threads)
    assert log == [sum(range(100000)), "taken"], log
    """)


def test_ctrl_c_ends_a_wait_on_the_main_thread(run_fresh):
    run_fresh("""
    import _thread, threading, time
    from velmorrte._zoln._rfw.fwssys.fwcore.ipc.ipcp import lockres
    mutex, held = lockres._Mutex(), threading.Event()
    def holder():
        assert mutex.Take()
        held.set()
        time.sleep(3)
        mutex.Give()
    threading.Thread(target=holder, daemon=True).start()
    assert held.wait(10)
    threading.Timer(0.2, _thread.interrupt_main).start()
    started = time.monotonic()
    try:
        mutex.Take()
    except KeyboardInterrupt:
        assert time.monotonic() - started < 2
    else:
        raise AssertionError("the wait was not interrupted")
    """)
