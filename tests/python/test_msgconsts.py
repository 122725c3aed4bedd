"""Message identifiers, the message-id checks and message clusters."""
import enum

import pytest

from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _FwIntEnum
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code
from velmorrte._zoln._rfw.fwssys.fwmsg.msg.msgconsts import (_EMessageChannel as Ch, _EMessageCluster as Cl,
                                                            _EMessageLabel as L, _EMessagePeer as P,
                                                            _EMessageType as T, _MessageCluster, _SubsysMsgUtil as U)
from velmorrte.api import EXmsgPredefinedID as X

MIN = X.MinUserDefinedID.value
APP_TASK = 501003      # the first application-task UID
CORE_TASK = 1002       # the first framework-task UID
ENCLOSED = 101002      # an auto-enclosed thread: in neither range


class Foreign(enum.IntEnum):
    eLow = -7
    eHigh = 1_000_000


class Plain(enum.Enum):
    eA = 1


@pytest.mark.parametrize("cls,members", [
    pytest.param(T, [("eTDontCare", -100), ("eTIntraProcess", -101), ("eTIncoming", -102), ("eTOutgoing", -103)], id="type"),
    pytest.param(Ch, [("eChDontCare", -200), ("eChIntraTask", -201), ("eChInterTask", -202), ("eChInterProcess", -203),
                      ("eChInterCPU", -204), ("eChNetwork", -205), ("eChCustom", -206)], id="channel"),
    pytest.param(Cl, [("eCDontCare", -300), ("eCFrameworkActivity", -301)], id="cluster"),
    pytest.param(L, [("eLDontCare", -400), ("eLTmrMgrBackLogAddTimer", -401), ("eLTmrMgrBackLogRemoveTimer", -402)],
                 id="label"),
    pytest.param(P, [("ePDontCare", -500), ("ePGlobalBroadcast", -501), ("ePFwBroadcast", -502),
                     ("ePXTaskBroadcast", -503), ("ePFwHub", -504), ("ePTmrMgr", -505)], id="peer"),
])
def test_members_in_definition_order(cls, members):
    assert issubclass(cls, _FwIntEnum) and issubclass(cls, enum.IntEnum)
    assert [(m.name, m.value) for m in cls] == members


PREDICATES = {
    T: ["isTDontCare", "isTIntraProcess", "isTIncoming", "isTOutgoing"],
    Ch: ["isChDontCare", "isChIntraTask", "isChInterTask", "isChInterProcess", "isChInterCPU", "isChNetwork", "isChCustom"],
    Cl: ["isCDontCare", "isCFrameworkActivity"],
    L: ["isLDontCare", "isLTmrMgrBackLogAddTimer", "isLTmrMgrBackLogRemoveTimer"],
    P: ["isPDontCare", "isPGlobalBroadcast", "isPFwBroadcast", "isPXTaskBroadcast", "isPFwHub", "isPTimerManager"],
}


@pytest.mark.parametrize("cls", PREDICATES)
def test_each_single_member_predicate_holds_for_its_member_only(cls):
    for member, predicate in zip(cls, PREDICATES[cls]):
        assert [m for m in cls if getattr(m, predicate)] == [member]


def test_peer_properties_in_their_order():
    names = [n for n, v in vars(P).items() if isinstance(v, property)]
    assert names == ["isPDontCare", "isPBroadcast", "isPGlobalBroadcast", "isPFwBroadcast", "isPXTaskBroadcast",
                     "isPFwHub", "isPTimerManager"]


def test_broadcast_is_the_range_of_the_three_broadcast_peers():
    assert [p for p in P if p.isPBroadcast] == [P.ePGlobalBroadcast, P.ePFwBroadcast, P.ePXTaskBroadcast]


def test_members_are_integers_but_integers_are_no_members():
    assert T.eTIntraProcess == -101 and hash(T.eTIntraProcess) == hash(-101)
    assert {-101: "x"}[T.eTIntraProcess] == "x"
    assert not hasattr(-101, "isTIntraProcess")
    values = [m.value for cls in PREDICATES for m in cls]
    assert len(values) == len(set(values))


def test_a_duplicate_value_fails_the_definition():
    with pytest.raises(ValueError):
        @enum.unique
        class Twice(_FwIntEnum):
            eA = -1
            eB = -1


