"""A runnable as its task's dispatch agent: the back-log item that carries a delivered
message through the external queue, the intake (_PushMessage), the sending of the task's
own messages (_SendMessage) and the agent queries. The driving task, the dispatcher
runnable and the messages are doubles."""
import pytest

from velmorrte.api import IXPayload
from velmorrte._zoln._rfw.fwssys.assys.fwsscommon import _FwSSCommon
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.absrunner import _AbsRunnable
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk import taskkit
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EExecutionCmdID as XC
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as EC
from velmorrte._zoln._rfw.fwssys.fwmsg.disp.fwfifo import _FwFifo

from rblpeers import (Ceasing, Conn, Dispatcher, Msg, Profile, bound, dispatcher, dispatcher_publication_kept, runnable_class,
                      warnings)

Item = _AbsRunnable._ARBackLogItem
CTX, RB = taskkit._ETaskApiContextID, taskkit._ERblType
ExtMsg = runnable_class("RunExecutable", "ProcessExternalMsg", name="ExtMsg")
IntMsg = runnable_class("RunExecutable", "ProcessInternalMsg", name="IntMsg")
Both = runnable_class("RunExecutable", "ProcessInternalMsg", "ProcessExternalMsg", name="Both")
Run = runnable_class("RunExecutable", name="Run")
# The custom-managed queues: the other tag of each queue's pair of capabilities.
ExtQueue = runnable_class("ProcessExternalQueue", name="ExtQueue")
IntQueue = runnable_class("RunExecutable", "ProcessInternalQueue", name="IntQueue")


# ---- The back-log item

def test_item_rebuilds_once_on_first_read(dispatcher):
    cb = object()
    item = Item(True, 7, b"dump", pldDump_=b"pld", bCustomPL_=True, customDesCB_=len, callback_=cb)
    assert dispatcher.rebuilt == []
    msg = item._message
    assert item._message is msg and msg.uniqueID == 7
    assert dispatcher.rebuilt == [(True, 7, b"dump", b"pld", True, len)]
    assert (item._msgUID, item._sortKey, item._callback) == (7, 7, cb)


# The item keeps a Boolean flag and the fields left None as C++ state: the rebuild and the
# readers see each object exactly as it was handed, a flag that is no Boolean included.
HANDED = [
    pytest.param(True, {}, id="plain-true"),
    pytest.param(False, {}, id="plain-false"),
    pytest.param(1, {}, id="flag-not-a-boolean"),
    pytest.param(True, dict(pldDump_=None, bCustomPL_=None, customDesCB_=None, callback_=None), id="none-handed"),
    pytest.param(0, dict(pldDump_=b"p", bCustomPL_=False, customDesCB_=len, callback_=object()), id="every-field-handed"),
]


@pytest.mark.parametrize("flag,given", HANDED)
def test_item_hands_on_what_it_was_given(dispatcher, flag, given):
    item = Item(flag, 3, b"dump", **given)
    assert item._message is not None
    handed = (flag, 3, b"dump", given.get("pldDump_"), given.get("bCustomPL_"), given.get("customDesCB_"))
    assert len(dispatcher.rebuilt) == 1 and all(a is b or a == b for a, b in zip(dispatcher.rebuilt[0], handed))
    assert type(dispatcher.rebuilt[0][0]) is type(flag)
    assert (item._msgUID, item._callback) == (3, given.get("callback_")) and item._callback is given.get("callback_")


def test_item_without_dispatcher_rebuilds_nothing(monkeypatch):
    monkeypatch.setattr(Item, "_FwDispInst", None)
    assert Item(False, -3, b"dump")._message is None


def test_failed_rebuild_is_tried_again(dispatcher):
    dispatcher.broken = {5}
    item = Item(False, 5, b"dump")
    assert item._message is None and item._message is None
    assert len(dispatcher.rebuilt) == 2


@pytest.mark.parametrize("uid,key", [pytest.param(-7, 7, id="framework-message"), pytest.param(7, 7, id="api-message"),
                                     pytest.param(-(2 ** 70), 2 ** 70, id="beyond-64-bits")])
