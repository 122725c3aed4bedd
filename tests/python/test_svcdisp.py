"""The dispatcher service with real receiver queues behind test agents: the singleton,
the registry, delivery in its four payload modes, the back log with its retries and
limits, the cycle's order and run gate, the reports of every dropped receiver, the
rebuilding of received messages and the clean-up."""
import contextlib
import gc
import itertools
import pickle
import threading
import time
import types

import pytest

from rblpeers import (Ceasing, Profile, Task, bound, dispatcher_kept,  # noqa: F401 (a fixture)
                      dispatcher_publication_kept, runnable_class)
from routepeers import Agent
from velmorrte._zoln._rfw.fwssys.assys.fwsscommon import _FwSSCommon
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.absrunner import _AbsRunnable
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.afwfacility import _AbsFwService
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.svcdisp import _SvcDispatcher as D
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskkit import _EFwsID as Sid
from velmorrte._zoln._rfw.fwssys.fwcore.logging.logconsts import _ELogLevel as LL, _LogConfig
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EExecutionCmdID as X
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code
from velmorrte._zoln._rfw.fwssys.fwmsg.disp.fwfifo import _FwFifo
from velmorrte._zoln._rfw.fwssys.fwmsg.disp.routefilter import _DispatchFilter as DF
from velmorrte._zoln._rfw.fwssys.fwmsg.disp.routeregistry import _DispatchTarget
from velmorrte._zoln._rfw.fwssys.fwmsg.msg.fwcargo import _FwCargo
from velmorrte._zoln._rfw.fwssys.fwmsg.msg.fwenvelopehdr import _FwEnvelopeHeader as H
from velmorrte._zoln._rfw.fwssys.fwmsg.msg.iffwenvelope import _IFwEnvelope
from velmorrte._zoln._rfw.fwssys.fwmsg.msg.msgconsts import (_EMessageChannel as Ch, _EMessageCluster as Cl,
                                                            _EMessageLabel as L, _EMessageType as T)

SENDER = 501090
TASKS = (501101, 501102, 501103, 501104)
IRRESPONSIVE = 9
MAX_RETRY = 3
THREAD_TIMEOUT = 30  # seconds
CLEANER_HEAD_START = 0.2  # seconds for the cleaner to reach the delivery-data mutex


class DrivingTask:
    """Stands in for the dispatcher's task: running until told otherwise."""

    def __init__(self):
        self.isRunning = True
        self.ceaseTLBState = types.SimpleNamespace(_isNone=True)

    def __getattr__(self, name):
        return None  # what the runnable asks of its task beyond the above: not set


class Receiver(Agent):
    """A receiver agent with a real external queue; counts the pushes it was offered."""

    def __init__(self, taskID, size=4, onPush=None):
        super().__init__(taskID=taskID)
        self.queue = _FwFifo.CreateInstance(maxSize_=size)
        self.pushes, self.abort, self.onPush = 0, False, onPush

    def _PushMessage(self, msg_, msgDump_, pldDump_, bCustomPL_=None, customDesCB_=None, callback_=None):
        self.pushes += 1
        if self.onPush:
            self.onPush(self)
        if self.abort:
            return X.eAbortOrFailed
        entry = (msg_.uniqueID, msgDump_, pldDump_, bCustomPL_, customDesCB_, callback_)
        return X.eContinueOrOK if self.queue.PushNowait(entry) else X.eStopOrNOK

    def Received(self):
        """The messages in the queue, rebuilt as the receiver would, in order."""
        out = []
        while (e := self.queue.PopNowait()) is not None:
            out.append(D._DeserializeMsg(True, e[0], e[1], pldDump_=e[2], bCustomPL_=e[3], customDesCB_=e[4]))
        return out

    def Fill(self):
        while self.queue.PushNowait(("filler",)):
            pass

    def Drain(self):
        while self.queue.PopNowait() is not None:
            pass


class CustomCargo(_FwCargo):
    """A payload that marshals itself."""
    isCustomMarshalingRequired = property(lambda self: True)

    @staticmethod
    def SerializePayload(payload_):
        return pickle.dumps(payload_.container)

    @staticmethod
    def DeserializePayload(data_):
        return CustomCargo(pickle.loads(data_))


class TextCargo(CustomCargo):
    @staticmethod
    def SerializePayload(payload_):
        return "not bytes"


class FailingCargo(CustomCargo):
    @staticmethod
    def SerializePayload(payload_):
        raise RuntimeError("cannot")


