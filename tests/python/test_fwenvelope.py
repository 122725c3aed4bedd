"""The framework message as far as the host reaches it without a task manager: the key,
the numbering, the factory's refusals, the dump's refusals and the payload container."""
import enum
import pickle
import struct

import pytest

from velmorrte._zoln._rfw.fwssys.assys.fwsscommon import _FwSSCommon
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code
from velmorrte._zoln._rfw.fwssys.fwmsg.msg.fwcargo import _FwCargo
from velmorrte._zoln._rfw.fwssys.fwmsg.msg.fwenvelope import _FwEnvelope as M
from velmorrte._zoln._rfw.fwssys.fwmsg.msg.fwenvelopehdr import _FwEnvelopeHeader as H
from velmorrte._zoln._rfw.fwssys.fwmsg.msg.iffwenvelope import _IFwEnvelope
from velmorrte._zoln._rfw.fwssys.fwmsg.msg.msgconsts import _EMessageChannel as Ch, _EMessageType as T
from velmorrte._zoln._rfw.fwssys.fwmsg.msg.msgconsts import _EMessagePeer as P


@pytest.fixture
def messaging_off():
    _FwSSCommon._SetSubsysMsgDisabled(True)
    yield
    _FwSSCommon._SetSubsysMsgDisabled(False)


@pytest.mark.parametrize("key", [pytest.param(None, id="none"), pytest.param("other", id="new-key")])
def test_the_constructor_needs_the_creation_key(key, reported):
    if key == "other":
        key = type(M._FwEnvelope__MSG_CREATOR)()
    before = M._GetNextUniqueNr()
    reported()
    m = M(key, 501003, 501004, 7, 9, Ch.eChInterTask, T.eTIntraProcess)
    assert reported() == [Code.VFE_00530.toSInt]
    assert isinstance(m, _IFwEnvelope)
    assert (m.isValid, m.header, m.payload, m.uniqueID) == (False, None, None, None)
    assert M._GetNextUniqueNr() == before + 1
    assert m.ToString() == "" and m.Clone() is None and m.AttachPayload(_FwCargo()) is None
    assert (m.isFwMsg, m.isVmoMsg) == (False, False)


def test_numbers_keep_their_sign():
    a, b = M._GetNextUniqueNr(), M._GetNextUniqueNr(True)
    assert a > 0 and b == -(a + 1)


def test_creation_without_a_task_context_gives_none(reported):
    before = M._GetNextUniqueNr()
    reported()
    assert M.CreateMessage(501003) is None
    assert reported() == []
    assert M._GetNextUniqueNr() == before + 1


def test_creation_while_messaging_is_off_gives_none(messaging_off, reported):
    reported()
    assert M.CreateMessage(501003) is None
    assert reported() == []


@pytest.mark.parametrize("call,code", [
    pytest.param(lambda: M.SerializeFwMsg(None), Code.VFE_00532, id="serialize-none"),
    pytest.param(lambda: M.SerializeFwMsg(object()), Code.VFE_00532, id="serialize-other"),
    pytest.param(lambda: M.DeserializeFwMsg("text"), Code.VFE_00534, id="restore-text"),
    pytest.param(lambda: M.DeserializeFwMsg(pickle.dumps([1])), Code.VFE_00535, id="restore-other-object"),
])
def test_dump_refusals(call, code, reported):
    reported()
    assert call() is None
    assert reported() == [code.toSInt]


@pytest.mark.parametrize("contents", [
    pytest.param({"a": 1, "b": "text", "c": [1, 2, 3]}, id="benchmark-dict"),
    pytest.param({1: None, (1, 2): b"x", "f": 1.5, "t": True, "big": 10 ** 40, "nested": {"d": [(), []]}}, id="plain"),
    pytest.param({"set": {1, 2}, "obj": range(3)}, id="pickled-rest"),
])
def test_cargo_round_trip(contents):
    cargo = _FwCargo(contents)
    copy = pickle.loads(pickle.dumps(cargo, pickle.HIGHEST_PROTOCOL))
    assert copy.container == contents and copy.container is not cargo.container
    restored = _FwCargo.DeserializePayload(_FwCargo.SerializePayload(cargo))
    assert restored.container == contents