def test_sort_key_is_the_magnitude(uid, key):
    assert Item(uid < 0, uid, b"dump")._sortKey == key


def test_clean_up_empties_every_field_once(dispatcher):
    item = Item(False, 4, b"dump", callback_=object())
    msg = item._message
    item.CleanUp()
    assert (item._message, item._msgUID, item._callback, item._sortKey) == (None,) * 4
    item.CleanUp()
    assert dispatcher.log == [("cleanup", 4)] and msg.log is dispatcher.log


def test_clean_up_of_an_unread_item_rebuilds_nothing(dispatcher):
    Item(False, 4, b"dump").CleanUp()
    assert dispatcher.rebuilt == [] and dispatcher.log == []


class XPayload(IXPayload):
    def __init__(self, marshaled, log):
        self.marshaled, self.log = marshaled, log

    @property
    def isMarshalingRequired(self):
        return self.marshaled

    def DetachContainer(self):
        self.log.append("detach")


@pytest.mark.parametrize("marshaled,expected", [pytest.param(True, ["detach", ("cleanup", 4)], id="marshaled-detached-first"),
                                                pytest.param(False, [("cleanup", 4)], id="not-marshaled-left-to-the-message")])
def test_clean_up_detaches_a_marshaled_container(dispatcher, marshaled, expected):
    item = Item(True, 4, b"dump")
    item._message.payload = XPayload(marshaled, dispatcher.log)
    item.CleanUp()
    assert dispatcher.log == expected


def test_clean_up_empties_the_fields_even_when_the_message_raises(dispatcher):
    item = Item(False, 4, b"dump")

    def broken():
        raise RuntimeError("release")

    item._message.CleanUp = broken
    with pytest.raises(RuntimeError):
        item.CleanUp()
    assert item._msgUID is None and item._message is None


def test_dispatcher_publication_reaches_the_item_class():
    with dispatcher_publication_kept():
        disp = runnable_class("RunExecutable", "PrepareCeasing", "RunCeaseIteration", "ProcFwcErrorHandlerCallback")(
            rblType_=RB.eFwDsprRbl)
        assert _AbsRunnable._AbsRunnable__FwDispRbl is disp and Item._FwDispInst is disp


# ---- Intake

def receiver(cls=ExtMsg, size=4, **state):
    xq = _FwFifo.CreateInstanceBlockingOnSize(size)
    rbl, task = bound(cls, Profile(xq=xq), **state)
    return rbl, task, xq


RUNNING = {"isRunning": True, "isStarted": True}
STOPPING = {"isStopping": True, "isStarted": True}

# (task state, the runnable's condition, result, messages queued)
PUSHES = [
    pytest.param(RUNNING, None, XC.eContinueOrOK, 1, id="running"),
    pytest.param(dict(STOPPING, taskApiContext=CTX.eTeardown), None, XC.eContinueOrOK, 1, id="stopping-in-teardown"),
    pytest.param(dict(STOPPING, taskApiContext=CTX.eRun), None, XC.eAbortOrFailed, 0, id="stopping-elsewhere"),
    pytest.param({"isStarted": True}, None, XC.eAbortOrFailed, 0, id="not-running"),
    pytest.param(dict(RUNNING, ceaseTLBState=Ceasing(none=False)), None, XC.eAbortOrFailed, 0, id="cease-mode-while-running"),
    pytest.param(RUNNING, "invalid", XC.eAbortOrFailed, 0, id="invalid"),
]


@pytest.mark.parametrize("state,condition,result,queued", PUSHES)
def test_push_message(dispatcher, state, condition, result, queued):
    rbl, task, xq = receiver(**state)
    if condition == "invalid":
        rbl.CleanUp()
    cb = object()
    assert rbl._PushMessage(Msg(9, vmo=True), b"dump", pldDump_=b"p", bCustomPL_=False, customDesCB_=None, callback_=cb) is result
    assert xq.qsize == queued
    if queued:
        item = xq.PopNowait()
        assert isinstance(item, Item) and item._msgUID == 9 and item._callback is cb and dispatcher.rebuilt == []
        assert item._message.isVmoMsg and dispatcher.rebuilt[0][2:5] == (b"dump", b"p", False)