class AppMsg(_IFwEnvelope):
    """An application message: serialised whole by the host's pickler, numbered in creation order."""
    numbers = itertools.count(1)

    def __init__(self, receiverID=TASKS[0], channelID=Ch.eChInterTask, payload=None):
        super().__init__()
        self.hdr = H(bSkipCheck_=True, typeID_=T.eTIntraProcess, channelID_=channelID, clusterID_=Cl.eCDontCare,
                     labelID_=L.eLDontCare, senderID_=SENDER, receiverID_=receiverID)
        self.uid, self.pl = next(AppMsg.numbers), None
        if payload is not None:
            self.AttachPayload(payload)

    isValid = property(lambda self: self.hdr.isValid)
    isFwMsg = property(lambda self: False)
    isVmoMsg = property(lambda self: True)
    isInternalMsg = property(lambda self: self.hdr.channelID is Ch.eChIntraTask)
    uniqueID = property(lambda self: self.uid)
    header = property(lambda self: self.hdr)
    payload = property(lambda self: self.pl)

    def AttachPayload(self, payld_):
        old = self.pl
        if payld_ is None or payld_.isValidPayload:
            self.pl = payld_
        return old


class UnreadableMsg(AppMsg):
    """Dumps, but its dump cannot be read back."""

    def __setstate__(self, state_):
        raise ValueError("unreadable")


def message(payload=None):
    return AppMsg(payload=payload)


@contextlib.contextmanager
def RunningDispatcher():
    """The installed dispatcher, running on a stand-in task; released with the table and
    withdrawn from the runnable classes."""
    with dispatcher_publication_kept():
        _AbsFwService._CFwsTable._InitTable()
        d = D._GetInstance(bCreate_=True)
        assert d is not None
        d._AbsRunnable__ft = DrivingTask()
        yield d
        d.CleanUp()
        _AbsFwService._CFwsTable._CleanUpTable()


@pytest.fixture
def disp():
    with RunningDispatcher() as d:
        yield d


@pytest.fixture
def receivers(disp):
    """Receivers registered with a filter that takes every message, in task order."""
    made = []

    def register(n=1, **kw):
        new = [Receiver(TASKS[len(made) + i], **kw) for i in range(n)]
        for r in new:
            assert disp._RegisterAgentDispatchFilter(DF.CreateDispatchFilter(), r)
        made.extend(new)
        return new

    yield register
    for r in made:
        r.queue.CleanUp()


@pytest.fixture
def warned(capsys):
    """Warnings printed (every level on); a reader of what was printed since its last call."""
    _LogConfig(bRelMode_=False, eLogLevel_=LL.eTrace, eUserLogLevel_=LL.eTrace)
    capsys.readouterr()
    yield lambda: capsys.readouterr().out
    _LogConfig()._RestoreDefault()


# ---- Singleton and registry.

def runnables_reach(disp):
    """Whether runnables and the back-log items of their queues reach disp."""
    return _AbsRunnable._AbsRunnable__FwDispRbl is disp and _AbsRunnable._ARBackLogItem._FwDispInst is disp


@pytest.mark.usefixtures("dispatcher_kept")
def test_singleton(reported, codes):
    assert D._GetInstance() is None
    _AbsFwService._CFwsTable._InitTable()
    try:
        d = D._GetInstance(True)
        assert D._GetInstance(bCreate_=True) is d and _AbsFwService._GetFwsInstance(Sid.eSvcDisp) is d
        assert d._isSelfManagingInternalQueue and D._SvcDispatcher__tskPrf.isValid
        reported()
        beside = D()
        assert reported() == codes(Code.VFE_00061)
        assert beside._rblType is None and D._GetInstance() is d and _AbsFwService._GetFwsInstance(Sid.eSvcDisp) is d
        assert runnables_reach(d)
        beside.CleanUp()
        d.CleanUp()
        assert D._GetInstance() is None and D._SvcDispatcher__tskPrf is None and d._isSelfManagingInternalQueue
        assert runnables_reach(d)
        again = D._GetInstance(True)
        assert again is not d and again._fwSID is Sid.eSvcDisp
        assert runnables_reach(again)
        again.CleanUp()
    finally:
        _AbsFwService._CFwsTable._CleanUpTable()


@pytest.mark.usefixtures("dispatcher_kept")
def test_messaging_off_leaves_no_singleton(reported, codes):
    _AbsFwService._CFwsTable._InitTable()
    _FwSSCommon._SetSubsysMsgDisabled(True)
    try:
        reported()
        assert D._GetInstance(True) is None and D._GetInstance() is None
        assert Code.VFE_00957.toSInt in reported()
    finally:
        _FwSSCommon._SetSubsysMsgDisabled(False)
        _AbsFwService._CFwsTable._CleanUpTable()


