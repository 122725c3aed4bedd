"""The API payload over its container, and the message and header views over a framework
message: neutral answers when invalid, the broadcast rule, the detach after delivery,
the payload handed out once and riding a copied message."""
import copy
import ctypes
import pickle
import threading

import pytest

from velmorrte.api import IMessage, IMessageHeader, IXPayload
from velmorrte._zolng._rfwg.gbindad import _XMessage, _XMessageHeader, _XPayload

from gbindpeers import Header, Message, messaging_off  # noqa: F401  (fixture)

JOIN_TIMEOUT = 10  # seconds


def neutral_payload_answers(p):
    return (p.isValidPayload, p.isMarshalingRequired, p.isCustomMarshalingRequired, p.numParameters,
            p.payloadContainer, p.IsIncludingParameter("a"), p.GetParameter("a"), p.SetParameter("a", 1),
            p.UpdatePayloadContainer({"a": 1}), p.DetachContainer())


NEUTRAL = (False, False, False, 0, None, False, None, False, False, None)


def test_payload_is_an_api_payload_holding_its_parameters():
    p = _XPayload({"a": 1}, bSkipSerDes_=False)
    assert isinstance(p, IXPayload)
    assert (p.isValidPayload, p.isMarshalingRequired, p.isCustomMarshalingRequired, p.numParameters) == (True, True, False, 1)
    assert p.IsIncludingParameter("a") and p.GetParameter("a") == 1
    assert p.SetParameter("b", 2) is True and p.numParameters == 2
    assert p.UpdatePayloadContainer({"c": 3}) is True
    assert p.payloadContainer == {"a": 1, "b": 2, "c": 3}


def test_an_interface_initialiser_runs_for_each_payload(monkeypatch):
    # The payload skips the interface's initialiser only while it is object's own.
    seen = []
    monkeypatch.setattr(IXPayload, "__init__", lambda self: seen.append(type(self)), raising=False)
    assert _XPayload({"a": 1}).numParameters == 1 and seen == [_XPayload]


def test_an_interface_initialiser_set_after_payloads_were_made_runs(monkeypatch):
    # That the interface keeps object's own is known from the payload made first; the
    # initialiser set then changes the interface, which is looked at anew.
    seen = []
    assert _XPayload({"a": 1}).numParameters == 1
    monkeypatch.setattr(IXPayload, "__init__", lambda self: seen.append(type(self)), raising=False)
    assert _XPayload({"a": 1}).numParameters == 1 and seen == [_XPayload]
    monkeypatch.undo()
    assert _XPayload({"a": 1}).numParameters == 1 and seen == [_XPayload]


@pytest.mark.parametrize("make", [
    pytest.param(lambda: _XPayload(), id="no-arguments"),
    pytest.param(lambda: _XPayload(cont_=None, bSkipSerDes_=True), id="keywords"),
    pytest.param(lambda: _XPayload({}, 1), id="positional-truthy-flag"),
])
def test_payload_without_parameters_is_valid(make):
    p = make()
    assert p.isValidPayload and p.numParameters == 0


def test_skipping_serialisation_needs_no_marshaling():
    assert _XPayload({"a": 1}, True).isMarshalingRequired is False


def test_payload_refusing_its_container_is_invalid():
    assert neutral_payload_answers(_XPayload(cont_=[1, 2])) == NEUTRAL


def test_payload_made_while_messaging_is_off_is_invalid(messaging_off):
    assert neutral_payload_answers(_XPayload({"a": 1})) == NEUTRAL


def test_detach_hands_the_contents_out_once():
    d = {"a": 1}
    p = _XPayload(d)
    got = p.DetachContainer()
    assert got == {"a": 1}
    assert p.isValidPayload is False and p.DetachContainer() is None