def test_text_keys_come_back_alike_however_often_payloads_repeat_them():
    """More keys than are kept, at and past the kept length in bytes, non-ASCII, empty, and
    a key equal to its value: each payload restores equal in every round."""
    keys = [f"k{i}" for i in range(200)] + ["", "ü" * 16, "x" * 32, "x" * 33, "日本" * 6]
    payloads = [{k: k for k in keys[i::7]} for i in range(7)]
    for _ in range(3):
        for contents in payloads:
            copy = _FwCargo.DeserializePayload(_FwCargo.SerializePayload(_FwCargo(contents))).container
            assert copy == contents and all(type(k) is str for k in copy)


class Foreign(enum.IntEnum):
    eCluster = 1000
    eLabel = 1001


HAS_HEADER, HAS_NUMBER = 1, 2  # the record's flags


def test_a_record_whose_header_and_payload_leave_values_to_the_pickler_restores_each_in_its_place():
    """The header's and the payload's host values share one list of extras, the header's first."""
    hdr = H(bSkipCheck_=True, typeID_=T.eTIntraProcess, channelID_=Ch.eChInterTask, clusterID_=Foreign.eCluster,
            labelID_=Foreign.eLabel, senderID_=501003, receiverID_=P.ePXTaskBroadcast)
    form, extras = hdr.__getstate__()
    assert extras == (Foreign.eCluster, Foreign.eLabel)
    msg = M.__new__(M)
    msg.__setstate__((bytes([HAS_HEADER | HAS_NUMBER]) + form + struct.pack("<q", 7), extras))
    contents = {"set": {1, 2}, "n": 3, "obj": range(3)}
    msg.AttachPayload(_FwCargo(contents))
    copy = pickle.loads(pickle.dumps(msg, pickle.HIGHEST_PROTOCOL))
    assert copy.header.clusterID is Foreign.eCluster and copy.header.labelID is Foreign.eLabel
    assert copy.payload.container == contents and copy.uniqueID == 7


def test_cargo_of_a_cut_byte_form_is_invalid():
    """Every cut of the byte form, within a sequence's count or its items, restores an
    invalid container, never a partly filled one; a count above what remains is cut too."""
    flag, form, extras = _FwCargo({"l": [1, [2, 3]], "t": (4, (5,)), "e": [(), []]}).__getstate__()
    count = form.index(b"l" + (2).to_bytes(8, "little")) + 1  # the first list's count, after its tag
    raised = form[:count] + len(form).to_bytes(8, "little") + form[count + 8:]
    for cut in [form[:n] for n in range(len(form))] + [raised]:
        copy = _FwCargo.__new__(_FwCargo)
        copy.__setstate__((flag, cut, extras))
        assert not copy.isValidPayload and copy.container is None, cut


def test_cargo_that_holds_itself_round_trips():
    looped = []
    looped.append(looped)
    copy = pickle.loads(pickle.dumps(_FwCargo({"x": looped}), pickle.HIGHEST_PROTOCOL))
    inner = copy.GetParameter("x")
    assert inner[0] is not None


def test_cargo_container():
    given = {"a": 1}
    cargo = _FwCargo(given)
    assert cargo.isValidPayload and cargo.isMarshalingRequired and not cargo.isCustomMarshalingRequired
    assert cargo.AddParameter("b", 2) and cargo.numParameters == 2 and given == {"a": 1}
    assert cargo.IsIncludingParameter("b") and not cargo.IsIncludingParameter([])
    assert cargo.GetParameter("zz") is None and cargo.GetParameter({}) is None
    assert cargo.UpdateContainer({"c": [1]}, bShallowCopy_=False) and not cargo.UpdateContainer(5)
    assert not _FwCargo(bSkipSerDes_=True).isMarshalingRequired
    assert _FwCargo(5).isValidPayload is False
    detached = cargo.DetachContainer()
    assert detached == {"a": 1, "b": 2, "c": [1]} and not cargo.isValidPayload and cargo.numParameters == 0