def test_registration_needs_a_running_dispatcher_with_an_idle_gate(disp):
    agent = Receiver(TASKS[0])
    task = disp._AbsRunnable__ft
    task.isRunning = False
    assert not disp._RegisterAgentDispatchFilter(DF.CreateDispatchFilter(), agent)
    task.isRunning = True
    assert disp._numRegisterations == 0
    assert disp._RegisterAgentDispatchFilter(DF.CreateDispatchFilter(), agent) and disp._numRegisterations == 1
    assert not disp._RegisterAgentDispatchFilter(None, agent) and not disp._RegisterAgentDispatchFilter("filter", agent)
    assert disp._ToString() == disp._ToString(annex_="ignored") and disp._ToString().endswith("[registrations=1]")
    disp._fwSSM._HMDrsBB(False)
    assert disp._numRegisterations == 0
    assert not disp._DeregisterAgentDispatchFilter(DF.CreateDispatchFilter(), agent)
    agent.queue.CleanUp()


def test_registration_drops_the_cards_of_ended_receivers(disp, receivers):
    """No cycle runs here: the registration alone lets the cards of ended receivers go."""
    ended, live = receivers(2)
    ended.operating = False
    assert disp._numRegisterations == 2
    receivers()
    assert disp._numRegisterations == 2 and live.operating


# ---- Delivery.

def test_pre_checks(disp, receivers, reported, codes):
    receivers()
    reported()
    _FwSSCommon._SetSubsysMsgDisabled(True)
    try:
        assert not disp._DispatchMessage(message())
    finally:
        _FwSSCommon._SetSubsysMsgDisabled(False)
    assert reported() == []
    internal = AppMsg(receiverID=SENDER, channelID=Ch.eChIntraTask)
    for bad in (None, "text", internal):
        assert not disp._DispatchMessage(bad)
    assert reported() == codes(Code.VFE_00064, Code.VFE_00064, Code.VFE_00064)
    disp._AbsRunnable__ft.isRunning = False
    assert not disp._DispatchMessage(message())
    assert reported() == codes(Code.VFE_00063)


def payload_of(mode):
    return {"none": None, "by-reference": _FwCargo(bSkipSerDes_=True), "with-message": _FwCargo({"k": [1, 2]}),
            "custom": CustomCargo({"k": [1, 2]})}[mode]


@pytest.mark.parametrize("mode", ["none", "by-reference", "with-message", "custom"])
@pytest.mark.parametrize("n", [1, 3])
def test_payload_modes(mode, n, disp, receivers):
    rs = receivers(n)
    pl = payload_of(mode)
    m = message(pl)
    assert disp._DispatchMessage(m)
    assert m.payload is pl, "the sender keeps its payload"
    for r in rs:
        uid, dump, pld, custom, des, cb = r.queue.PopNowait()
        assert uid == m.uniqueID and isinstance(dump, bytes) and cb is None
        if mode in ("none", "with-message"):
            assert (pld, custom, des) == (None, None, None)
        elif mode == "by-reference":
            assert (pld, custom, des) == (pl, False, None) and pld is pl
        else:
            assert isinstance(pld, bytes) and custom is True and des == CustomCargo.DeserializePayload
        copy = D._DeserializeMsg(True, uid, dump, pldDump_=pld, bCustomPL_=custom, customDesCB_=des)
        assert copy.uniqueID == m.uniqueID and copy is not m
        if mode == "none":
            assert copy.payload is None
        elif mode == "by-reference":
            assert copy.payload is pl
        else:
            assert copy.payload is not pl and copy.payload.container == {"k": [1, 2]}


@pytest.mark.parametrize("cargo,code,switch", [
    pytest.param(TextCargo({}), Code.UE_00060, True, id="no-bytes"),
    pytest.param(FailingCargo({}), Code.UE_00059, True, id="serializer-raises"),
    pytest.param(CustomCargo({}), None, False, id="custom-marshaling-off"),
])
def test_custom_payload_failures_keep_the_message(cargo, code, switch, disp, receivers, reported, codes):
    r, = receivers()
    m = message(cargo)
    reported()
    _FwSSCommon._SetCustomPayloadSerDesEnabled(switch)
    try:
        assert not disp._DispatchMessage(m)
    finally:
        _FwSSCommon._SetCustomPayloadSerDesEnabled(True)
    assert reported() == (codes(code) if code else [])
    assert m.payload is cargo and r.queue.qsize == 0


def test_no_receiver(disp, reported, codes):
    pl = _FwCargo(bSkipSerDes_=True)
    m = message(pl)
    reported()
    assert not disp._DispatchMessage(m)
    assert reported() == codes(Code.UE_00061) and m.payload is pl


def test_receivers_not_served_are_reported(disp, receivers, reported, codes):
    first, gone, aborting, fine = receivers(4)
    first.onPush = lambda _: setattr(gone, "operating", False)  # gone after the look-up: its target is no longer valid
    aborting.abort = True
    reported()
    assert disp._DispatchMessage(message())
    assert reported() == codes(Code.UE_00150, Code.UE_00152)
    assert fine.queue.qsize == 1 and disp._SvcDispatcher__FailedPushes(aborting.taskID) == 1
    assert disp._SvcDispatcher__iqsize == 0


