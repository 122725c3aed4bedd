"""The header's error ids and broadcast flags, and the header as the host sees it where no
task manager is published: a header needs a task context, so the full check chain is
tested in C++ against a stand-in manager."""
import enum
import pickle

import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _FwIntFlag
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskdirector import _TaskDirector
from velmorrte._zoln._rfw.fwssys.fwmsg.msg.fwenvelopehdr import _EMsgHeaderCtorErrorID as Err, _FwEnvelopeHeader as H
from velmorrte._zoln._rfw.fwssys.fwmsg.msg.iffwenvelope import _IFwEnvelopeHeader
from velmorrte._zoln._rfw.fwssys.fwmsg.msg.msgconsts import (_EMessageChannel as Ch, _EMessageCluster as Cl,
                                                            _EMessageLabel as L, _EMessagePeer as P,
                                                            _EMessageType as T)

F = H._EFwMsgFlag


def test_error_ids():
    assert issubclass(Err, enum.IntEnum) and not hasattr(Err.eNone, "compactName")
    assert [m.value for m in Err] == list(range(15))
    assert Err.eFetchingTaskDirector == 6 and Err(14) is Err.eReceiverMissingForDirectAddressing
    assert not Err.eNone.isError and not Err.eNone.isIgnorableError
    assert all(m.isError for m in Err if m is not Err.eNone)
    assert [m for m in Err if m.isIgnorableError] == [Err.eFetchingTaskDirector, Err.eFetchingCurTaskEmblem]
    for m in Err:
        if m is not Err.eNone:
            assert [x for x in Err if getattr(x, "is" + m.name[1:])] == [m]


def test_flags():
    assert issubclass(F, _FwIntFlag) and H.__dict__["_EFwMsgFlag"] is F
    assert [(m.name, m.value) for m in F] == [("ebfGlobalBroadcast", 1), ("ebfFwBroadcast", 2), ("ebfXTaskBroadcast", 4)]
    assert F.ebfNone.value == 0 and F.ebfNone.compactName == "None" and F.ebfFwBroadcast.compactName == "FwBroadcast"
    assert not F.IsBroadcast(F.ebfNone)
    assert all(F.IsBroadcast(m) for m in (F.ebfGlobalBroadcast, F.ebfFwBroadcast, F.ebfXTaskBroadcast,
                                          F.ebfGlobalBroadcast | F.ebfXTaskBroadcast))
    assert not F.IsGlobalBroadcast(F.ebfFwBroadcast) and F.IsFwBroadcast(F.ebfGlobalBroadcast | F.ebfFwBroadcast)
    added = F.AddFwMsgBitFlag(F.ebfNone, F.ebfXTaskBroadcast)
    assert added is F.ebfXTaskBroadcast and F.AddFwMsgBitFlag(added, F.ebfXTaskBroadcast) == added


@pytest.mark.parametrize("call", [
    pytest.param(lambda: F.IsBroadcast(1), id="broadcast-of-int"),
    pytest.param(lambda: F.IsBroadcast(None), id="broadcast-of-none"),
    pytest.param(lambda: F.AddFwMsgBitFlag(F.ebfNone, 4), id="add-int-flag"),
])
def test_flag_statics_refuse_what_is_no_flag(call, reported):
    reported()
    assert call() in (False, None)
    assert reported() == [Code.FE_00103.toSInt]


def test_without_a_task_manager_a_header_is_invalid_silently(reported):
    assert _TaskDirector() is None
    reported()
    h = H(T.eTIntraProcess, Ch.eChInterTask, Cl.eCDontCare, L.eLDontCare, P.ePDontCare, 501003)
    assert reported() == []
    assert h.isValid is False and h.isFwMsgHeader is True and h.isVmoMsgHeader is False
    assert (h.typeID, h.senderID, h.receiverID, h.isInternalMsg, h.isBroadcastMsg) == (None, None, None, False, False)
    assert (h.isDontCareCluster, h.isDontCareLabel, h.isDontCareReceiver) == (False, False, False)
    assert h.Clone() is None
    assert h != h and not (h == h)
    assert isinstance(hash(h), int)  # mended: hashing an invalid header gives a number
    assert "None" in h.ToString()


def test_bad_type_reports_three_times(reported):
    reported()
    h = H(T.eTDontCare, Ch.eChInterTask, Cl.eCDontCare, L.eLDontCare, P.ePDontCare, 501003)
    assert h.isValid is False
    assert reported() == [Code.UE_00002.toSInt, Code.VFE_00542.toSInt, Code.FE_00050.toSInt]


def skipped(**kw):
    args = dict(typeID_=T.eTIntraProcess, channelID_=Ch.eChInterTask, clusterID_=Cl.eCDontCare, labelID_=L.eLDontCare,
                senderID_=501003, receiverID_=P.ePXTaskBroadcast)
    args.update(kw)
    return H(bSkipCheck_=True, **args)


def test_skipped_checks_keep_the_arguments():
    h = skipped()
    assert isinstance(h, _IFwEnvelopeHeader)
    assert h.isValid and h.receiverID is P.ePXTaskBroadcast and not h.isBroadcastMsg
    assert h.typeID is T.eTIntraProcess and h.senderID == 501003 and h.isDontCareCluster and h.isDontCareLabel
    assert h.ToString(True) == h._ToString(bValuesOnly_=True)
    assert h.ToString().startswith("MsgHeader[")


def test_equality_and_hash():
    a, b = skipped(), skipped()
    assert a == b and hash(a) == hash(b) and not (a != b)
    expected = hash(0 + T.eTIntraProcess + Cl.eCDontCare + L.eLDontCare + 501003 + Ch.eChInterTask + P.ePXTaskBroadcast)
    assert hash(a) == expected
    assert a != skipped(senderID_=501004)
    assert a != object()
    b.CleanUp()
    assert a != b and b.isValid is False


class Mine(enum.IntEnum):
    eCluster = 1000


def test_header_pickles_without_its_constructor():
    h = skipped(clusterID_=Mine.eCluster, labelID_=True)
    copy = pickle.loads(pickle.dumps(h, pickle.HIGHEST_PROTOCOL))
    assert copy == h and copy is not h
    assert copy.clusterID is Mine.eCluster and copy.labelID is True
