"""The message and header interfaces: stubs, the don't-care tests and the kind tests."""
import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds2 import _AbsSlotsObject
from velmorrte._zoln._rfw.fwssys.fwmsg.msg.iffwenvelope import _IFwEnvelope, _IFwEnvelopeHeader
from velmorrte._zoln._rfw.fwssys.fwmsg.msg.msgconsts import _EMessageCluster as Cl, _EMessageLabel as L, _EMessagePeer as P
from velmorrte.api import EXmsgPredefinedID as X


class Header(_IFwEnvelopeHeader):
    """A header as an implementer writes it in Python."""
    __slots__ = ("valid", "ids", "vmo")

    def __init__(self, valid=True, vmo=False, **ids):
        super().__init__()
        self.valid, self.vmo, self.ids = valid, vmo, ids

    isValid = property(lambda self: self.valid)
    isVmoMsgHeader = property(lambda self: self.vmo)
    isFwMsgHeader = property(lambda self: not self.vmo)
    isInternalMsg = property(lambda self: True)
    isBroadcastMsg = property(lambda self: False)
    clusterID = property(lambda self: self.ids.get("cluster"))
    labelID = property(lambda self: self.ids.get("label"))
    receiverID = property(lambda self: self.ids.get("receiver"))


class Message(_IFwEnvelope):
    __slots__ = ("hdr",)

    def __init__(self, hdr):
        super().__init__()
        self.hdr = hdr

    isValid = property(lambda self: self.hdr is not None and self.hdr.isValid)
    header = property(lambda self: self.hdr)


def test_interfaces_derive_from_the_object_base_only():
    assert _IFwEnvelopeHeader.__bases__ == (_AbsSlotsObject,) and _IFwEnvelope.__bases__ == (_AbsSlotsObject,)


@pytest.mark.parametrize("attr,value,expected", [
    pytest.param("cluster", Cl.eCDontCare, True, id="framework-dont-care-cluster"),
    pytest.param("cluster", Cl.eCFrameworkActivity, False, id="other-cluster"),
    pytest.param("cluster", X.DontCare, True, id="api-dont-care-cluster"),
    pytest.param("cluster", X.DontCare.value, False, id="integer-of-api-dont-care"),
    pytest.param("cluster", -300, False, id="integer-of-framework-dont-care"),
    pytest.param("label", L.eLDontCare, True, id="dont-care-label"),
    pytest.param("label", 5, False, id="user-label"),
    pytest.param("receiver", P.ePDontCare, True, id="dont-care-receiver"),
    pytest.param("receiver", P.ePGlobalBroadcast, False, id="broadcast-receiver"),
    pytest.param("receiver", 501003, False, id="task-receiver"),
])
def test_dont_care_tests(attr, value, expected):
    test = {"cluster": "isDontCareCluster", "label": "isDontCareLabel", "receiver": "isDontCareReceiver"}[attr]
    assert getattr(Header(**{attr: value}), test) is expected
    assert getattr(Header(valid=False, **{attr: value}), test) is False


def test_kind_tests_ask_the_header():
    fw, api = Message(Header()), Message(Header(vmo=True))
    assert (fw.isFwMsg, fw.isVmoMsg, fw.isInternalMsg, fw.isBroadcastMsg) == (True, False, True, False)
    assert (api.isFwMsg, api.isVmoMsg) == (False, True)
    empty = Message(None)
    assert (empty.isFwMsg, empty.isVmoMsg, empty.isInternalMsg, empty.isBroadcastMsg) == (False,) * 4


def test_stubs():
    h, m = _IFwEnvelopeHeader(), _IFwEnvelope()
    assert h.isValid is None and h.typeID is None and h.Clone() is None
    assert h._ToString(1, 2, x=3) is None and h.ToString() == ""
    assert m.uniqueID is None and m.payload is None and m.Clone() is None and m.AttachPayload(object()) is None
    assert m.isFwMsg is None  # the stub's own answer, passed on
    h.CleanUp()
    m.CleanUp()