def test_only_skipped_receivers_answer_false(disp, receivers):
    r, = receivers()
    r.abort = True
    assert not disp._DispatchMessage(message())
    assert disp._SvcDispatcher__iqsize == 0


# ---- Back log, retries and the cycle.

def test_full_queue_is_retried_twice_then_dropped_by_name(disp, receivers, warned):
    full, free = receivers(2, size=2)
    full.Fill()
    m = message()
    assert disp._DispatchMessage(m)
    assert free.queue.qsize == 1 and disp._SvcDispatcher__p == [full.taskID] and disp._SvcDispatcher__iqsize == 1
    warned()
    assert disp._RunExecutable()
    assert disp._SvcDispatcher__iqsize == 1 and full.pushes == 2
    assert disp._RunExecutable()
    out = warned()
    assert f"Message {m.uniqueID} dropped after {MAX_RETRY} refused deliveries in a row; receivers not served: {full.taskID};" in out
    assert full.pushes == 3 and disp._SvcDispatcher__iqsize == 0 and disp._SvcDispatcher__p == []
    assert disp._RunExecutable() and full.pushes == 3


def test_a_waiting_receiver_queues_behind_its_back_log(disp, receivers):
    r, = receivers(size=2)
    r.Fill()
    first = message()
    assert disp._DispatchMessage(first)
    r.Drain()
    second = message()
    assert disp._DispatchMessage(second), "back-logged counts as delivered"
    assert r.pushes == 1 and r.queue.qsize == 0 and disp._SvcDispatcher__iqsize == 2
    assert disp._RunExecutable()
    assert [m.uniqueID for m in r.Received()] == [first.uniqueID, second.uniqueID]
    assert disp._SvcDispatcher__p == [] and disp._SvcDispatcher__iqsize == 0


def test_the_cycle_delivers_in_the_order_of_unique_numbers(disp, receivers):
    r, = receivers(size=4)
    older, newer = message(), message()
    r.Fill()
    assert disp._DispatchMessage(newer) and disp._DispatchMessage(older)
    r.Drain()
    assert disp._RunExecutable()
    assert [m.uniqueID for m in r.Received()] == [older.uniqueID, newer.uniqueID]


def test_an_irresponsive_receiver_is_named_and_then_skipped(disp, receivers, warned):
    r, = receivers()
    r.abort = True
    for _ in range(IRRESPONSIVE - 1):
        assert not disp._DispatchMessage(message())
    r.abort = False
    r.Fill()
    warned()
    m = message()
    assert not disp._DispatchMessage(m), "the ninth failure refuses the message"
    out = warned()
    assert f"threshold of {IRRESPONSIVE} for task {r.taskID}" in out
    assert f"Message {m.uniqueID} " not in out, "a refused send names no message: its sender never got the id"
    assert disp._SvcDispatcher__FailedPushes(r.taskID) == IRRESPONSIVE and disp._SvcDispatcher__iqsize == 0


def test_the_cycle_skips_an_irresponsive_receiver_without_a_push(disp, receivers, warned):
    stuck, = receivers(size=2)
    stuck.Fill()
    sent = [message() for _ in range(5)]
    for m in sent:
        assert disp._DispatchMessage(m)
    assert stuck.pushes == 1 and disp._SvcDispatcher__iqsize == 5
    warned()
    assert disp._RunExecutable() and disp._RunExecutable()
    out = warned()
    assert disp._SvcDispatcher__FailedPushes(stuck.taskID) >= IRRESPONSIVE
    assert f"threshold of {IRRESPONSIVE} for task {stuck.taskID}" in out
    pushes = stuck.pushes
    while disp._SvcDispatcher__iqsize:
        assert disp._RunExecutable()
    assert stuck.pushes == pushes, "no push to an irresponsive receiver"
    out += warned()
    assert all(f"Message {m.uniqueID} dropped after " in out for m in sent), "each lost message named"
    assert f"{IRRESPONSIVE} refused deliveries in a row; receivers not served: {stuck.taskID};" in out


@pytest.mark.parametrize("fault, why", [
    pytest.param(lambda r: setattr(r, "abort", True), "lost for task {tid}: it could not be pushed", id="push-aborted"),
    pytest.param(lambda r: setattr(r, "operating", False), "not delivered: the agent of a receiver gives no task id",
                 id="receiver-gone"),
])
def test_the_cycle_names_each_back_logged_message_it_loses(fault, why, disp, receivers, warned):
    r, = receivers(size=2)
    r.Fill()
    m = message()
    assert disp._DispatchMessage(m)
    r.Drain()
    fault(r)
    warned()
    assert disp._RunExecutable()
    assert f"Message {m.uniqueID} " + why.format(tid=r.taskID) in warned()
    assert disp._SvcDispatcher__iqsize == 0


