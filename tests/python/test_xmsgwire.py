"""The hand-over of a message through the dispatcher: a plain application message
travels as a C++ record instead of its pickled form, and each receiver's copy is the one
unpickling gives, attribute for attribute; what the record cannot describe still travels
pickled. Messages and payloads of exactly the runtime's classes are read in C++, any
subclass through its attributes, with the same outcome."""
import copy
import ctypes
import pickle
import struct
import types

import pytest

from routepeers import Agent
from test_svcdisp import (Ch, Cl, DF, H, SENDER, T, TASKS, X, Receiver, RunningDispatcher,  # noqa: F401
                          disp, receivers)
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.absrunner import _AbsRunnable
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EDepInjCmd
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code
from velmorrte._zoln._rfw.fwssys.fwmsg.apiimpl.xmsgcoreimpl import _XMsgCoreImpl
from velmorrte._zoln._rfw.fwssys.fwmsg.apiimpl.xmsgheadimpl import _XMsgHeaderImpl
from velmorrte._zoln._rfw.fwssys.fwmsg.disp.routeregistry import _DispatchRegCard as Card, _MsgClusterMap as ClusterMap
from velmorrte._zoln._rfw.fwssys.fwmsg.msg.fwcargo import _FwCargo
from velmorrte._zoln._rfw.fwssys.fwmsg.msg.fwenvelope import _FwEnvelope
from velmorrte._zoln._rfw.fwssys.fwmsg.msg.msgconsts import _EMessageLabel as L
from velmorrte._zolng._rfwg.gbindad import _XMessage, _XPayload
from velmorrte.api import EXmsgPredefinedID

UID = 42
LABEL = 7
PLAIN = {"a": 1, "b": "text", "c": [1, 2.5, None, True], "d": {"n": (1, b"x")}, "big": 2 ** 80}
# Texts beyond ASCII, integers on both sides of the host's small-integer form, and a form
# longer than the encoder's buffer.
WIDE = {"naïve": "snow ☃", "long": "x" * 1000, "ints": [0, -1, 2 ** 30, -2 ** 31, 2 ** 40, -2 ** 63, 2 ** 63 - 1],
        "many": list(range(300)), "floats": [0.1, -1e300]}
# Lists and dictionaries inside tuples and dictionaries, a tuple as a key, a text no UTF-8
# encodes: each receiver gets containers of its own.
NESTED = {"t": ([1, {"k": [2]}], "x", (3.5, None)), (1, "key"): {"in": [b"y"]}, "lone": "\udc80", "top": [[[]]]}


def nested(depth):
    value = 0
    for _ in range(depth):
        value = [value]
    return {"deep": value}


HEADER_IDS = ("typeID", "channelID", "clusterID", "labelID", "senderID", "receiverID")


class SubMsg(_XMsgCoreImpl):
    pass


class SubPayload(_XPayload):
    pass


def fw_header(channel=Ch.eChInterTask, cluster=Cl.eCDontCare, label=LABEL):
    return H(bSkipCheck_=True, typeID_=T.eTIntraProcess, channelID_=channel, clusterID_=cluster,
             labelID_=label, senderID_=SENDER, receiverID_=TASKS[0])


def plain_message(payload, cls=_XMsgCoreImpl, channel=Ch.eChInterTask, cluster=Cl.eCDontCare, label=LABEL):
    """A valid application message restored from records, as a receiver gets one: its
    header's checks would need a task manager."""
    header = _XMsgHeaderImpl.__new__(_XMsgHeaderImpl)
    header.__setstate__(fw_header(channel, cluster, label).__getstate__())
    msg = cls.__new__(cls)
    msg.__setstate__((header.__getstate__(), UID, payload))
    assert msg.isValid
    return msg


def detached():
    payload = _XPayload({"a": 1})
    payload.DetachContainer()
    return payload


def view(msg):
    """What a receiver's hook can see of a message: values and their types."""
    hdr = msg.header
    pl = msg.payload
    return ((type(msg), msg.uniqueID, msg.isValid, msg.isVmoMsg, msg.isFwMsg, msg.isInternalMsg, msg.isBroadcastMsg),
            tuple((getattr(hdr, n), type(getattr(hdr, n))) for n in HEADER_IDS),
            (hdr.isValid, hdr.isVmoMsgHeader, hdr.isInternalMsg, hdr.isBroadcastMsg, hdr._ToString()),
            None if pl is None else (type(pl), pl.isValidPayload, pl.isMarshalingRequired, pl.numParameters,
                                     pl.payloadContainer))


