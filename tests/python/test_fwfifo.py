"""The framework queue: its flag classes, construction and its refusals, queries,
push and pop by option, the polling pop, shutdown, clean-up and contention."""
import enum
import threading
import time

import pytest

from velmorrte._zoln._rfw.fwssys.assys.fwsscommon import _FwSSCommon
from velmorrte._zoln._rfw.fwssys.fwcore.base.gdeadline import _Timeout
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcrunflags import _HCLZ
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds2 import _AbsObject, _AbsSlotsObject
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code
from velmorrte._zoln._rfw.fwssys.fwmsg.disp.fwfifo import _FwFifo

O = _FwFifo.EQOption
S = _FwFifo.EQState
WAIT = 10  # seconds: the bound of every wait on a test thread
PAUSE_TOLERANCE = 0.04  # seconds a pause may overrun on a loaded machine


def test_flag_classes():
    for cls, qualname, members in [(O, "_FwFifo.EQOption", [("eExceptionOnQueueSize", 1), ("eBlockOnQueueSize", 2)]),
                                   (S, "_FwFifo.EQState", [("eEmpty", 1), ("eFull", 2), ("eDtor", 4)])]:
        assert issubclass(cls, enum.IntFlag) and cls.__qualname__ == qualname
        assert [(m.name, m.value) for m in cls] == members
    assert O.eNone == 0 and S.eIdle == 0 and isinstance(S.eIdle, S)


# (static, arguments, result)
FLAG_STATICS = [
    pytest.param(O.IsQOptionFlagSet, (None, O.eBlockOnQueueSize), False, id="option-set-none-mask"),
    pytest.param(O.IsQOptionFlagSet, (O.eNone, O.eBlockOnQueueSize), False, id="option-set-empty-mask"),
    pytest.param(O.IsQOptionFlagSet, (O.eExceptionOnQueueSize | O.eBlockOnQueueSize, O.eBlockOnQueueSize), True,
                 id="option-set-in-combination"),
    pytest.param(O.AddQOptionFlag, (O.eNone, O.eBlockOnQueueSize), O.eBlockOnQueueSize, id="option-add"),
    pytest.param(O.RemoveQOptionFlag, (O.eExceptionOnQueueSize | O.eBlockOnQueueSize, O.eExceptionOnQueueSize),
                 O.eBlockOnQueueSize, id="option-remove"),
    pytest.param(S.IsBlockingState, (None,), False, id="blocking-none"),
    pytest.param(S.IsBlockingState, (S.eIdle,), True, id="blocking-idle"),
    pytest.param(S.IsBlockingState, (S.eDtor,), False, id="blocking-dtor"),
    pytest.param(S.IsBlockingState, (S.eEmpty,), False, id="blocking-empty"),
    pytest.param(S.IsBlockingState, (S.eFull,), False, id="blocking-full"),
    pytest.param(S.IsBlockingState, (S.eEmpty | S.eFull,), False, id="blocking-empty-full"),
    pytest.param(S.IsBlockingDtorState, (S.eDtor,), True, id="dtor-dtor"),
    pytest.param(S.IsBlockingDtorState, (S.eIdle,), False, id="dtor-idle"),
    pytest.param(S.IsBlockingDtorState, (None,), False, id="dtor-none"),
    pytest.param(S.IsBlockingEmptyState, (S.eEmpty | S.eFull,), True, id="empty-in-combination"),
    pytest.param(S.IsBlockingEmptyState, (None,), False, id="empty-none"),
    pytest.param(S.IsBlockingFullState, (S.eEmpty | S.eFull,), True, id="full-in-combination"),
    pytest.param(S.IsBlockingFullState, (None,), False, id="full-none"),
    pytest.param(S.IsQStateSet, (S.eDtor, S.eDtor), True, id="state-set"),
    pytest.param(S.AddQState, (S.eIdle, S.eDtor), S.eDtor, id="state-add"),
    pytest.param(S.AddQState, (S.eDtor, S.eDtor), S.eDtor, id="state-add-again"),
    pytest.param(S.RemoveQState, (S.eDtor, S.eDtor), S.eIdle, id="state-remove"),
    pytest.param(S.RemoveQState, (S.eIdle, S.eFull), S.eIdle, id="state-remove-unset"),
]


@pytest.mark.parametrize("static,args,result", FLAG_STATICS)
def test_flag_statics(reports, static, args, result):
    got = static(*args)
    assert got == result and type(got) is type(result)
    assert reports() == []