@pytest.mark.parametrize("state,warned", [pytest.param(RUNNING, 1, id="running-warns"),
                                          pytest.param(dict(STOPPING, taskApiContext=CTX.eTeardown), 0, id="stopping-quiet")])
def test_push_into_a_full_queue(dispatcher, warnings, state, warned):
    rbl, task, xq = receiver(size=2, **state)
    assert [rbl._PushMessage(Msg(uid), b"d") for uid in (1, 2)] == [XC.eContinueOrOK] * 2
    warnings()
    assert rbl._PushMessage(Msg(3), b"d") is XC.eStopOrNOK
    lines = warnings()
    assert len(lines) == warned and all("1042" in line and "3" in line for line in lines)
    assert all("is not taken" in line for line in lines), "the dispatcher may keep and retry it"
    assert [xq.PopNowait()._msgUID for _ in range(2)] == [1, 2]


def test_push_without_external_queue_aborts(dispatcher):
    rbl, task = bound(Run, Profile(), **RUNNING)
    assert rbl._PushMessage(Msg(1), b"d") is XC.eAbortOrFailed


# ---- Sending

SEND_CASES = [
    # (runnable class, task state, message, switches, result, reported, queued internally, dispatched)
    pytest.param(IntMsg, RUNNING, Msg(1, channel="intra"), {}, True, [], 1, 0, id="intra-task"),
    pytest.param(ExtMsg, RUNNING, Msg(1), {}, True, [], 0, 1, id="inter-task"),
    pytest.param(Run, RUNNING, Msg(1), {}, True, [], 0, 1, id="inter-task-without-external-queue"),
    pytest.param(Run, RUNNING, Msg(1), {"mandatory": True}, False, [EC.VFE_00939], 0, 0, id="sender-queue-mandatory"),
    pytest.param(ExtMsg, RUNNING, Msg(1), {"mandatory": True}, True, [], 0, 1, id="sender-queue-mandatory-and-present"),
    pytest.param(ExtQueue, RUNNING, Msg(1), {"mandatory": True}, True, [], 0, 1,
                 id="sender-queue-mandatory-and-custom-managed"),
    pytest.param(IntQueue, RUNNING, Msg(1, channel="intra"), {}, True, [], 1, 0, id="intra-task-custom-managed"),
    pytest.param(ExtMsg, RUNNING, None, {}, False, [], 0, 0, id="no-message"),
    pytest.param(ExtMsg, RUNNING, Msg(1, valid=False), {}, False, [], 0, 0, id="invalid-message"),
    pytest.param(ExtMsg, {"isRunning": True}, Msg(1), {}, False, [], 0, 0, id="not-started"),
    pytest.param(ExtMsg, dict(RUNNING, isAborting=True), Msg(1), {}, False, [], 0, 0, id="aborting"),
    pytest.param(ExtMsg, dict(RUNNING, ceaseTLBState=Ceasing(none=False)), Msg(1), {}, False, [], 0, 0, id="cease-mode"),
    pytest.param(ExtMsg, RUNNING, Msg(1, channel="inter-process"), {}, False, [EC.VFE_00111], 0, 0, id="other-channel"),
    pytest.param(IntMsg, dict(STOPPING, taskApiContext=CTX.eTeardown), Msg(1, channel="intra"), {}, False, [], 0, 0,
                 id="intra-task-while-stopping"),
    pytest.param(ExtMsg, dict(STOPPING, taskApiContext=CTX.eTeardown), Msg(1), {}, True, [], 0, 1,
                 id="inter-task-while-stopping-in-teardown"),
    pytest.param(ExtMsg, dict(STOPPING, taskApiContext=CTX.eRun), Msg(1), {}, False, [], 0, 0,
                 id="inter-task-while-stopping-elsewhere"),
    pytest.param(IntMsg, RUNNING, Msg(1, channel="intra"), {"internalOff": True}, False, [], 0, 0, id="internal-queues-off"),
    pytest.param(ExtMsg, RUNNING, Msg(1, channel="intra"), {}, False, [EC.VFE_00112], 0, 0, id="intra-task-without-internal-queue"),
]