def test_the_cycle_drops_an_item_it_cannot_rebuild(disp, receivers, reported, codes):
    r, = receivers(size=2)
    r.Fill()
    assert disp._DispatchMessage(UnreadableMsg())
    r.Drain()
    reported()
    assert disp._RunExecutable()
    assert reported()[-1:] == codes(Code.UE_00058), "after the serialiser's own reports"
    assert r.pushes == 1 and disp._SvcDispatcher__iqsize == 0 and disp._SvcDispatcher__p == []


BACK_LOG_SIZE = 200


# A send refused as a whole names no message id, which its sender never got; one that
# reached a receiver names the message as lost for the others.
@pytest.mark.parametrize("withFree,answer,expected", [
    pytest.param(False, False, "Message not accepted: the back log is full ({size} entries); receivers not served: {stuck};",
                 id="nobody-served"),
    pytest.param(True, True, "Message {uid} lost for task {stuck}: it could not be pushed", id="one-served"),
])
def test_a_full_back_log_names_the_receivers_it_loses(withFree, answer, expected, disp, receivers, warned):
    stuck, = receivers(size=2)
    free, = receivers(size=0)
    stuck.Fill()
    free.operating = withFree
    for _ in range(BACK_LOG_SIZE):
        assert disp._DispatchMessage(message())
    assert disp._SvcDispatcher__iqsize == BACK_LOG_SIZE
    warned()
    m = message()
    assert disp._DispatchMessage(m) is answer
    out = warned()
    assert expected.format(size=BACK_LOG_SIZE, stuck=stuck.taskID, uid=m.uniqueID) in out, out
    assert (f"Message {m.uniqueID} " in out) == answer, out


# ---- Run gate and stops.

def test_the_cycle_counts_an_engaged_gate_and_stops(disp):
    gate = disp._fwSSM
    assert disp._RunExecutable()
    gate._HMDrsBB(False)
    assert not disp._RunExecutable() and gate._HCDRS__c == 1
    gate._HMDrsBB(True)
    assert not disp._RunExecutable() and gate._HCDRS__c == -2
    disp._AbsRunnable__ft.isRunning = False
    assert not disp._RunExecutable()


def engage_gate(_disp):
    _AbsFwService._HMDrsBB(False)


def stop_own_task(disp):
    disp._AbsRunnable__ft.isRunning = False


@pytest.mark.parametrize("stop", [
    pytest.param(engage_gate, id="gate-engages"),
    pytest.param(stop_own_task, id="own-task-stops"),  # its task found once per delivery, asked at each test
])
def test_gate_engaging_mid_delivery(stop, disp, receivers, warned):
    first, second, third = receivers(3)
    first.onPush = lambda _: stop(disp)
    warned()
    m = message()
    assert disp._DispatchMessage(m), "the first receiver has it"
    assert (first.queue.qsize, second.pushes, third.pushes) == (1, 0, 0)
    out = warned()
    assert f"Message {m.uniqueID} lost for task {second.taskID}, {third.taskID}:" in out


# A dispatcher whose class overrides a serving member answers as its class does, from the
# pre-check on or from the moment its class changes in the middle of a delivery (the
# cease mode is asked at the pre-check only, whether it runs before each receiver).
SERVING_OVERRIDES = [
    pytest.param({"isRunning": property(lambda self: False)}, False, 0, id="stopped-by-its-class"),
    pytest.param({"_isRunning": property(lambda self: False)}, False, 0, id="stopped-by-its-inner-member"),
    pytest.param({"_isInLcCeaseMode": property(lambda self: True)}, False, 1, id="ceasing-by-its-class"),
    pytest.param({"isRunning": property(lambda self: True)}, True, 1, id="running-by-its-class"),
]


@contextlib.contextmanager
def dispatcher_class(disp, members):
    """disp as an instance of a subclass defining members, until the block ends."""
    disp.__class__ = type("OverridingDispatcher", (D,), {"__slots__": (), **members})
    try:
        yield
    finally:
        disp.__class__ = D


@pytest.mark.parametrize("members, served, secondPushes", SERVING_OVERRIDES)
def test_the_dispatchers_class_answers_whether_it_serves(members, served, secondPushes, disp, receivers, reported,
                                                         codes):
    first, second = receivers(2)
    reported()
    with dispatcher_class(disp, members):
        assert disp._DispatchMessage(message()) is served
    assert reported() == ([] if served else codes(Code.VFE_00063))
    assert (first.pushes, second.pushes) == (served, served)
    with contextlib.ExitStack() as changed:
        first.onPush = lambda _: changed.enter_context(dispatcher_class(disp, members))
        assert disp._DispatchMessage(message()), "the first receiver has it"
    assert (first.pushes, second.pushes) == (1 + served, served + secondPushes)