CASES = [
    pytest.param(lambda: None, _XMsgCoreImpl, True, id="no-payload"),
    pytest.param(lambda: _XPayload(PLAIN), _XMsgCoreImpl, True, id="plain-payload"),
    pytest.param(lambda: _XPayload({}), _XMsgCoreImpl, True, id="empty-payload"),
    pytest.param(lambda: _XPayload(WIDE), _XMsgCoreImpl, True, id="wide-values"),
    pytest.param(lambda: _XPayload(PLAIN, bSkipSerDes_=True), _XMsgCoreImpl, True, id="by-reference"),
    pytest.param(lambda: _XPayload(NESTED), _XMsgCoreImpl, True, id="nested-values"),
    pytest.param(lambda: _XPayload(nested(31)), _XMsgCoreImpl, True, id="nested-to-the-bound"),
    pytest.param(lambda: _XPayload(nested(32)), _XMsgCoreImpl, False, id="nested-past-the-bound"),
    pytest.param(lambda: _XPayload({"s": {1, 2}, "r": range(3)}), _XMsgCoreImpl, False, id="host-only-values"),
    pytest.param(lambda: _XPayload({"l": [1, {2}]}), _XMsgCoreImpl, False, id="host-only-value-in-a-list"),
    pytest.param(lambda: _XPayload({("k", frozenset()): 1}), _XMsgCoreImpl, False, id="host-only-value-in-a-key"),
    pytest.param(lambda: _XPayload({"e": Code.UE_00058, "s": types.SimpleNamespace()}), _XMsgCoreImpl, False,
                 id="subclass-and-object-values"),
    pytest.param(lambda: SubPayload(PLAIN), _XMsgCoreImpl, False, id="payload-subclass"),
    pytest.param(detached, _XMsgCoreImpl, False, id="detached-container"),
    pytest.param(lambda: _XPayload(PLAIN), SubMsg, False, id="message-subclass"),
]


@pytest.mark.parametrize("make_payload, cls, as_record", CASES)
@pytest.mark.parametrize("n", [1, 2])
def test_each_receiver_gets_what_unpickling_gives(make_payload, cls, as_record, n, disp, receivers):  # noqa: F811
    rs = receivers(n)
    pl = make_payload()
    msg = plain_message(pl, cls)
    assert disp._DispatchMessage(msg)
    assert msg.payload is pl, "the sender keeps its payload"
    copies = []
    for r in rs:
        uid, dump, pld, custom, des, _ = r.queue.PopNowait()
        assert uid == UID and isinstance(dump, bytes) is not as_record
        copy = disp._DeserializeMsg(True, uid, dump, pldDump_=pld, bCustomPL_=custom, customDesCB_=des)
        pickled = disp._DeserializeMsg(True, uid, pickle.dumps(msg, pickle.HIGHEST_PROTOCOL), pldDump_=pld,
                                       bCustomPL_=custom, customDesCB_=des)
        assert view(copy) == view(pickled) and copy is not msg
        copies.append(copy)
    if pl is not None and pl.isMarshalingRequired:
        conts = [c.payload.payloadContainer for c in copies] + [pl.payloadContainer]
        assert len({id(c) for c in conts}) == len(conts), "every receiver works on its own copy"


def mutated(container):
    """Changes every list and dictionary in container, however deep; the rest as it is."""
    if isinstance(container, list):
        for item in container:
            mutated(item)
        container.append("changed")
    elif isinstance(container, dict):
        for item in container.values():
            mutated(item)
        container["changed"] = True
    elif isinstance(container, tuple):
        for item in container:
            mutated(item)
    return container


@pytest.mark.parametrize("items, caller_keeps", [pytest.param(1, False, id="one-item-holds-the-record-alone"),
                                                 pytest.param(2, False, id="two-items-share-it"),
                                                 pytest.param(1, True, id="the-caller-keeps-it-too")])
def test_every_copy_of_a_record_keeps_the_payload_as_sent(items, caller_keeps, disp, receivers, monkeypatch):  # noqa: F811
    """Queued items rebuild a record's message in C++: one holding the record alone may take
    the payload the record carries; no other copy of it, made before or after, sees a
    change that the sender or another receiver makes to its own."""
    (r,) = receivers(1)
    sent = copy.deepcopy(NESTED)
    assert disp._DispatchMessage(plain_message(_XPayload(sent)))
    mutated(sent)
    monkeypatch.setattr(_AbsRunnable._ARBackLogItem, "_FwDispInst", disp)
    uid, dump, pld, custom, des, _ = r.queue.PopNowait()
    made = [_AbsRunnable._ARBackLogItem(True, uid, dump, pld, custom, des, None) for _ in range(items)]
    kept = dump if caller_keeps else None
    del dump
    for item in made:
        got = item._message.payload.payloadContainer
        assert got == NESTED
        mutated(got)
    if kept is not None:
        assert disp._DeserializeMsg(True, uid, kept).payload.payloadContainer == NESTED
    for item in made:
        item.CleanUp()