def test_concurrent_detaches_hand_the_contents_to_one_caller():
    p = _XPayload({"a": 1})
    barrier = threading.Barrier(4)
    results = []

    def detach():
        barrier.wait(JOIN_TIMEOUT)
        results.append(p.DetachContainer())

    threads = [threading.Thread(target=detach) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(JOIN_TIMEOUT)
    assert sorted(results, key=lambda r: r is None) == [{"a": 1}, None, None, None]


@pytest.mark.parametrize("copier", [
    pytest.param(lambda p: pickle.loads(pickle.dumps(p)), id="pickle"),
    pytest.param(copy.deepcopy, id="deepcopy"),
])
def test_payload_copies_carry_a_copy_of_the_container(copier):
    p = _XPayload({"a": [1, 2], "b": "x"})
    q = copier(p)
    assert q.isValidPayload and q.payloadContainer == {"a": [1, 2], "b": "x"}
    assert q.payloadContainer is not p.payloadContainer


def test_invalid_payload_copies_as_invalid():
    p = _XPayload({"a": 1})
    p.DetachContainer()
    assert pickle.loads(pickle.dumps(p)).isValidPayload is False


def capsule_named(text):
    """A capsule of another maker under text, whose pointer holds junk; kept alive with its buffers."""
    make = ctypes.pythonapi.PyCapsule_New
    make.restype, make.argtypes = ctypes.py_object, (ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p)
    junk = ctypes.create_string_buffer(b"\xff" * 256)
    name = ctypes.create_string_buffer(text)
    capsule = make(ctypes.addressof(junk), name, None)
    return capsule, (junk, name)


def test_a_capsule_of_another_maker_named_as_the_container_holds_none():
    """Only a capsule this runtime made is read as the payload's container: another one
    under the same name, whose pointer holds anything, answers as no container."""
    p = _XPayload({"a": 1})
    alike, kept = capsule_named(b"velmorrte.xpayloadcargo")
    p._XPayload__p = alike
    assert neutral_payload_answers(p) == NEUTRAL
    assert kept


def test_a_container_set_from_another_payload_answers_there():
    source, p = _XPayload({"a": 1}), _XPayload({"b": 2})
    p._XPayload__p = source._XPayload__p
    assert p.payloadContainer is source.payloadContainer and p.GetParameter("a") == 1


def test_payload_rejects_extra_arguments():
    with pytest.raises(TypeError):
        _XPayload(None, False, 3)


def header_answers(h):
    return (h.isInternalMessage, h.isBroadcastMessage, h.msgLabel, h.msgCluster, h.msgSender, h.msgReceiver)


INVALID_HEADER = (False, False, None, None, None, None)


@pytest.mark.parametrize("source", [
    pytest.param(None, id="none"),
    pytest.param(Message(), id="a-message"),
    pytest.param(Header(valid=False), id="invalid-header"),
])
def test_header_view_of_no_valid_header_is_neutral(source):
    h = _XMessageHeader(source)
    assert header_answers(h) == INVALID_HEADER and str(h) == ""


def test_header_view_reads_the_framework_header():
    h = _XMessageHeader(Header(internal=True))
    assert isinstance(h, IMessageHeader)
    assert header_answers(h) == (True, False, 11, 12, 13, 14) and str(h) == "header-text"


@pytest.mark.parametrize("flags,broadcast", [
    pytest.param(dict(xtaskBroadcast=True), True, id="xtask-broadcast"),
    pytest.param(dict(globalBroadcast=True), True, id="global-broadcast"),
    pytest.param(dict(fwBroadcast=True), False, id="framework-broadcast"),
    pytest.param({}, False, id="single-task"),
])
def test_broadcast_rule(flags, broadcast):
    assert _XMessageHeader(Header(**flags)).isBroadcastMessage is broadcast


def test_header_view_turns_invalid_with_its_framework_header():
    fw = Header()
    h = _XMessageHeader(fw)
    fw.valid = False
    assert header_answers(h) == INVALID_HEADER


def test_message_view_reads_the_framework_message():
    pld = _XPayload({"a": 1})
    m = _XMessage(Message(payload=pld))
    assert isinstance(m, IMessage)
    assert m.msgUniqueID == 42 and m.msgPayload is pld and str(m) == "message-text"
    assert m.msgHeader is m.msgHeader and header_answers(m.msgHeader) == (False, False, 11, 12, 13, 14)


def test_message_without_payload_answers_none():
    assert _XMessage(Message()).msgPayload is None


class UnreadableMessage(Message):
    """A framework message whose payload raises when read."""

    @property
    def payload(self):
        raise LookupError("payload unreadable")


class OwnPayloadView(_XMessage):
    """A view whose class answers the payload itself."""

    @property
    def msgPayload(self):
        return "own"


class OwnContainerPayload(_XPayload):
    """A payload whose class answers the container itself."""

    @property
    def payloadContainer(self):
        return "own"


@pytest.mark.parametrize("make,name,expected", [
    pytest.param(lambda pld: _XMessage(Message(payload=pld)), "msgPayload", "payload", id="message-plain"),
    pytest.param(lambda pld: OwnPayloadView(Message(payload=pld)), "msgPayload", "own", id="message-overridden"),
    pytest.param(lambda pld: pld, "payloadContainer", {"a": 1}, id="payload-plain"),
    pytest.param(lambda pld: OwnContainerPayload({"a": 1}), "payloadContainer", "own", id="payload-overridden"),
])
def test_view_queries_answer_as_their_class_says_and_stay_read_only(make, name, expected):
    pld = _XPayload({"a": 1})
    view = make(pld)
    assert getattr(view, name) == (pld if expected == "payload" else expected)
    with pytest.raises(AttributeError):
        setattr(view, name, None)
    with pytest.raises(AttributeError):
        delattr(view, name)


def test_an_error_reading_the_message_reaches_the_view_reader():
    with pytest.raises(LookupError, match="payload unreadable"):
        _ = _XMessage(UnreadableMessage()).msgPayload


@pytest.mark.parametrize("source", [
    pytest.param(Message(valid=False), id="invalid-message"),
    pytest.param(Header(), id="no-message"),
    pytest.param(None, id="none"),
])
def test_message_view_of_no_valid_message_is_neutral(source):
    m = _XMessage(source)
    assert (m.msgUniqueID, m.msgHeader, m.msgPayload, str(m)) == (None, None, None, "")


@pytest.mark.parametrize("cls,answers,expected", [
    pytest.param(_XPayload, lambda p: (p.isValidPayload, p.isMarshalingRequired, p.numParameters, p.payloadContainer),
                 (False, False, 0, None), id="payload"),
    pytest.param(_XMessage, lambda m: (m.msgUniqueID, m.msgHeader, m.msgPayload), (None, None, None), id="message"),
])
def test_view_never_initialised_answers_as_one_holding_nothing(cls, answers, expected):
    # Made without __init__, as an unpickling or a subclass's own __new__ leaves it: its slot is unset.
    assert answers(cls.__new__(cls)) == expected


def test_message_view_made_while_messaging_is_off_is_invalid(messaging_off):
    assert _XMessage(Message()).msgHeader is None


def test_detach_cuts_the_views_off_but_not_the_payload():
    pld = _XPayload({"a": 1})
    m = _XMessage(Message(payload=pld))
    hdr, taken = m.msgHeader, m.msgPayload
    m._Detach()
    assert (m.msgUniqueID, m.msgHeader, m.msgPayload) == (None, None, None)
    assert header_answers(hdr) == INVALID_HEADER
    assert taken.GetParameter("a") == 1
    m._Detach()
    _XMessage(None)._Detach()


class CountingMessage(Message):
    """Counts the reads of its header."""
    reads = 0

    @property
    def header(self):
        self.reads += 1
        return self.hdr


@pytest.mark.parametrize("reads", [pytest.param(0, id="never-read"), pytest.param(2, id="read-twice")])
def test_header_view_is_made_at_its_first_read_and_detached_with_the_message(reads):
    msg = CountingMessage()
    m = _XMessage(msg)
    headers = [m.msgHeader for _ in range(reads)]
    assert msg.reads == min(reads, 1) and all(h is headers[0] for h in headers)
    m._Detach()
    assert (m.msgUniqueID, m.msgHeader, msg.reads) == (None, None, min(reads, 1))
    assert all(header_answers(h) == INVALID_HEADER for h in headers)


def test_views_take_exactly_one_argument():
    for cls in (_XMessage, _XMessageHeader):
        with pytest.raises(TypeError):
            cls()
        with pytest.raises(TypeError):
            cls(None, None)