@pytest.fixture
def switches():
    def set_(mandatory=False, internalOff=False):
        _FwSSCommon._SetSenderExternalQueueSupportMandatory(mandatory)
        _FwSSCommon._SetInternalQueueSupportEnabled(not internalOff)
    yield set_
    set_()


@pytest.mark.parametrize("cls,state,msg,flags,result,codes_,queued,dispatched", SEND_CASES)
def test_send_message(dispatcher, switches, reported, codes, cls, state, msg, flags, result, codes_, queued, dispatched):
    iq = _FwFifo.CreateInstance(4) if cls in (IntMsg, IntQueue, Both) else None
    xq = _FwFifo.CreateInstanceBlockingOnSize(4) if cls in (ExtMsg, ExtQueue, Both) else None
    rbl, task = bound(cls, Profile(iq=iq, xq=xq), **state)
    switches(**flags)
    reported()
    assert rbl._SendMessage(msg) is result
    assert reported() == codes(*codes_)
    assert (iq.qsize if iq else 0, len(dispatcher.sent)) == (queued, dispatched)
    if queued:
        assert iq.PopNowait() is msg  # the message itself, not a copy


def test_send_into_a_full_internal_queue(dispatcher, reported, codes):
    iq = _FwFifo.CreateInstance(2)
    rbl, task = bound(IntMsg, Profile(iq=iq), **RUNNING)
    assert [rbl._SendMessage(Msg(uid, channel="intra")) for uid in (1, 2)] == [True, True]
    reported()
    assert rbl._SendMessage(Msg(3, channel="intra")) is False
    assert reported() == codes(EC.UE_00067) and iq.qsize == 2


def test_send_passes_the_dispatchers_answer_unchanged(dispatcher):
    rbl, task, xq = receiver(**RUNNING)
    dispatcher.answer = "answer"
    assert rbl._SendMessage(Msg(1)) == "answer"


def test_inter_task_send_without_dispatcher_is_refused(monkeypatch):
    monkeypatch.setattr(_AbsRunnable, "_AbsRunnable__FwDispRbl", None)
    rbl, task, xq = receiver(**RUNNING)
    assert rbl._SendMessage(Msg(1)) is False


def test_send_with_messaging_off(dispatcher, warnings):
    rbl, task, xq = receiver(**RUNNING)
    _FwSSCommon._SetSubsysMsgDisabled(True)
    try:
        assert rbl._SendMessage(Msg(1)) is False
    finally:
        _FwSSCommon._SetSubsysMsgDisabled(False)
    assert len(warnings()) == 1 and dispatcher.sent == []


# ---- Agent queries

AGENT_TYPES = [
    pytest.param({}, (False, False), id="user"),
    pytest.param({"rblType_": RB.eXTaskRbl, "utaskConn_": Conn()}, (False, True), id="app-task"),
    pytest.param({"rblType_": RB.eFwRbl}, (True, False), id="framework"),
]


@pytest.mark.parametrize("kwargs,kinds", AGENT_TYPES)
def test_agent_kinds(kwargs, kinds):
    rbl = Run(**kwargs)
    assert (rbl._isFwAgent, rbl._isXTaskAgent) == kinds
    rbl.CleanUp()
    assert (rbl._isFwAgent, rbl._isXTaskAgent, rbl._isOperating) == (False, False, False)


OPERATING = [
    pytest.param(RUNNING, True, id="running"),
    pytest.param({"isTerminated": True}, False, id="terminated"),
    pytest.param({"isTerminating": True}, False, id="terminating"),
    pytest.param({"ceaseTLBState": Ceasing(none=False)}, False, id="cease-mode"),
]


@pytest.mark.parametrize("state,operating", OPERATING)
def test_agent_queries(state, operating):
    rbl, task, xq = receiver(**state)
    assert (rbl._isOperating, rbl._agentTaskID, rbl._agentName) == (operating, 1042, "RunnableTsk1042")