def first_payload_read(msg):
    return msg.payload


def first_attach(msg):
    return msg.AttachPayload(_XPayload({"other": 1}))


def first_text(msg):
    return msg._ToString()


def first_clean_up(msg):
    return msg.CleanUp()


def record_and_pickled_copies(disp, receivers):
    """A plain message dispatched to one receiver, rebuilt from its queued record and from
    its pickled form."""
    (r,) = receivers(1)
    msg = plain_message(_XPayload(PLAIN))
    assert disp._DispatchMessage(msg)
    uid, dump, *_ = r.queue.PopNowait()
    return disp._DeserializeMsg(True, uid, dump), disp._DeserializeMsg(True, uid, pickle.dumps(msg, pickle.HIGHEST_PROTOCOL))


@pytest.mark.parametrize("first", [pytest.param(first_payload_read, id="payload-read"),
                                   pytest.param(first_attach, id="attach-gives-the-held-one"),
                                   pytest.param(first_text, id="text-counts-its-parameters"),
                                   pytest.param(first_clean_up, id="clean-up-before-any-read")])
def test_a_payload_restored_when_first_asked_answers_as_the_pickled_copy(first, disp, receivers):  # noqa: F811
    """A record's copy restores its payload only when something first asks for it: each
    first question, and everything after it, answers as on the copy unpickling gives."""
    copy, pickled = record_and_pickled_copies(disp, receivers)

    def answers(m):
        got = first(m)
        pl = m.payload
        return ((type(got), got.payloadContainer if isinstance(got, _XPayload) else got),
                None if pl is None else (pl.payloadContainer, pl is m.payload), m._ToString())

    assert answers(copy) == answers(pickled)


def header_ids(msg):
    return tuple(getattr(msg.header, n) for n in HEADER_IDS)


def header_state(msg):
    return msg.__getstate__()[:2]


def header_clean_up(msg):
    return msg.header.CleanUp()


@pytest.mark.parametrize("first", [
    pytest.param(header_ids, id="header-ids"),
    pytest.param(lambda m: (m.isValid, m.isVmoMsg, m.isFwMsg, m.isInternalMsg, m.isBroadcastMsg), id="message-questions"),
    pytest.param(first_text, id="text"),
    pytest.param(header_state, id="state"),
    pytest.param(first_clean_up, id="clean-up-before-any-read"),
    pytest.param(header_clean_up, id="header-cleaned-up-through-its-face"),
])
def test_a_header_made_when_first_asked_answers_as_the_pickled_copy(first, disp, receivers):  # noqa: F811
    """A record's copy makes its header only when something first asks for it: each first
    question, and everything after it, answers as on the copy unpickling gives."""
    copy, pickled = record_and_pickled_copies(disp, receivers)

    def answers(m):
        got = first(m)
        hdr = m.header
        return (got, m.isValid, m.isVmoMsg, m.isInternalMsg, None if hdr is None else (hdr.isValid, hdr._ToString()),
                header_ids(m) if m.isValid else None, hdr is m.header, m._ToString())

    assert answers(copy) == answers(pickled)


def test_a_back_log_item_gives_python_the_face_of_the_message_its_record_rebuilds(disp, receivers, monkeypatch):  # noqa: F811
    """A queued item rebuilds a record's message in C++ alone; Python asking for it gets one
    face, kept from then on, answering as the pickled copy."""
    (r,) = receivers(1)
    msg = plain_message(_XPayload(PLAIN))
    assert disp._DispatchMessage(msg)
    uid, dump, pld, custom, des, _ = r.queue.PopNowait()
    monkeypatch.setattr(_AbsRunnable._ARBackLogItem, "_FwDispInst", disp)
    item = _AbsRunnable._ARBackLogItem(True, uid, dump, pld, custom, des, None)
    got = item._message
    assert type(got) is _XMsgCoreImpl and item._message is got
    pickled = disp._DeserializeMsg(True, uid, pickle.dumps(msg, pickle.HIGHEST_PROTOCOL))
    assert view(got) == view(pickled)
    item.CleanUp()
    assert item._message is None and not got.isValid