# ---- The checks: (call, valid, codes reported)
CLUSTER_CASES = [
    pytest.param(Cl.eCDontCare, True, [], id="own-dont-care"),
    pytest.param(Cl.eCFrameworkActivity, True, [], id="own-member"),
    pytest.param(MIN, True, [], id="lower-bound"),
    pytest.param(MIN - 1, False, [Code.UE_00137], id="below-bound"),
    pytest.param(P.ePFwHub, False, [Code.UE_00137], id="member-of-another-enum-by-value"),
    pytest.param(Foreign.eHigh, True, [], id="foreign-int-enum-above"),
    pytest.param(Foreign.eLow, False, [Code.UE_00137], id="foreign-int-enum-below"),
    pytest.param(True, False, [Code.UE_00137], id="bool-is-integer-1"),
    pytest.param(10 ** 30, True, [], id="huge-integer"),
    pytest.param(None, False, [Code.UE_00137], id="none"),
    pytest.param("5", False, [Code.UE_00137], id="text"),
    pytest.param(5.0, False, [Code.UE_00137], id="float"),
    pytest.param(Plain.eA, False, [Code.UE_00137], id="plain-enum"),
    pytest.param((MIN,), False, [Code.UE_00137], id="tuple"),
    pytest.param([MIN], False, [Code.UE_00137], id="list-not-allowed"),
]


@pytest.mark.parametrize("anid,valid,codes", CLUSTER_CASES)
def test_cluster_check(anid, valid, codes, reported):
    reported()
    assert U.IsValidClusterID(anid) is valid
    assert reported() == [c.toSInt for c in codes]


@pytest.mark.parametrize("anid,valid", [
    pytest.param([MIN, Cl.eCDontCare, MIN], True, id="list-with-duplicates"),
    pytest.param([], False, id="empty"),
    pytest.param([MIN, [MIN]], False, id="nested-list"),
    pytest.param((MIN, MIN), False, id="tuple-even-allowed"),
])
def test_cluster_lists(anid, valid, reported):
    reported()
    assert U.IsValidClusterID(anid, bAllowAsList_=True) is valid
    assert reported() == ([] if valid else [Code.UE_00137.toSInt])


def test_label_check_and_its_texts(capsys):
    assert U.IsValidLabelID(L.eLDontCare) is True
    assert U.IsValidLabelID(MIN, grpIDCalledFor_=Cl.eCFrameworkActivity) is True
    capsys.readouterr()
    assert U.IsValidLabelID(MIN - 1, grpIDCalledFor_=Cl.eCFrameworkActivity) is False
    out = capsys.readouterr().out
    assert "of group eCFrameworkActivity" in out and str(MIN - 1) in out
    assert U.IsValidLabelID(MIN - 1) is False
    assert "Invalid label id: 1." in capsys.readouterr().out
    assert U.IsValidLabelID([MIN], False) is False
    assert "A list of message ids is not allowed here: [2]" in capsys.readouterr().out


PEER_CASES = [
    pytest.param(P.ePXTaskBroadcast, True, False, id="broadcast-as-sender"),
    pytest.param(P.ePXTaskBroadcast, False, True, id="broadcast-as-receiver"),
    pytest.param(P.ePDontCare, True, True, id="dont-care-as-sender"),
    pytest.param(P.ePDontCare, False, True, id="dont-care-as-receiver"),
    pytest.param(P.ePFwHub, True, True, id="fw-hub"),
    pytest.param(-504, False, False, id="integer-of-a-peer"),
    pytest.param(APP_TASK, True, True, id="app-task"),
    pytest.param(CORE_TASK, True, True, id="core-task"),
    pytest.param(ENCLOSED, True, False, id="auto-enclosed-thread"),
    pytest.param(1001, True, False, id="start-up-thread"),
    pytest.param([APP_TASK, CORE_TASK], True, False, id="list-not-allowed"),
]


@pytest.mark.parametrize("anid,sender,valid", PEER_CASES)
def test_peer_check(anid, sender, valid, reported):
    reported()
    assert U.IsValidPeerID(anid, bSender_=sender) is valid
    assert reported() == ([] if valid else [Code.UE_00139.toSInt])


@pytest.mark.parametrize("ids,valid", [
    pytest.param([APP_TASK, CORE_TASK], True, id="two-tasks"),
    pytest.param([APP_TASK, P.ePGlobalBroadcast], False, id="with-a-broadcast-peer"),
    pytest.param([], False, id="empty"),
])
def test_peer_lists_as_sender(ids, valid, reported):
    reported()
    assert U.IsValidPeerID(ids, True, True) is valid
    assert reported() == ([] if valid else [Code.UE_00139.toSInt])


class TaskIDs(enum.IntEnum):
    eApp = APP_TASK