def test_state_flag_of_the_other_class_is_refused(codes, reports):
    assert S.IsQStateSet(S.eEmpty, O.eExceptionOnQueueSize) is False
    assert [r.split()[1] for r in reports()] == [str(c) for c in codes(Code.FE_00424)]


def test_default_queue_is_unbounded_fifo():
    q = _FwFifo()
    assert (q.capacity, q.hasInfiniteSize, q.hasFiniteSize, q.isFIFO, q.isEmpty, q.qsize) == (0, True, False, True, True, 0)
    assert not q.isBlockingOnQueueSize and not q.isRaisingExceptionOnQueueSize
    for i in range(1000):
        assert q.PushNowait(i)
    assert not q.isFull and q.qsize == 1000 and q.ToString() == "" and str(q) == ""
    q.CleanUp()


# (factory or constructor call, capacity, blocking, raising)
CONSTRUCTIONS = [
    pytest.param(lambda: _FwFifo.CreateInstance(), 0, False, False, id="plain-default"),
    pytest.param(lambda: _FwFifo.CreateInstance(maxSize_=0), 0, False, False, id="plain-zero"),
    pytest.param(lambda: _FwFifo.CreateInstance(200), 200, False, False, id="plain-200"),
    pytest.param(lambda: _FwFifo.CreateInstanceBlockingOnSize(), 2, True, False, id="blocking-default"),
    pytest.param(lambda: _FwFifo.CreateInstanceExceptionOnSize(), 2, False, True, id="raising-default"),
    pytest.param(lambda: _FwFifo.CreateInstanceExceptionOnSize(maxSize_=5, bFIFO_=False), 5, False, True, id="raising-5"),
    pytest.param(lambda: _FwFifo(O.eExceptionOnQueueSize | O.eBlockOnQueueSize), 2, True, False, id="both-blocking-wins"),
    pytest.param(lambda: _FwFifo([O.eExceptionOnQueueSize, O.eBlockOnQueueSize], 3), 3, True, False, id="flag-list"),
]


@pytest.mark.parametrize("make,capacity,blocking,raising", CONSTRUCTIONS)
def test_construction(reports, make, capacity, blocking, raising):
    q = make()
    assert isinstance(q, _FwFifo) and isinstance(q, _AbsSlotsObject)
    assert (q.capacity, q.isBlockingOnQueueSize, q.isRaisingExceptionOnQueueSize) == (capacity, blocking, raising)
    assert q.hasFiniteSize == (capacity != 0) and q.hasInfiniteSize == (capacity == 0)
    assert reports() == []
    q.CleanUp()


# (factory, maxSize_, the codes reported)
REFUSALS = [
    pytest.param(_FwFifo.CreateInstance, 1, [Code.FE_00454], id="one"),
    pytest.param(_FwFifo.CreateInstanceBlockingOnSize, 1, [Code.FE_00454], id="one-blocking"),
    pytest.param(_FwFifo.CreateInstanceExceptionOnSize, 0, [Code.FE_00455], id="zero-raising"),
    pytest.param(_FwFifo.CreateInstanceBlockingOnSize, 0, [Code.FE_00455], id="zero-blocking"),
    pytest.param(_FwFifo.CreateInstance, -1, [Code.FE_00111], id="negative"),
    pytest.param(_FwFifo.CreateInstance, 2.5, [Code.FE_00103], id="fraction"),
    pytest.param(_FwFifo.CreateInstance, "x", [Code.FE_00103], id="text"),
]


@pytest.mark.parametrize("factory,size,expected", REFUSALS)
def test_factory_refusals(codes, reports, factory, size, expected):
    assert factory(maxSize_=size) is None
    assert [r.split()[1] for r in reports()] == [str(c) for c in codes(*expected)]


@pytest.mark.parametrize("size", [1, 0, -1, 2.5, "x"])
def test_constructor_refusal_leaves_an_invalid_cleaned_queue(reports, size):
    q = _FwFifo(O.eBlockOnQueueSize, size)
    assert len(reports()) == 1
    assert q.capacity is None and q.qsize is None and not q.hasFiniteSize and not q.hasInfiniteSize
    assert q._bCleanedUp is True
    assert q.PushNowait(1) is False and q.PopNowait() is None
    q.CleanUp()


def test_refused_option_flags_leave_an_invalid_queue(reports):
    q = _FwFifo(S.eDtor)
    assert reports() != [] and q.capacity is None


def full(q):
    while not q.isFull:
        assert q.PushNowait("filler")
    return q