def test_a_record_held_back_by_a_full_queue_is_delivered_by_the_cycle(disp, receivers):  # noqa: F811
    (r,) = receivers(1, size=2)
    r.Fill()
    msg = plain_message(_XPayload(PLAIN))
    assert disp._DispatchMessage(msg), "back-logged counts as delivered"
    r.Drain()
    assert disp._RunExecutable()
    (got,) = r.Received()
    assert got.uniqueID == UID and got.payload.payloadContainer == PLAIN
    assert disp._SvcDispatcher__iqsize == 0


def cleaned_up(msg):
    msg.CleanUp()
    return msg


@pytest.mark.parametrize("make, taken", [
    pytest.param(lambda: _XPayload({"a": 1}), True, id="plain-marshaled"),
    pytest.param(lambda: _XPayload({"a": 1}, True), False, id="plain-not-marshaled"),
    pytest.param(lambda: SubPayload({"a": 1}), True, id="subclass-marshaled"),
    pytest.param(lambda: SubPayload({"a": 1}, True), False, id="subclass-not-marshaled"),
])
def test_a_message_clean_up_empties_only_a_marshaled_payloads_container(make, taken):
    """The clean-up takes a marshaled payload's container and empties it; one handed
    over as it is stays the payload's, untouched."""
    pl = make()
    cont = pl.payloadContainer
    msg = plain_message(pl)
    msg.CleanUp()
    assert not msg.isValid
    if taken:
        assert (pl.isValidPayload, pl.payloadContainer, cont) == (False, None, {})
    else:
        assert (pl.isValidPayload, pl.payloadContainer, cont) == (True, {"a": 1}, {"a": 1})
        assert pl.payloadContainer is cont


def test_a_message_clean_up_of_a_payload_without_container_changes_nothing():
    pl = detached()
    msg = plain_message(pl)
    msg.CleanUp()
    assert (pl.isValidPayload, pl.payloadContainer, msg.isValid) == (False, None, False)


@pytest.mark.parametrize("channel, spoil, refused", [
    pytest.param(Ch.eChInterTask, lambda m: m, False, id="inter-task"),
    pytest.param(Ch.eChIntraTask, lambda m: m, True, id="internal"),
    pytest.param(Ch.eChInterTask, cleaned_up, True, id="cleaned-up"),
])
def test_a_plain_message_is_dispatched_only_while_valid_and_not_internal(channel, spoil, refused, disp, receivers,  # noqa: F811
                                                                           reported, codes):
    """The dispatcher reads a plain message's header once for both questions: the answers
    stay those of the message's own isValid and isInternalMsg."""
    (r,) = receivers(1)
    msg = spoil(plain_message(_XPayload(PLAIN), channel=channel))
    reported()
    assert disp._DispatchMessage(msg) is not refused
    assert (codes(Code.VFE_00064)[0] in reported()) is refused
    assert r.queue.qsize == (0 if refused else 1)


MIN_ID = EXmsgPredefinedID.MinUserDefinedID.value
CLUSTER, MEMBER, FOREIGN = MIN_ID + 30, MIN_ID + 40, MIN_ID + 41


@pytest.fixture
def cluster_map():
    """CLUSTER holds MEMBER, and FOREIGN belongs to no cluster."""
    ClusterMap._DepInjection(_EDepInjCmd.eDeInject)
    ClusterMap.UpdateCluster(CLUSTER, MEMBER)
    yield
    ClusterMap._DepInjection(_EDepInjCmd.eDeInject)


# (the message's cluster and label, the receiver's filter)
APP_MATCHES = [
    pytest.param(Cl.eCDontCare, L.eLDontCare, {}, id="dont-care-message-dont-care-filter"),
    pytest.param(Cl.eCDontCare, L.eLDontCare, {"clusterID_": CLUSTER, "labelID_": MEMBER}, id="dont-care-message"),
    pytest.param(CLUSTER, MEMBER, {"clusterID_": CLUSTER}, id="member-label"),
    pytest.param(CLUSTER, FOREIGN, {"clusterID_": CLUSTER}, id="foreign-label"),
    pytest.param(Cl.eCDontCare, MEMBER, {"clusterID_": CLUSTER}, id="dont-care-cluster-member-label"),
    pytest.param(Cl.eCDontCare, FOREIGN, {"clusterID_": CLUSTER}, id="dont-care-cluster-foreign-label"),
    pytest.param(CLUSTER, L.eLDontCare, {"labelID_": MEMBER}, id="dont-care-label-filter-member"),
    pytest.param(CLUSTER, L.eLDontCare, {"labelID_": FOREIGN}, id="dont-care-label-filter-foreign"),
    pytest.param(CLUSTER + 1, MEMBER, {"clusterID_": CLUSTER, "labelID_": MEMBER}, id="other-cluster"),
]


