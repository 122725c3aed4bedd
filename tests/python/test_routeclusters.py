"""The message cluster map: create, extend, refuse, query and de-inject."""
import enum
import threading

import pytest

from velmorrte._zoln._rfw.fwssys.assys.fwsscommon import _FwSSCommon
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EDepInjCmd
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code
from velmorrte._zoln._rfw.fwssys.fwmsg.disp.routeregistry import _MsgClusterMap as M
from velmorrte._zoln._rfw.fwssys.fwmsg.msg.msgconsts import _EMessageCluster as Cl, _EMessageLabel as L, _MessageCluster
from velmorrte.api import EXmsgPredefinedID as X

MIN = X.MinUserDefinedID.value
C, C2 = MIN + 10, MIN + 11
L1, L2, L3 = MIN + 20, MIN + 21, MIN + 22
THREAD_TIMEOUT = 30  # seconds


class Ids(enum.IntEnum):
    eC = C
    eL1 = L1


@pytest.fixture(autouse=True)
def empty_map():
    M._DepInjection(_EDepInjCmd.eDeInject)
    yield
    M._DepInjection(_EDepInjCmd.eDeInject)


def sint(*members):
    return [m.toSInt for m in members]


def test_before_any_cluster(reported):
    reported()
    assert not M.IsDefinedCluster(C)
    assert reported() == sint(Code.UE_00123)
    assert not M.IsDefinedCluster(C, bIgnoreUndefined_=True)
    assert not M.IsClusterMember(C, L1)
    assert M.GetAllClusters(L1) is None
    assert reported() == []
    assert M.GetCluster(C) is None
    assert reported() == sint(Code.UE_00123)


def test_create_then_extend_the_same_object(reported):
    reported()
    c = M.UpdateCluster(C, L1)
    assert isinstance(c, _MessageCluster) and c.isValid and c.clusterID == C and c.labels == [L1]
    assert M.IsDefinedCluster(C) and M.IsClusterMember(C, L1) and M.GetCluster(C) is c
    assert M.UpdateCluster(C, L1) is c and c.labels == [L1]
    assert M.UpdateCluster(C, L2) is c and c.labels == [L1, L2]
    assert M.UpdateCluster(C, [L1, L3, L1], bAllowAsListOfLabels_=True) is c and c.labels == [L1, L2, L3]
    assert reported() == []


def test_a_list_without_permission_is_refused_with_nothing_changed(reported):
    M.UpdateCluster(C, L1)
    reported()
    assert M.UpdateCluster(C, [L2]) is None
    assert reported() == sint(Code.UE_00138)
    assert not M.IsClusterMember(C, [L1])
    assert reported() == sint(Code.UE_00138)
    assert M.GetAllClusters([L1]) is None
    assert reported() == sint(Code.UE_00138)
    assert M.UpdateCluster(C, [], bAllowAsListOfLabels_=True) is None
    assert reported() == sint(Code.UE_00138)
    assert M.GetCluster(C).labels == [L1]


@pytest.mark.parametrize("args,kw,expected", [
    pytest.param((Cl.eCDontCare, L1), {}, sint(Code.UE_00127), id="dont-care-cluster"),
    pytest.param((Cl.eCDontCare, L1), {"bIgnoreDontCare_": True}, [], id="dont-care-cluster-silenced"),
    pytest.param((C, [L1, L.eLDontCare]), {"bAllowAsListOfLabels_": True}, sint(Code.UE_00129), id="dont-care-in-list"),
    pytest.param((C, [L1, L.eLDontCare]), {"bAllowAsListOfLabels_": True, "bIgnoreDontCare_": True}, [],
                 id="dont-care-in-list-silenced"),
    pytest.param((C, L.eLDontCare), {}, sint(Code.UE_00130), id="dont-care-label"),
    pytest.param((C, L.eLDontCare), {"bIgnoreDontCare_": True}, [], id="dont-care-label-silenced"),
    pytest.param((MIN - 1, L1), {"bIgnoreDontCare_": True}, sint(Code.UE_00137), id="bad-cluster-id"),
])
def test_refusals_create_nothing(args, kw, expected, reported):
    reported()
    assert M.UpdateCluster(*args, **kw) is None
    assert reported() == expected
    assert not M.IsDefinedCluster(C, bIgnoreUndefined_=True)