PUSHES = {
    "Push": lambda q, e: q.Push(e),
    "PushWait": lambda q, e: q.PushWait(e, _Timeout.CreateTimeoutMS(100)),
    "PushNowait": lambda q, e: q.PushNowait(e),
}
POPS = {
    "Pop": lambda q: q.Pop(),
    "PopWait": lambda q: q.PopWait(_Timeout.CreateTimeoutMS(100)),
    "PopNowait": lambda q: q.PopNowait(),
}
FACTORIES = {
    "none": _FwFifo.CreateInstance,
    "raising": _FwFifo.CreateInstanceExceptionOnSize,
    "blocking": _FwFifo.CreateInstanceBlockingOnSize,
}


@pytest.mark.parametrize("variant", PUSHES)
@pytest.mark.parametrize("option", FACTORIES)
def test_push_by_option(variant, option):
    q = FACTORIES[option](maxSize_=3)
    assert PUSHES[variant](q, "first") is True
    full(q)
    if option == "raising":
        with pytest.raises(ValueError, match="The queue is full"):
            PUSHES[variant](q, "late")
        done = threading.Thread(target=lambda: q.qsize)  # the lock is free after the error
        done.start()
        done.join(WAIT)
        assert not done.is_alive()
    else:
        assert PUSHES[variant](q, "late") is False
    assert q.qsize == 3 and q.PopNowait() == "first"
    q.CleanUp()


@pytest.mark.parametrize("variant", POPS)
@pytest.mark.parametrize("option", FACTORIES)
def test_pop_by_option(variant, option):
    q = FACTORIES[option](maxSize_=3)
    for elem in ("a", "b"):
        assert q.PushNowait(elem)
    assert [POPS[variant](q), POPS[variant](q)] == ["a", "b"]
    if option == "raising":
        with pytest.raises(ValueError, match="The queue is empty"):
            POPS[variant](q)
    else:
        assert POPS[variant](q) is None
    assert q.isEmpty
    q.CleanUp()


def test_unbounded_queue_is_never_full():
    q = _FwFifo()
    assert all(q.PushNowait(i) for i in range(10000)) and not q.isFull
    q.CleanUp()


@pytest.mark.parametrize("bFIFO,expected", [pytest.param(True, [1, 2, 3], id="fifo"),
                                            pytest.param(False, [3, 2, 1], id="lifo")])
def test_order(bFIFO, expected):
    q = _FwFifo.CreateInstance(bFIFO_=bFIFO)
    for i in (1, 2, 3):
        assert q.PushNowait(i)
    assert q.isFIFO is bFIFO and [q.PopNowait() for _ in range(3)] == expected
    q.CleanUp()


def test_none_is_stored_and_popped_as_none():
    q = _FwFifo.CreateInstance()
    assert q.PushNowait(None) is True and q.qsize == 1
    assert q.PopNowait() is None and q.isEmpty
    q.CleanUp()


@pytest.mark.parametrize("call", [pytest.param(lambda q: q.PushWait(1, _Timeout.CreateInfiniteTimeout()), id="push-wait"),
                                  pytest.param(lambda q: q.PopWait(_Timeout.CreateInfiniteTimeout()), id="pop-wait")])
def test_infinite_timeout_is_answered_at_once(reports, call):
    q = _FwFifo.CreateInstance()
    assert q.PushNowait("kept")
    assert call(q) in (False, None)
    assert q.qsize == 1 and reports() == []
    q.CleanUp()


def test_timed_variants_refuse_what_is_no_timeout(reports):
    q = _FwFifo.CreateInstance()
    assert q.PushWait(1, 5) is False and q.PopWait("x") is None
    assert len(reports()) == 2 and q.isEmpty
    q.CleanUp()


def timed(call, tries=1):
    """The result of the last try and the shortest time a try took: a pause never ends
    early, so the shortest try bounds it best on a loaded machine."""
    took = []
    for _ in range(tries):
        t0 = time.perf_counter()
        result = call()
        took.append(time.perf_counter() - t0)
    return result, min(took)


@pytest.mark.parametrize("sleep,pause", [pytest.param(None, 0.05, id="none"), pytest.param(0, 0.05, id="zero"),
                                         pytest.param(-5, 0.05, id="negative"), pytest.param(20, 0.02, id="twenty")])