def test_a_cycle_stopped_after_a_push_hands_nothing_on(disp, receivers, warned):
    a, b = receivers(2, size=2)
    a.Fill()
    b.Fill()
    assert disp._DispatchMessage(message()) and disp._DispatchMessage(message())
    a.Drain()
    b.Drain()

    def stop(_):
        disp._AbsRunnable__ft.isRunning = False

    a.onPush = stop
    warned()
    assert not disp._RunExecutable()
    assert a.queue.qsize == 1 and b.pushes == 1, "nothing after the stop"
    assert disp._SvcDispatcher__iqsize == 0 and disp._SvcDispatcher__p == []
    assert str(b.taskID) in warned()


# ---- Rebuilding.

def test_rebuild_failures(reported, codes):
    dump = pickle.dumps(message())

    def raising(_):
        raise ValueError("no")

    reported()
    assert D._DeserializeMsg(True, 7, dump, pldDump_=b"x", bCustomPL_=True, customDesCB_=raising) is None
    assert D._DeserializeMsg(True, 7, dump, pldDump_=b"x", bCustomPL_=True, customDesCB_=lambda d: 5) is None
    assert D._DeserializeMsg(True, 7, b"garbage") is None
    assert D._DeserializeMsg(False, 7, dump) is None, "a framework dump is read as one"
    assert codes(Code.UE_00056, Code.UE_00057)[0] in reported()
    assert D._DeserializeMsg(True, 7, dump, pldDump_=None, bCustomPL_=True, customDesCB_=raising) is not None


# ---- Bookkeeping classes.

def test_retry_map():
    rm = D._DeliveryRetryMap(3)
    assert not rm._IsThresholdReached(1) and not rm._IsThresholdReached(None) and not rm._UpdateMap(None)
    assert rm._UpdateMapByList([1]) is None and rm._DeliveryRetryMap__map is None
    assert not rm._UpdateMap(1) and rm._DeliveryRetryMap__map == {1: 1}
    rm2 = D._DeliveryRetryMap(3, {10: 1, 20: 0})
    assert rm2._UpdateMapByList([10, 30]) is None and rm2._DeliveryRetryMap__map == {10: 2}
    assert rm2._UpdateMapByList([10]) == [10]
    assert rm2._UpdateMapByList([]) is None and rm2._DeliveryRetryMap__map == {}
    rm.CleanUp()
    assert rm._DeliveryRetryMap__map is None


def targets(*tids):
    return [_DispatchTarget(Agent(taskID=t)) for t in tids]


# (seed counts, failed deliveries, task ids answered by the last one, task ids left on the item)
@pytest.mark.parametrize("seed,rounds,spent,left", [
    pytest.param({1: 1}, 1, None, [1], id="one-failure-below-limit"),
    pytest.param({1: 1}, 2, [1], None, id="second-failure-spends-it"),
    pytest.param({1: 1, 2: 0}, 1, None, [1, 2], id="both-below-limit"),
    pytest.param({1: 2, 2: 0}, 1, [1], [2], id="one-spent-one-left"),
])
def test_back_log_item_counts_failed_deliveries(seed, rounds, spent, left):
    item = D._DispBackLogItem(True, 7, b"dump", targets(*seed), seed)
    for _ in range(rounds):
        answer = item._UpdateDispTargetList(targets(*seed))  # every target still waits

    def ids(ts):
        return None if ts is None else [t._dispatchAgent._agentTaskID for t in ts]

    assert ids(answer) == spent and ids(item._dispatchTargets) == left
    item.CleanUp()
    assert (item._dispatchTargets, item._msgUID, item._msgDump, item._retryCount, item._message) == (None,) * 5


def test_back_log_item_retry_counter():
    item = D._DispBackLogItem(False, 7, b"dump", targets(1), {1: 0})
    assert [item._UpdateRetryCounter(targets(1)) for _ in range(3)] == [False, False, True]
    assert item._retryCount == 4 and item._isMaxRetryCountReached


# ---- Clean-up.

def test_clean_up(disp, receivers, reported, codes):
    r, = receivers(size=2)
    r.Fill()
    assert disp._DispatchMessage(message())
    disp.CleanUp()
    assert disp._isInvalid and disp._numRegisterations == 0 and disp._ToString() is None
    assert not disp._RegisterAgentDispatchFilter(DF.CreateDispatchFilter(), r)
    reported()
    assert not disp._DispatchMessage(message())
    assert reported() == codes(Code.VFE_00063)
    assert not disp._RunExecutable() and D._GetInstance() is None
    assert not _AbsFwService.IsActiveFws(Sid.eSvcDisp)


def test_a_clean_up_waits_for_a_delivery_under_way(disp, receivers):
    first, second = receivers(2)
    cleaner = threading.Thread(target=disp.CleanUp)

    def start_clean_up(_):
        cleaner.start()
        time.sleep(CLEANER_HEAD_START)

    first.onPush = start_clean_up
    assert disp._DispatchMessage(message())
    cleaner.join(THREAD_TIMEOUT)
    assert not cleaner.is_alive() and disp._isInvalid
    assert second.queue.qsize == 1, "the delivery under way ended before the release"


