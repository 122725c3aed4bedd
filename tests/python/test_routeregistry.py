"""The dispatch registry: registration, deregistration, target lookup, dropping and
clean-up."""
import threading

import pytest

from routepeers import APP_TASK, APP_TASK2, CORE_TASK, Agent, FadingAgent, Header
from velmorrte._zoln._rfw.fwssys.assys.fwsscommon import _FwSSCommon
from velmorrte._zoln._rfw.fwssys.fwcore.base.fwinvocable import _FwInvocable
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EDepInjCmd
from velmorrte._zoln._rfw.fwssys.fwmsg.disp.routefilter import _DispatchFilter as DF
from velmorrte._zoln._rfw.fwssys.fwmsg.disp.routeregistry import _DispatchRegistry as Registry, _MsgClusterMap as M
from velmorrte._zoln._rfw.fwssys.fwmsg.msg.msgconsts import _EMessagePeer as P
from velmorrte.api import EXmsgPredefinedID as X

MIN = X.MinUserDefinedID.value
C, LBL = MIN + 50, MIN + 60
THREAD_TIMEOUT = 30  # seconds


def callback(*args):
    return args


@pytest.fixture(autouse=True)
def empty_map():
    M._DepInjection(_EDepInjCmd.eDeInject)
    yield
    M._DepInjection(_EDepInjCmd.eDeInject)


@pytest.fixture
def reg():
    r = Registry(bTaskRegistry_=True)
    yield r
    r.CleanUp()


def flt(**kw):
    return DF.CreateDispatchFilter(**kw)


def test_a_new_registry_is_empty(reg):
    assert reg._regSize == 0 and reg._GetAllDispatchTargets(Header()) is None
    reg._DropInvalidTargets()
    assert not reg._EraseDispatchFilter(flt(), Agent())
    assert reg.ToString() == ""


@pytest.mark.parametrize("task", [True, False])
def test_kinds(task):
    r = Registry(task)
    assert (r._isTaskRegistry, r._isCallbackRegistry) == (task, not task)
    r.CleanUp()
    assert (r._isTaskRegistry, r._isCallbackRegistry) == (False, False)
    assert Registry()._isCallbackRegistry


def test_insert_and_duplicate(reg):
    a = Agent()
    assert reg._InsertDispatchFilter(flt(), a) and reg._regSize == 1
    dup = flt()
    assert reg._InsertDispatchFilter(dup, a) and reg._regSize == 1
    assert not dup.isValid


def test_the_same_filter_object_twice_keeps_the_stored_one(reg):
    a, f = Agent(), flt()
    assert reg._InsertDispatchFilter(f, a) and reg._InsertDispatchFilter(f, a)
    assert f.isValid and reg._regSize == 1
    assert [t._dispatchAgent for t in reg._GetAllDispatchTargets(Header())] == [a]


def test_swapped_filters_with_one_hash_are_two_registrations(reg):
    a = Agent(taskID=APP_TASK)
    f1, f2 = flt(senderID_=APP_TASK, receiverID_=APP_TASK2), flt(senderID_=APP_TASK2, receiverID_=APP_TASK)
    assert hash(f1) == hash(f2)
    assert reg._InsertDispatchFilter(f1, a) and reg._InsertDispatchFilter(f2, a)
    assert reg._regSize == 2 and f2.isValid
    assert reg._EraseDispatchFilter(flt(senderID_=APP_TASK2, receiverID_=APP_TASK), a)
    assert reg._regSize == 1 and f1.isValid and not f2.isValid
    assert reg._GetAllDispatchTargets(Header(senderID=APP_TASK, receiverID=APP_TASK2)) is not None


def test_a_plain_callable_registration_can_be_erased(reg):
    a = Agent()
    assert reg._InsertDispatchFilter(flt(), a, callback) and reg._InsertDispatchFilter(flt(), a, callback)
    assert reg._regSize == 1
    wrapper = reg._GetAllDispatchTargets(Header())[0]._dispatchCallback
    assert reg._EraseDispatchFilter(flt(), a, callback) and reg._regSize == 0
    assert not wrapper.isValid


