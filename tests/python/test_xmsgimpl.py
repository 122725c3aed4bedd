"""The API header, the API message and the message director as the host sees them where
no task manager or framework connector is published: the header's own refusals, the
neutral answers of invalid objects, and the director's quiet refusal. Valid headers and
the whole send-request processing are tested in C++ against doubles."""
import pytest

from velmorrte.api import EXmsgPredefinedID as E, IPayload
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code
from velmorrte._zoln._rfw.fwssys.fwmsg.apiimpl.xmsgcoreimpl import _XMsgCoreImpl
from velmorrte._zoln._rfw.fwssys.fwmsg.apiimpl.xmsgdirectorimpl import _XMsgDirectorImpl
from velmorrte._zoln._rfw.fwssys.fwmsg.apiimpl.xmsgheadimpl import _XMsgHeaderImpl
from velmorrte._zoln._rfw.fwssys.fwmsg.msg.iffwenvelope import _IFwEnvelope, _IFwEnvelopeHeader
from velmorrte._zoln._rfw.fwssys.fwmsg.msg.msgconsts import (_EMessageCluster as Cl, _EMessageLabel as L,
                                                            _EMessagePeer as P)


def test_classes_rest_on_the_message_interfaces():
    assert issubclass(_XMsgHeaderImpl, _IFwEnvelopeHeader) and issubclass(_XMsgCoreImpl, _IFwEnvelope)
    assert _XMsgDirectorImpl.__bases__ == (object,)


@pytest.mark.parametrize("args, code", [
    pytest.param((9, 7, 501004, None), Code.VFE_00515, id="sender-none"),
    pytest.param((9, 7, 501004, "me"), Code.VFE_00515, id="sender-text"),
    pytest.param((Cl.eCDontCare, 7, 501004, 501003), Code.VFE_00516, id="framework-cluster"),
    pytest.param((9, L.eLDontCare, 501004, 501003), Code.VFE_00516, id="framework-label"),
    pytest.param((Cl.eCDontCare, 7, P.ePXTaskBroadcast, 501003), Code.VFE_00516, id="framework-cluster-and-receiver"),
    pytest.param((9, 7, E.MinUserDefinedID, 501003), Code.VFE_00517, id="predefined-above-broadcast"),
])
def test_own_refusals_report_once(args, code, reported):
    reported()
    h = _XMsgHeaderImpl(*args)
    assert reported() == [code.toSInt]
    assert h.isValid is False


def test_without_a_task_manager_a_header_is_invalid_silently(reported):
    reported()
    h = _XMsgHeaderImpl(E.DontCare, 7, 501004, 501003)
    assert reported() == []
    assert h.isValid is False and h.isVmoMsgHeader is True and h.isFwMsgHeader is False
    assert (h.typeID, h.channelID, h.clusterID, h.labelID, h.senderID, h.receiverID) == (None,) * 6
    assert not any((h.isInternalMsg, h.isBroadcastMsg, h.isXTaskBroadcastMsg, h.isDontCareCluster, h.isDontCareReceiver))
    assert h.Clone() is None and h._ToString() is None
    assert str(h) == ""  # the object base's rule
    assert isinstance(hash(h), int)  # mended: an invalid header hashes to a number
    assert h != h and not (h == h)
    h.CleanUp()
    h.CleanUp()


@pytest.mark.parametrize("clone_by", [
    pytest.param(object(), id="object"),
    pytest.param("header", id="text"),
    pytest.param(_XMsgHeaderImpl(cloneBy_=1), id="invalid-header"),
])
def test_copy_path_of_anything_but_a_valid_header_is_invalid_silently(clone_by, reported):
    reported()
    h = _XMsgHeaderImpl(cloneBy_=clone_by)
    assert h.isValid is False and reported() == []


class _Payload(IPayload):
    isValidPayload = property(lambda s: True)
    numParameters = property(lambda s: 1)


@pytest.mark.parametrize("header", [
    pytest.param(None, id="none"),
    pytest.param(_XMsgHeaderImpl(cloneBy_=1), id="invalid-api-header"),
    pytest.param("header", id="text"),
])
def test_message_without_a_valid_header_is_invalid(header, reported):
    reported()
    m = _XMsgCoreImpl(1, header, _Payload())
    assert reported() == []
    assert m.isValid is False and (m.uniqueID, m.header, m.payload) == (None, None, None)
    assert (m.isVmoMsg, m.isFwMsg, m.isInternalMsg, m.isBroadcastMsg) == (False,) * 4
    assert m.AttachPayload(_Payload()) is None and m.Clone() is None
    assert str(m) == "" and m.ToString() == ""


def test_director_gives_up_quietly_without_a_framework_connector(reported):
    reported()
    assert _XMsgDirectorImpl._SendXMsg(501004, 7) == 0
    assert _XMsgDirectorImpl._SendXMsg(E.Broadcast, 7, payload_={"a": 1}) == 0
    assert _XMsgDirectorImpl._BroadcastXMsg(7) == 0
    assert reported() == []



def test_a_boolean_sender_passes_the_headers_own_check(reported):
    reported()
    h = _XMsgHeaderImpl(9, 7, 501004, True)
    assert Code.VFE_00515.toSInt not in reported()  # what follows is the framework header's to judge
    assert h.isValid is False