# ---- Runnables as receivers: the runnable's own push, or its class's override.

Receiving = runnable_class("RunExecutable", "ProcessExternalMsg", name="Receiving")


class PushOverride(Receiving):
    """A runnable whose class takes the push over: records what it was offered."""

    def __init__(self, *args, **kwargs):
        self.offered = []
        super().__init__(*args, **kwargs)

    def _PushMessage(self, msg_, msgDump_, pldDump_=None, bCustomPL_=None, customDesCB_=None, callback_=None):
        self.offered.append(msg_.uniqueID)
        return X.eContinueOrOK


@pytest.mark.parametrize("cls, queued, offered", [
    pytest.param(Receiving, True, False, id="own-push"),
    pytest.param(PushOverride, False, True, id="override-wins"),
])
def test_a_runnable_receiver_gets_the_push_its_class_takes(disp, cls, queued, offered):
    xq = _FwFifo.CreateInstanceBlockingOnSize(4)
    rbl, task = bound(cls, Profile(xq=xq), isRunning=True, isStarted=True)
    assert disp._RegisterAgentDispatchFilter(DF.CreateDispatchFilter(), rbl)
    msg = message()
    assert disp._DispatchMessage(msg) is True
    items = [xq.PopNowait()._msgUID for _ in range(xq.qsize)]
    assert items == ([msg.uniqueID] if queued else [])
    assert getattr(rbl, "offered", []) == ([msg.uniqueID] if offered else [])
    xq.CleanUp()
    rbl.CleanUp()


# ---- A runnable receiver's agent queries: its class's overrides win, even those made
# after the registration (the dispatcher judges a class anew when it changes).

def offer_push(self, msg_, msgDump_, pldDump_=None, bCustomPL_=None, customDesCB_=None, callback_=None):
    self.offered.append(msg_.uniqueID)
    return X.eContinueOrOK


# (members the class defines, members set on the class after the registration, what the
# test then changes on the runnable, queued in its own queue, offered to the override,
# the dispatcher's answer, the receivers waiting in the back log)
AGENT_OVERRIDES = [
    pytest.param({}, {}, {}, 1, 0, True, [], id="keeps-the-runtimes"),
    pytest.param({"_isOperating": property(lambda self: self.operating)}, {}, {"operating": False}, 0, 0, False, [],
                 id="operating-override-says-no"),
    pytest.param({}, {"_isOperating": property(lambda self: False)}, {}, 0, 0, False, [],
                 id="operating-override-added-later"),
    pytest.param({}, {"_PushMessage": offer_push}, {}, 0, 1, True, [], id="push-override-added-later"),
    pytest.param({"_agentTaskID": property(lambda self: 777)}, {}, {"full": True}, 0, 0, True, [777],
                 id="task-id-override-names-the-waiting-receiver"),
]


@pytest.mark.parametrize("members, later, change, queued, offered, answer, waiting", AGENT_OVERRIDES)
def test_a_runnable_receivers_overrides_win(disp, members, later, change, queued, offered, answer, waiting):
    cls = type("Overriding", (Receiving,), dict(members))
    xq = _FwFifo.CreateInstanceBlockingOnSize(2)
    rbl, task = bound(cls, Profile(xq=xq), isRunning=True, isStarted=True)
    rbl.operating, rbl.offered = True, []
    assert disp._RegisterAgentDispatchFilter(DF.CreateDispatchFilter(), rbl)
    assert disp._DispatchMessage(message()) is True  # the class judged once as it was
    xq.PopNowait().CleanUp()
    for name, value in later.items():
        setattr(cls, name, value)
    fillers = 0
    while change.get("full") and xq.PushNowait("filler"):
        fillers += 1
    rbl.operating = change.get("operating", True)
    assert disp._DispatchMessage(message()) is answer
    assert (xq.qsize - fillers, len(rbl.offered)) == (queued, offered)
    assert disp._SvcDispatcher__p == waiting
    xq.CleanUp()
    rbl.CleanUp()


def test_a_push_set_on_the_runnable_after_the_registration_wins(disp):
    xq = _FwFifo.CreateInstanceBlockingOnSize(2)
    rbl, task = bound(Receiving, Profile(xq=xq), isRunning=True, isStarted=True)
    rbl.offered = []
    assert disp._RegisterAgentDispatchFilter(DF.CreateDispatchFilter(), rbl)
    assert disp._DispatchMessage(message()) is True  # the class judged once as it was
    xq.PopNowait().CleanUp()
    rbl._PushMessage = types.MethodType(offer_push, rbl)
    assert disp._DispatchMessage(message()) is True
    assert (xq.qsize, len(rbl.offered)) == (0, 1)
    xq.CleanUp()
    rbl.CleanUp()