@pytest.mark.parametrize("anid,valid", [
    pytest.param("x", False, id="text"), pytest.param(None, False, id="none"), pytest.param(1.5, False, id="float"),
    pytest.param(TaskIDs.eApp, True, id="int-enum-task"), pytest.param(APP_TASK, True, id="int-task"),
])
def test_task_id_check_never_reports(anid, valid, reported):
    reported()
    assert U.IsValidTaskID(anid) is valid
    assert U.IsValidTaskID(anid, bDoTypeCheck_=False) is valid
    assert reported() == []


@pytest.mark.parametrize("anid,text", [
    pytest.param(42, "42", id="int"), pytest.param(None, "None", id="none"),
    pytest.param(L.eLTmrMgrBackLogAddTimer, "eLTmrMgrBackLogAddTimer", id="label"),
    pytest.param(Plain.eA, "eA", id="plain-enum"), pytest.param(Foreign.eLow, "eLow", id="foreign-int-enum"),
    pytest.param([1, Cl.eCDontCare], "[1, <_EMessageCluster.eCDontCare: -300>]", id="list"),
    pytest.param(True, "True", id="bool"), pytest.param(10 ** 30, str(10 ** 30), id="huge"),
])
def test_stringize(anid, text):
    assert U.StringizeID(anid) == text


# ---- Clusters
@pytest.mark.parametrize("clr,lbl,codes", [
    pytest.param(Cl.eCDontCare, MIN, [], id="dont-care-cluster-is-the-registrys-business"),
    pytest.param(MIN, None, [Code.VFE_00556], id="no-label"),
    pytest.param(MIN, [], [Code.VFE_00557], id="empty-list"),
    pytest.param(MIN, (MIN,), [Code.UE_00138, Code.VFE_00558], id="tuple"),
    pytest.param([MIN], MIN, [Code.UE_00137, Code.VFE_00555], id="cluster-as-list"),
    pytest.param(MIN, L.eLDontCare, [Code.VFE_00559], id="dont-care-label"),
    pytest.param(MIN, [MIN, L.eLDontCare], [Code.VFE_00559], id="dont-care-in-list"),
])
def test_cluster_construction(clr, lbl, codes, reported):
    reported()
    c = _MessageCluster(clr, lbl)
    assert c.isValid is (not codes)
    assert reported() == [code.toSInt for code in codes]
    c.CleanUp()


def test_cluster_keeps_its_own_copy_of_the_labels():
    """mended: the caller's list never changes through the cluster."""
    given = [MIN, MIN, MIN + 1]
    c = _MessageCluster(MIN, given)
    assert c.labels == [MIN, MIN, MIN + 1]
    assert c.UpdateCluster(MIN + 5) is True
    c.labels.append(99)
    assert c.labels == [MIN, MIN, MIN + 1, MIN + 5]
    c.CleanUp()
    assert given == [MIN, MIN, MIN + 1]
    assert c.isValid is False and c.clusterID is None and c.labels is None and c.clusterName == "None"
    assert c._ToString() is None and c.ToString() == ""


def test_update_and_membership(reported):
    c = _MessageCluster(Cl.eCFrameworkActivity, L.eLTmrMgrBackLogAddTimer)
    assert c.clusterName == "eCFrameworkActivity" and c.labels == [L.eLTmrMgrBackLogAddTimer]
    assert c.UpdateCluster(L.eLTmrMgrBackLogAddTimer) is True and len(c.labels) == 1
    assert c.UpdateCluster([MIN, MIN]) is True and c.labels == [L.eLTmrMgrBackLogAddTimer, MIN]
    assert c.UpdateCluster([MIN + 1, L.eLDontCare, MIN + 2]) is False
    assert c.labels == [L.eLTmrMgrBackLogAddTimer, MIN, MIN + 1]
    assert c.IsMember([MIN, MIN + 1]) is True and c.IsMember([MIN, MIN + 9]) is False
    assert c.IsMember(L.eLTmrMgrBackLogAddTimer) is True
    reported()
    assert c.IsMember([]) is False
    assert reported() == [Code.UE_00138.toSInt]
    assert c.ToString() == "_MessageCluster[eCFrameworkActivity, labels=[<_EMessageLabel.eLTmrMgrBackLogAddTimer: -401>, 2, 3]]"
    c.CleanUp()
    assert c.IsMember(MIN) is False and c.UpdateCluster(MIN) is False


def test_labels_compare_by_value():
    c = _MessageCluster(MIN, Foreign.eHigh)
    assert c.IsMember(1_000_000) is True
    assert c.labels[0] is Foreign.eHigh
    c.CleanUp()
