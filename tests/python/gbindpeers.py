"""Doubles of the runtime objects that the API value objects wrap: framework message
headers and messages, payload containers with a say over their validity, and the
registry's stage 1 filled by hand while a deliverable it imports is still missing."""
import pytest

from velmorrte._zoln._rfw.fwssys.assys.fwsscommon import _FwSSCommon
from velmorrte._zoln._rfw.fwssys.fwmsg.msg.iffwenvelope import _IFwEnvelope, _IFwEnvelopeHeader
from velmorrte._zolng._rfwg import gbindac, gbindad
from velmorrte._zolng._rfwg.gbindaa import _GImpDpy


class Header(_IFwEnvelopeHeader):
    def __init__(self, valid=True, internal=False, xtaskBroadcast=False, globalBroadcast=False, fwBroadcast=False):
        super().__init__()
        self.valid = valid
        self.flags = dict(isInternalMsg=internal, isXTaskBroadcastMsg=xtaskBroadcast,
                          isGlobalBroadcastMsg=globalBroadcast, isFwBroadcastMsg=fwBroadcast)

    isValid = property(lambda self: self.valid)
    isInternalMsg = property(lambda self: self.flags["isInternalMsg"])
    isXTaskBroadcastMsg = property(lambda self: self.flags["isXTaskBroadcastMsg"])
    isGlobalBroadcastMsg = property(lambda self: self.flags["isGlobalBroadcastMsg"])
    isFwBroadcastMsg = property(lambda self: self.flags["isFwBroadcastMsg"])
    labelID = property(lambda self: 11)
    clusterID = property(lambda self: 12)
    senderID = property(lambda self: 13)
    receiverID = property(lambda self: 14)

    def ToString(self):
        return "header-text"


class Message(_IFwEnvelope):
    def __init__(self, header=None, valid=True, uid=42, payload=None):
        super().__init__()
        self.hdr = Header() if header is None else header
        self.valid, self.uid, self.pld = valid, uid, payload

    isValid = property(lambda self: self.valid)
    header = property(lambda self: self.hdr)
    uniqueID = property(lambda self: self.uid)
    payload = property(lambda self: self.pld)

    def ToString(self):
        return "message-text"


STAGE1 = {"_CXMessage": (gbindad, "_XMessage"), "_CXPayload": (gbindad, "_XPayload"),
          "_CXTaskError": (gbindac, "_XTaskError"), "_CXTskXcp": (gbindac, "_XTskXcp"),
          "_CPTException": (gbindac, "_PTException"), "_CPTWrappedException": (gbindac, "_PTWrappedException")}


@pytest.fixture
def factory_slots(monkeypatch):
    """The value classes in the slots the factories read, as stage 1 leaves them."""
    for slot, (module, name) in STAGE1.items():
        monkeypatch.setattr(_GImpDpy, slot, getattr(module, name))


@pytest.fixture
def messaging_off():
    _FwSSCommon._SetSubsysMsgDisabled(True)
    try:
        yield
    finally:
        _FwSSCommon._SetSubsysMsgDisabled(False)