# (the driving task put in the runnable's field after the registration, the dispatcher's
# answer, messages queued)
SWAPPED_TASKS = [
    pytest.param({"isRunning": True, "isStarted": True}, True, 1, id="another-running-task"),
    pytest.param({"isTerminated": True}, False, 0, id="a-terminated-task"),
    pytest.param({"isRunning": True, "isStarted": True, "ceaseTLBState": Ceasing(none=False)}, False, 0,
                 id="a-task-in-cease-mode"),
]


@pytest.mark.parametrize("state, answer, queued", SWAPPED_TASKS)
def test_a_runnable_receiver_is_asked_about_the_task_it_holds_now(disp, state, answer, queued):
    xq = _FwFifo.CreateInstanceBlockingOnSize(2)
    rbl, task = bound(Receiving, Profile(xq=xq), isRunning=True, isStarted=True)
    assert disp._RegisterAgentDispatchFilter(DF.CreateDispatchFilter(), rbl)
    assert disp._DispatchMessage(message()) is True
    xq.PopNowait().CleanUp()
    rbl._AbsRunnable__ft = Task(task._daprofile, **state)
    assert disp._DispatchMessage(message()) is answer
    assert xq.qsize == queued
    xq.CleanUp()
    rbl.CleanUp()


# (what the runnable's external-queue field holds after the registration, the
# dispatcher's answer)
SWAPPED_QUEUES = [
    pytest.param(True, True, id="another-queue"),
    pytest.param(False, False, id="no-queue"),
]


@pytest.mark.parametrize("another, answer", SWAPPED_QUEUES)
def test_a_runnable_receiver_is_pushed_into_the_queue_it_holds_now(disp, another, answer):
    first = _FwFifo.CreateInstanceBlockingOnSize(2)
    rbl, task = bound(Receiving, Profile(xq=first), isRunning=True, isStarted=True)
    assert disp._RegisterAgentDispatchFilter(DF.CreateDispatchFilter(), rbl)
    assert disp._DispatchMessage(message()) is True
    first.PopNowait().CleanUp()
    now = _FwFifo.CreateInstanceBlockingOnSize(2) if another else None
    rbl._AbsRunnable__xq = now
    assert disp._DispatchMessage(message()) is answer
    assert (first.qsize, now.qsize if now else 0) == (0, int(answer))
    for q in (first, now):
        if q is not None:
            q.CleanUp()
    rbl.CleanUp()


@pytest.mark.parametrize("running, answer", [pytest.param(False, False, id="a-stopped-task"),
                                             pytest.param(True, True, id="a-running-task")])
def test_the_dispatcher_asks_the_task_it_holds_now(disp, receivers, running, answer, reported, codes):
    r, = receivers()
    assert disp._DispatchMessage(message()) is True
    swapped = DrivingTask()
    swapped.isRunning = running
    disp._AbsRunnable__ft = swapped
    reported()
    assert disp._DispatchMessage(message()) is answer
    assert reported() == ([] if running else codes(Code.VFE_00063))
    assert len(r.Received()) == 1 + answer



# ---- A runnable's send reaches the dispatcher published at that send.

class StandIn:
    """A dispatcher of Python published in the real one's place: records what it is sent."""

    def __init__(self):
        self.sent = []

    def _DispatchMessage(self, msg_):
        self.sent.append(msg_.uniqueID)
        return True


def sender_runnable():
    sender, _ = bound(Receiving, Profile(xq=_FwFifo.CreateInstanceBlockingOnSize(4)), isRunning=True, isStarted=True)
    return sender


def test_a_runnable_send_reaches_the_dispatcher_published_at_each_send(disp, receivers, monkeypatch):
    r, = receivers()
    sender = sender_runnable()
    standIn = StandIn()
    assert sender._SendMessage(message()) and r.queue.qsize == 1
    monkeypatch.setattr(_AbsRunnable, "_AbsRunnable__FwDispRbl", standIn)
    second = message()
    assert sender._SendMessage(second) and standIn.sent == [second.uniqueID] and r.queue.qsize == 1
    monkeypatch.setattr(_AbsRunnable, "_AbsRunnable__FwDispRbl", disp)
    assert sender._SendMessage(message()) and r.queue.qsize == 2 and standIn.sent == [second.uniqueID]


def test_a_runnable_send_reaches_a_dispatcher_made_after_the_last_one_ended():
    sender = sender_runnable()
    for _ in range(2):
        with RunningDispatcher() as d:
            r = Receiver(TASKS[0])
            assert d._RegisterAgentDispatchFilter(DF.CreateDispatchFilter(), r)
            assert sender._SendMessage(message()) and r.queue.qsize == 1
            r.queue.CleanUp()
        gc.collect()  # the ended dispatcher's face goes; the next may take its address