@pytest.mark.parametrize("cluster, label, filter_kw", APP_MATCHES)
def test_a_plain_message_matches_as_its_header_object_does(cluster, label, filter_kw, disp, cluster_map):  # noqa: F811
    """The dispatcher matches a plain message on its header's fields, where the header
    object answers the API's don't-care id for a don't-care cluster or label: both ways
    find the same receivers."""
    receiver = Receiver(TASKS[0])
    assert disp._RegisterAgentDispatchFilter(DF.CreateDispatchFilter(**filter_kw), receiver)
    card = Card(DF.CreateDispatchFilter(**filter_kw), Agent(taskID=TASKS[0]))
    expected = card.IsMatchingMsg(plain_message(None, cluster=cluster, label=label).header)
    assert disp._DispatchMessage(plain_message(None, cluster=cluster, label=label)) is expected
    assert receiver.queue.qsize == int(expected)
    card.CleanUp()
    receiver.queue.CleanUp()


def test_a_record_read_as_a_framework_dump_is_refused(disp, receivers, reported, codes):  # noqa: F811
    (r,) = receivers(1)
    assert disp._DispatchMessage(plain_message(_XPayload(PLAIN)))
    uid, dump, *_ = r.queue.PopNowait()
    reported()
    assert disp._DeserializeMsg(False, uid, dump) is None
    assert codes(Code.UE_00058)[0] in reported()


def test_a_capsule_of_another_maker_named_as_a_record_is_refused(disp, reported, codes):  # noqa: F811
    """Only a record this runtime made is read as one: another capsule under the same
    name, whose pointer holds anything, is refused rather than read."""
    make = ctypes.pythonapi.PyCapsule_New
    make.restype, make.argtypes = ctypes.py_object, (ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p)
    junk = ctypes.create_string_buffer(b"\xff" * 256)
    name = ctypes.create_string_buffer(b"velmorrte.xmsgwire")  # kept alive with the capsule
    alike = make(ctypes.addressof(junk), name, None)
    reported()
    assert disp._DeserializeMsg(True, 7, alike) is None
    assert codes(Code.UE_00058)[0] in reported()


class RefusingPayload(_XPayload):
    """Says it is not valid although its container is there: the override must win."""
    isValidPayload = property(lambda self: False)


@pytest.mark.parametrize("make_payload, attached", [
    pytest.param(lambda: _XPayload(PLAIN), True, id="plain"),
    pytest.param(lambda: SubPayload(PLAIN), True, id="subclass"),
    pytest.param(lambda: RefusingPayload(PLAIN), False, id="subclass-refusing"),
    pytest.param(detached, False, id="detached-container"),
])
def test_a_payload_is_asked_as_its_class_answers(make_payload, attached):
    msg = plain_message(None)
    pl = make_payload()
    before = pl.payloadContainer
    assert msg.AttachPayload(pl) is None
    assert (msg.payload is pl) is attached
    msg.CleanUp()
    assert pl.payloadContainer is (None if attached else before), "the clean-up takes the container of the payload it holds"


class ClaimingPayload(_XPayload):
    """Says it needs marshaling with its container gone: the clean-up must ask it."""
    isMarshalingRequired = property(lambda self: True)

    def DetachContainer(self):
        self.detaches = getattr(self, "detaches", 0) + 1
        return _XPayload.DetachContainer(self)


@pytest.mark.parametrize("cls, detaches", [pytest.param(_XPayload, None, id="plain-answers-without-its-container"),
                                           pytest.param(ClaimingPayload, 2, id="subclass-asked")])
def test_a_payload_emptied_by_its_receiver_is_released_as_its_class_answers(cls, detaches):
    msg = plain_message(None)
    pl = cls(PLAIN)
    assert msg.AttachPayload(pl) is None and msg.payload is pl
    assert pl.DetachContainer() is not None
    msg.CleanUp()
    assert getattr(pl, "detaches", None) == detaches and pl.payloadContainer is None


class SubFwMsg(_FwEnvelope):
    pass


HAS_HEADER, HAS_NUMBER = 1, 2  # the framework message record's flags