def test_registrations_differ_by_callback_as_given(reg):
    a, i = Agent(), _FwInvocable(callback)
    assert reg._InsertDispatchFilter(flt(), a) and reg._InsertDispatchFilter(flt(), a, i)
    assert reg._InsertDispatchFilter(flt(), a, callback) and reg._regSize == 3
    assert not reg._EraseDispatchFilter(flt(), a, _FwInvocable(callback))
    assert reg._EraseDispatchFilter(flt(), a, i) and reg._regSize == 2 and i.isValid


def test_a_filter_shared_by_two_registrations_outlives_the_first_erase(reg):
    f, a, b = flt(), Agent(), Agent()
    assert reg._InsertDispatchFilter(f, a) and reg._InsertDispatchFilter(f, b) and reg._regSize == 2
    assert reg._EraseDispatchFilter(f, a)
    assert f.isValid and reg._regSize == 1
    assert [t._dispatchAgent for t in reg._GetAllDispatchTargets(Header())] == [b]


def test_refused_cards_store_nothing(reg):
    f = flt()
    f.CleanUp()
    assert not reg._InsertDispatchFilter(f, Agent()) and reg._regSize == 0
    assert not reg._InsertDispatchFilter(flt(), Agent(), 42)


def test_a_card_with_a_failing_target_is_refused_and_released(reg):
    f = flt()
    assert not reg._InsertDispatchFilter(f, FadingAgent(reads=1))
    assert reg._regSize == 0 and f.isValid
    assert reg._InsertDispatchFilter(flt(), Agent())
    assert not reg._EraseDispatchFilter(flt(), FadingAgent(reads=1)) and reg._regSize == 1


def test_erase(reg):
    a = Agent()
    assert reg._InsertDispatchFilter(flt(), a)
    assert reg._EraseDispatchFilter(flt(), a) and reg._regSize == 0
    f = flt()
    assert not reg._EraseDispatchFilter(f, a)
    assert f.isValid


def test_cluster_auto_creation(reg):
    assert reg._InsertDispatchFilter(flt(clusterID_=C, labelID_=LBL), Agent())
    assert M.IsClusterMember(C, LBL)
    assert reg._InsertDispatchFilter(flt(clusterID_=C + 1), Agent())
    assert not M.IsDefinedCluster(C + 1, bIgnoreUndefined_=True)


def test_cluster_auto_creation_switched_off(reg):
    _FwSSCommon._SetAutoCreateClusterEnabled(False)
    try:
        assert reg._InsertDispatchFilter(flt(clusterID_=C, labelID_=LBL), Agent())
    finally:
        _FwSSCommon._SetAutoCreateClusterEnabled(True)
    assert not M.IsDefinedCluster(C, bIgnoreUndefined_=True)


def test_one_target_per_agent_and_callbacks_first_hand(reg):
    a, b, c = Agent(name="a"), Agent(name="b"), Agent(name="c")
    ia, ib = _FwInvocable(callback), _FwInvocable(callback)
    assert reg._InsertDispatchFilter(flt(), a)
    assert reg._InsertDispatchFilter(flt(receiverID_=APP_TASK), a)
    assert reg._InsertDispatchFilter(flt(), b, ib)
    assert reg._InsertDispatchFilter(flt(), c)
    assert reg._InsertDispatchFilter(flt(receiverID_=APP_TASK), b)
    assert reg._InsertDispatchFilter(flt(receiverID_=APP_TASK), a, ia)
    targets = reg._GetAllDispatchTargets(Header(receiverID=APP_TASK))
    assert [(t._dispatchAgent.name, t._dispatchCallback) for t in targets] == [
        ("c", None), ("b", ib), ("a", ia)]


def test_only_plain_or_only_callback_targets(reg):
    a, b = Agent(), Agent()
    assert reg._InsertDispatchFilter(flt(), a) and reg._InsertDispatchFilter(flt(), b)
    assert [t._dispatchAgent for t in reg._GetAllDispatchTargets(Header())] == [a, b]
    r2 = Registry()
    i = _FwInvocable(callback)
    assert r2._InsertDispatchFilter(flt(), a, i)
    assert [t._dispatchCallback for t in r2._GetAllDispatchTargets(Header())] == [i]
    r2.CleanUp()