def test_polling_pop_pauses_when_empty(sleep, pause):
    q = _FwFifo.CreateInstanceBlockingOnSize(maxSize_=5)
    result, took = timed(lambda: q.PopBlockingQueue(sleep), tries=3)
    assert result is None and pause <= took < pause + PAUSE_TOLERANCE
    assert q.PushNowait("m")
    result, took = timed(lambda: q.PopBlockingQueue(sleep))
    assert result == "m" and took < PAUSE_TOLERANCE
    q.CleanUp()


def test_polling_pop_needs_a_blocking_queue(codes, reports):
    q = _FwFifo.CreateInstance()
    assert q.PushNowait("kept")
    result, took = timed(q.PopBlockingQueue)
    assert result is None and took < PAUSE_TOLERANCE and q.qsize == 1
    assert [r.split()[1] for r in reports()] == [str(c) for c in codes(Code.VFE_00529)]
    q.CleanUp()


def test_polling_pop_takes_only_numbers():
    q = _FwFifo.CreateInstanceBlockingOnSize()
    with pytest.raises(TypeError):
        q.PopBlockingQueue("soon")
    q.CleanUp()


@pytest.fixture
def published_run_state():
    """A fresh run state published for the test; the one before is published again after."""
    before = _FwSSCommon._HMDivCF()
    rs = _HCLZ()
    _FwSSCommon._HMDivCG(rs)
    yield rs
    _FwSSCommon._HMDivCG(before)


@pytest.mark.parametrize("shutdown", [pytest.param(dict(bFwssmEnabled_=True), id="gates-engaged"),
                                      pytest.param(dict(bCsdsEnabled_=True), id="coordinated-shutdown")])
def test_shutdown_refuses_every_push_and_pop(published_run_state, reports, shutdown):
    q = _FwFifo.CreateInstanceBlockingOnSize(maxSize_=4)
    assert q.PushNowait("kept")
    published_run_state._HMLZBC(**shutdown)
    assert [q.Push(1), q.PushNowait(1), q.PushWait(1, _Timeout.CreateTimeoutMS(10))] == [False] * 3
    assert [q.Pop(), q.PopNowait(), q.PopWait(_Timeout.CreateTimeoutMS(10))] == [None] * 3
    result, took = timed(lambda: q.PopBlockingQueue(20))
    assert result is None and took >= 0.02
    assert q.qsize == 1 and reports() == []
    q.CleanUp()


def test_clean_up_releases_framework_elements_back_first():
    order = []

    class Element(_AbsSlotsObject):
        __slots__ = ("tag",)

        def __init__(self, tag):
            super().__init__()
            self.tag = tag

        def _CleanUp(self):
            order.append(self.tag)

    class Other(_AbsObject):
        def _CleanUp(self):
            order.append("other")

    plain = ["a plain value"]
    q = _FwFifo.CreateInstance()
    for elem in (Element("first"), plain, Other(), Element("last")):
        assert q.PushNowait(elem)
    q.CleanUp()
    assert order == ["last", "other", "first"] and plain == ["a plain value"]
    assert q.capacity is None and not q.hasInfiniteSize and not q.hasFiniteSize
    assert q.PushNowait(1) is False and q.PopNowait() is None
    q.CleanUp()
    assert order == ["last", "other", "first"]


def test_clean_up_of_a_raising_queue_answers_false_and_none():
    q = _FwFifo.CreateInstanceExceptionOnSize()
    q.CleanUp()
    assert q.PushNowait(1) is False and q.PopNowait() is None


def test_nowait_is_not_refused_for_contention():
    """Two producers and two consumers: no push or pop is refused while there is room or an element."""
    n = 20000
    q = _FwFifo.CreateInstance()
    got, refused = [], []
    start = threading.Barrier(4)

    def produce(base):
        start.wait(WAIT)
        refused.extend(i for i in range(base, base + n) if not q.PushNowait(i))

    def consume():
        start.wait(WAIT)
        for _ in range(n):
            deadline = time.monotonic() + WAIT
            while (elem := q.PopNowait()) is None and time.monotonic() < deadline:
                time.sleep(0)
            got.append(elem)

    threads = [threading.Thread(target=produce, args=(0,)), threading.Thread(target=produce, args=(n,)),
               threading.Thread(target=consume), threading.Thread(target=consume)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(WAIT * 2)
    assert refused == [] and sorted(got) == list(range(2 * n))
    q.CleanUp()


def test_queue_never_cleaned_up_releases_its_elements():
    import gc
    import weakref

    class Payload:
        pass

    p = Payload()
    ref = weakref.ref(p)
    q = _FwFifo.CreateInstance()
    assert q.PushNowait(p)
    del p, q
    gc.collect()
    assert ref() is None