def test_member_and_integer_name_the_same_cluster_and_label():
    c = M.UpdateCluster(Ids.eC, Ids.eL1)
    assert M.GetCluster(C) is c and M.IsClusterMember(C, L1) and M.UpdateCluster(C, L1) is c and c.labels == [Ids.eL1]


def test_membership_of_lists_and_its_report(reported):
    M.UpdateCluster(C, [L1, L2], bAllowAsListOfLabels_=True)
    assert M.IsClusterMember(C, [L1, L2], bAllowAsListOfLabels_=True)
    reported()
    assert not M.IsClusterMember(C, [L1, L3], bAllowAsListOfLabels_=True)
    assert reported() == []
    assert not M.IsClusterMember(C, [L1, L3], bAllowAsListOfLabels_=True, bReportError_=True)
    assert reported() == sint(Code.UE_00125)
    assert not M.IsClusterMember(C2, L1, bReportError_=True)
    assert reported() == sint(Code.UE_00123)
    # An undefined cluster is the one report, whatever the label.
    assert not M.IsClusterMember(C2, [L1], bReportError_=True)
    assert reported() == sint(Code.UE_00123)


def test_the_dont_care_cluster_is_never_defined():
    assert not M.IsClusterMember(Cl.eCDontCare, L1)


def test_all_clusters_holding_labels_in_creation_order():
    c2 = M.UpdateCluster(C2, [L1, L2], bAllowAsListOfLabels_=True)
    c = M.UpdateCluster(C, L1)
    assert M.GetAllClusters(L1) == [c2, c]
    assert M.GetAllClusters([L1, L2], bAllowAsListOfLabels_=True) == [c2]
    assert M.GetAllClusters(L3) is None


def test_a_cluster_cleaned_by_its_holder_cannot_be_extended(reported):
    c = M.UpdateCluster(C, L1)
    c.CleanUp()
    reported()
    assert M.UpdateCluster(C, L2) is None
    assert reported() == sint(Code.UE_00131)


@pytest.mark.parametrize("cmd", [pytest.param(c, id=c.name) for c in _EDepInjCmd if c is not _EDepInjCmd.eDeInject])
def test_other_commands_change_nothing(cmd):
    c = M.UpdateCluster(C, L1)
    M._DepInjection(cmd)
    assert M.GetCluster(C) is c and c.isValid


def test_de_injection_while_messaging_is_off_changes_nothing():
    c = M.UpdateCluster(C, L1)
    _FwSSCommon._SetSubsysMsgDisabled(True)
    try:
        M._DepInjection(_EDepInjCmd.eDeInject)
    finally:
        _FwSSCommon._SetSubsysMsgDisabled(False)
    assert M.GetCluster(C) is c


def test_de_injection_cleans_every_cluster_up():
    c = M.UpdateCluster(C, L1)
    M.UpdateCluster(C2, L2)
    M._DepInjection(_EDepInjCmd.eDeInject)
    assert not c.isValid and c.labels is None and c.clusterID is None
    assert not M.IsDefinedCluster(C, bIgnoreUndefined_=True) and not M.IsDefinedCluster(C2, bIgnoreUndefined_=True)
    assert M.UpdateCluster(C, L2).labels == [L2]


def test_concurrent_creates_extensions_and_walks_lose_nothing():
    threads, labels = 8, 40
    barrier = threading.Barrier(threads)
    failures = []

    def work(n):
        barrier.wait(timeout=THREAD_TIMEOUT)
        try:
            for i in range(labels):
                label = MIN + 1000 + n * labels + i
                if M.UpdateCluster(C, label) is None:
                    failures.append(("update", label))
                if M.GetAllClusters(label) is None:
                    failures.append(("walk", label))
                if not M.IsClusterMember(C, label):
                    failures.append(("member", label))
        except Exception as exc:  # any failure mid-walk fails the test
            failures.append(exc)

    workers = [threading.Thread(target=work, args=(n,)) for n in range(threads)]
    for w in workers:
        w.start()
    for w in workers:
        w.join(timeout=THREAD_TIMEOUT)
    assert not any(w.is_alive() for w in workers) and failures == []
    assert sorted(M.GetCluster(C).labels) == list(range(MIN + 1000, MIN + 1000 + threads * labels))