def test_no_match_gives_none(reg):
    assert reg._InsertDispatchFilter(flt(receiverID_=APP_TASK), Agent())
    assert reg._GetAllDispatchTargets(Header(receiverID=APP_TASK2)) is None


class CountingAgent(Agent):
    """Counts the questions whether it operates."""

    def __init__(self, **kw):
        super().__init__(**kw)
        self.asked = 0

    @property
    def _isOperating(self):
        self.asked += 1
        return self.operating


OTHER_TASK = APP_TASK2 + 1
# Registration order: the agent's name and the receiver its filter names (None: any).
ADDRESSED = (("a", APP_TASK), ("b", APP_TASK2), ("c", None), ("d", APP_TASK), ("e", P.ePDontCare))


@pytest.mark.parametrize("receiver, erased, found", [
    pytest.param(APP_TASK, (), "acde", id="named-and-any-in-order"),
    pytest.param(APP_TASK2, (), "bce", id="other-task"),
    pytest.param(OTHER_TASK, (), "ce", id="unnamed-task"),
    pytest.param(APP_TASK, ("a",), "cde", id="after-an-erase"),
    pytest.param(APP_TASK, ("c",), "ade", id="after-erasing-an-any"),
])
def test_a_point_to_point_lookup_asks_only_the_cards_that_can_match(reg, receiver, erased, found):
    agents = {}
    for name, rcv in ADDRESSED:
        agents[name] = CountingAgent(name=name)
        kw = {} if rcv is None else {"receiverID_": rcv}
        assert reg._InsertDispatchFilter(flt(**kw), agents[name])
    for name in erased:
        rcv = dict(ADDRESSED)[name]
        assert reg._EraseDispatchFilter(flt(**({} if rcv is None else {"receiverID_": rcv})), agents[name])
    for a in agents.values():
        a.asked = 0
    targets = reg._GetAllDispatchTargets(Header(receiverID=receiver)) or []
    assert "".join(t._dispatchAgent.name for t in targets) == found
    assert not [name for name, a in agents.items() if a.asked and name not in found]


def test_invalid_targets_are_skipped_then_dropped(reg):
    a, b = Agent(), Agent()
    f = flt()
    assert reg._InsertDispatchFilter(f, a) and reg._InsertDispatchFilter(flt(), b, callback)
    a.operating = False
    assert [t._dispatchAgent for t in reg._GetAllDispatchTargets(Header())] == [b]
    assert reg._regSize == 2
    reg._DropInvalidTargets()
    assert reg._regSize == 1 and not f.isValid
    b.operating = False
    reg._DropInvalidTargets()
    assert reg._regSize == 0


def test_clean_up_is_final_and_neutral():
    r = Registry(True)
    f = flt()
    assert r._InsertDispatchFilter(f, Agent())
    r.CleanUp()
    assert not f.isValid
    assert r._regSize == 0 and r._GetAllDispatchTargets(Header()) is None and r._ToString() is None
    g = flt()
    assert not r._InsertDispatchFilter(g, Agent()) and not r._EraseDispatchFilter(g, Agent()) and g.isValid
    r._DropInvalidTargets()
    r.CleanUp()


def test_concurrent_registrations_and_lookups():
    r = Registry(True)
    threads, rounds = 6, 30
    agents = [Agent(taskID=APP_TASK + n) for n in range(threads)]
    barrier = threading.Barrier(threads + 1)
    failures = []

    def register(n):
        barrier.wait(timeout=THREAD_TIMEOUT)
        try:
            for i in range(rounds):
                if not r._InsertDispatchFilter(flt(clusterID_=MIN + 500 + i), agents[n]):
                    failures.append(("insert", n, i))
                r._GetAllDispatchTargets(Header())
        except Exception as exc:
            failures.append(exc)

    workers = [threading.Thread(target=register, args=(n,)) for n in range(threads)]
    for w in workers:
        w.start()
    barrier.wait(timeout=THREAD_TIMEOUT)
    for w in workers:
        w.join(timeout=THREAD_TIMEOUT)
    assert not any(w.is_alive() for w in workers) and failures == []
    assert r._regSize == threads * rounds
    r.CleanUp()