def fw_message(cargo, cls=_FwEnvelope):
    """A valid framework message restored from its record: creating one needs a task manager."""
    record = bytes([HAS_HEADER | HAS_NUMBER]) + fw_header().__getstate__()[0] + struct.pack("<q", UID)
    msg = cls.__new__(cls)
    msg.__setstate__((record, None))
    if cargo is not None:
        msg.AttachPayload(cargo)
    assert msg.isValid and msg.payload is cargo
    return msg


def fw_view(msg):
    hdr, pl = msg.header, msg.payload
    return ((type(msg), msg.uniqueID, msg.isValid, msg.isVmoMsg, msg.isFwMsg, msg.isInternalMsg),
            tuple((getattr(hdr, n), type(getattr(hdr, n))) for n in HEADER_IDS),
            None if pl is None else (type(pl), pl.isMarshalingRequired, pl.container))


@pytest.mark.parametrize("cls", [pytest.param(_FwEnvelope, id="plain"), pytest.param(SubFwMsg, id="subclass")])
@pytest.mark.parametrize("make_cargo", [
    pytest.param(lambda: None, id="no-payload"),
    pytest.param(lambda: _FwCargo(PLAIN), id="with-message"),
    pytest.param(lambda: _FwCargo(PLAIN, bSkipSerDes_=True), id="by-reference"),
])
def test_a_framework_message_reaches_its_receiver_as_before(cls, make_cargo, disp, receivers):  # noqa: F811
    (r,) = receivers(1)
    cargo = make_cargo()
    msg = fw_message(cargo, cls)
    assert disp._DispatchMessage(msg)
    assert msg.payload is cargo, "the sender keeps its payload"
    uid, dump, pld, custom, des, _ = r.queue.PopNowait()
    assert uid == UID and isinstance(dump, bytes)
    copy = disp._DeserializeMsg(False, uid, dump, pldDump_=pld, bCustomPL_=custom, customDesCB_=des)
    pickled = disp._DeserializeMsg(False, uid, pickle.dumps(msg, pickle.HIGHEST_PROTOCOL), pldDump_=pld,
                                   bCustomPL_=custom, customDesCB_=des)
    assert fw_view(copy) == fw_view(pickled) and copy is not msg
    if cargo is not None and cargo.isMarshalingRequired:
        assert copy.payload is not cargo and copy.payload.container is not cargo.container


class Answering(Receiver):
    """A receiver double that answers each push with the given object."""

    def __init__(self, taskID, answer):
        super().__init__(taskID)
        self.answer = answer

    def _PushMessage(self, msg_, msgDump_, pldDump_, bCustomPL_=None, customDesCB_=None, callback_=None):
        self.pushes += 1
        return self.answer


@pytest.mark.parametrize("answer, pending", [
    pytest.param(X.eStopOrNOK, True, id="member-nok"),
    pytest.param(types.SimpleNamespace(isAbort=False, isNOK=True), True, id="double-nok"),
    pytest.param(X.eContinueOrOK, False, id="member-ok"),
    pytest.param(types.SimpleNamespace(isAbort=False, isNOK=False), False, id="double-ok"),
])
def test_a_push_answer_is_read_as_its_class_answers(answer, pending, disp):  # noqa: F811
    r = Answering(TASKS[0], answer)
    assert disp._RegisterAgentDispatchFilter(DF.CreateDispatchFilter(), r)
    assert disp._DispatchMessage(plain_message(None))
    assert r.pushes == 1
    assert (disp._SvcDispatcher__p == [r.taskID]) is pending, "a refused push leaves the message in the back log"
    r.queue.CleanUp()


class OwnAnswersMsg(_XMsgCoreImpl):
    """Answers uniqueID, payload and header itself."""
    uniqueID = property(lambda self: "own-uid")
    payload = property(lambda self: "own-payload")
    header = property(lambda self: "no-header")


@pytest.mark.parametrize("cls, own", [pytest.param(_XMsgCoreImpl, False, id="plain"), pytest.param(SubMsg, False, id="subclass"),
                                      pytest.param(OwnAnswersMsg, True, id="subclass-answering-itself")])
def test_the_hook_view_asks_a_message_as_its_class_answers(cls, own):
    pld = _XPayload({"a": 1})
    view = _XMessage(plain_message(pld, cls))
    expected = ("own-uid", "own-payload", None) if own else (UID, pld, LABEL)
    assert (view.msgUniqueID, view.msgPayload, view.msgHeader.msgLabel) == expected
