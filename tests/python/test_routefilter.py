"""The dispatch filter: validation with its refusal reports, predicates, identity,
factories and text form."""
import enum

import pytest

from velmorrte._zoln._rfw.fwssys.assys.fwsscommon import _FwSSCommon
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code
from velmorrte._zoln._rfw.fwssys.fwmsg.disp.routefilter import _DispatchFilter as DF, _EDFCtorErrID as Err
from velmorrte._zoln._rfw.fwssys.fwmsg.msg.msgconsts import (_EMessageChannel as Ch, _EMessageCluster as Cl,
                                                            _EMessageLabel as L, _EMessagePeer as P,
                                                            _EMessageType as T)
from velmorrte.api import EXmsgPredefinedID as X

MIN = X.MinUserDefinedID.value
APP_TASK = 501003
APP_TASK2 = 501004
CORE_TASK = 1002


class Foreign(enum.IntEnum):
    eTask = APP_TASK


def ext(**kw):
    """The arguments of an accepted external filter, with kw replacing some."""
    args = dict(typeID_=T.eTIntraProcess, channelID_=Ch.eChInterTask, clusterID_=Cl.eCDontCare, labelID_=L.eLDontCare,
                senderID_=P.ePDontCare, receiverID_=APP_TASK)
    args.update(kw)
    return args


@pytest.fixture
def switches():
    """Restores the messaging switches a test changes."""
    saved = (_FwSSCommon._IsSubsysMsgDisabled(), _FwSSCommon._IsNegativeDispatchFiltersEnabled())
    yield _FwSSCommon
    _FwSSCommon._SetSubsysMsgDisabled(saved[0])
    _FwSSCommon._SetNegativeDispatchFiltersEnabled(saved[1])


def sint(*members):
    return [m.toSInt for m in members]


def test_refusal_ids_are_a_plain_int_enum():
    assert issubclass(Err, enum.IntEnum)
    assert [(m.name, m.value) for m in Err] == [
        ("eNone", 0), ("eBadMsgType", 1), ("eBadMsgChannel", 2), ("eInvalidParams", 3), ("eBadInternalMsgFilter", 4),
        ("eBadDefaultDispatchFilter", 5), ("eCodingMismatchBroadcastDispatchFilter", 6)]
    assert [m for m in Err if m.isError] == list(Err)[1:]
    for prop, member in [("isInvalidParams", Err.eInvalidParams), ("isBadMsgType", Err.eBadMsgType),
                         ("isBadMsgChannel", Err.eBadMsgChannel), ("isBadInternalMsgFilter", Err.eBadInternalMsgFilter),
                         ("isBadDefaultDispatchFilter", Err.eBadDefaultDispatchFilter),
                         ("isCodingMismatchBroadcastDispatchFilter", Err.eCodingMismatchBroadcastDispatchFilter)]:
        assert [m for m in Err if getattr(m, prop)] == [member]


# Each refusal: the arguments, then the codes reported in order (the bare-code reports
# and the final one).
REFUSALS = [
    pytest.param(ext(typeID_=T.eTDontCare), sint(Code.UE_00148, Code.VFE_00523, Code.FE_00031), id="dont-care-type"),
    pytest.param(ext(typeID_=-101), sint(Code.UE_00148, Code.VFE_00523, Code.FE_00031), id="plain-int-type"),
    pytest.param(ext(typeID_=T.eTDontCare, channelID_=Ch.eChNetwork), sint(Code.UE_00148, Code.VFE_00523, Code.FE_00031),
                 id="type-hides-channel"),
    pytest.param(ext(channelID_=Ch.eChDontCare), sint(Code.UE_00149, Code.VFE_00523, Code.FE_00031), id="dont-care-channel"),
    pytest.param(ext(channelID_=Ch.eChInterProcess), sint(Code.UE_00149, Code.VFE_00523, Code.FE_00031),
                 id="inter-process-channel"),
    pytest.param(ext(channelID_=Ch.eChInterCPU), sint(Code.UE_00149, Code.VFE_00523, Code.FE_00031), id="inter-cpu"),
    pytest.param(ext(channelID_=Ch.eChNetwork), sint(Code.UE_00149, Code.VFE_00523, Code.FE_00031), id="network"),
    pytest.param(ext(channelID_=-202), sint(Code.UE_00149, Code.VFE_00523, Code.FE_00031), id="plain-int-channel"),
    pytest.param(ext(channelID_=Ch.eChIntraTask, senderID_=APP_TASK2, receiverID_=APP_TASK),
                 sint(Code.VFE_00522, Code.VFE_00523, Code.FE_00031), id="internal-sender-not-receiver"),
    pytest.param(ext(channelID_=Ch.eChIntraTask, clusterID_=-5, senderID_="a", receiverID_="b"),
                 sint(Code.VFE_00522, Code.VFE_00523, Code.FE_00031), id="internal-before-id-checks"),
    pytest.param(ext(clusterID_=MIN - 1), sint(Code.UE_00137, Code.VFE_00523, Code.UE_00120), id="cluster-below-user-ids"),
    pytest.param(ext(labelID_=[MIN]), sint(Code.UE_00138, Code.VFE_00523, Code.UE_00120), id="label-list"),
    pytest.param(ext(senderID_=P.ePGlobalBroadcast), sint(Code.UE_00139, Code.VFE_00523, Code.UE_00120),
                 id="broadcast-sender"),
    pytest.param(ext(receiverID_=7), sint(Code.UE_00139, Code.VFE_00523, Code.UE_00120), id="receiver-not-a-task"),
    pytest.param(ext(receiverID_=P.ePGlobalBroadcast), sint(Code.VUE_00039, Code.UE_00120), id="broadcast-receiver-off"),
    pytest.param(ext(receiverID_=P.ePDontCare, bDefaultFilter_=True), sint(Code.VUE_00040, Code.UE_00120),
                 id="default-dont-care-receiver"),
    pytest.param(ext(receiverID_=P.ePFwHub, bDefaultFilter_=True), sint(Code.VUE_00040, Code.UE_00120),
                 id="default-peer-receiver"),
    pytest.param(ext(clusterID_=MIN, bDefaultFilter_=True), sint(Code.VUE_00040, Code.UE_00120), id="default-user-cluster"),
    pytest.param(ext(senderID_=APP_TASK2, bDefaultFilter_=True), sint(Code.VUE_00040, Code.UE_00120),
                 id="default-task-sender"),
    pytest.param(ext(labelID_=X.DontCare), sint(Code.UE_00138, Code.VFE_00523, Code.UE_00120),
                 id="api-dont-care-label-below-user-ids"),
]


@pytest.mark.parametrize("args,expected", REFUSALS)
def test_refused_values_report_in_order_and_leave_an_empty_filter(args, expected, reported):
    reported()
    f = DF(**args)
    assert reported() == expected
    assert not f.isValid and f._bCleanedUp
    assert [f.typeID, f.channelID, f.clusterID, f.labelID, f.senderID, f.receiverID] == [None] * 6
    f.CleanUp()
    assert reported() == [] and not f.isValid


def test_fatal_refusals_print_fatal_lines(reports):
    reports()
    DF(**ext(typeID_=T.eTDontCare))
    assert reports() == ["ERR -20148", "FTL -6523", "FTL -10031"]
    DF(**ext(receiverID_=P.ePGlobalBroadcast))
    assert reports() == ["ERR -8039", "ERR -20120"]


ACCEPTED = [
    pytest.param(ext(), id="external"),
    pytest.param(ext(channelID_=Ch.eChCustom), id="custom-channel"),
    pytest.param(ext(channelID_=Ch.eChIntraTask, receiverID_=P.ePDontCare), id="internal-dont-care-peers"),
    pytest.param(ext(channelID_=Ch.eChIntraTask, senderID_=APP_TASK, receiverID_=Foreign.eTask), id="internal-same-task"),
    pytest.param(ext(clusterID_=Cl.eCFrameworkActivity), id="framework-cluster"),
    pytest.param(ext(clusterID_=MIN, labelID_=MIN + 1, senderID_=CORE_TASK), id="user-ids"),
    pytest.param(ext(bDefaultFilter_=True), id="default"),
    pytest.param(ext(receiverID_=P.ePDontCare), id="not-default-dont-care-receiver"),
    pytest.param(ext(receiverID_=P.ePFwHub), id="not-default-peer-receiver"),
    pytest.param(ext(clusterID_=MIN), id="not-default-user-cluster"),
    pytest.param(ext(senderID_=APP_TASK2), id="not-default-task-sender"),
]


@pytest.mark.parametrize("args", ACCEPTED)
def test_accepted_values_are_kept_as_given(args, reported):
    reported()
    f = DF(**args)
    assert reported() == []
    assert f.isValid and not f._bCleanedUp
    got = [f.typeID, f.channelID, f.clusterID, f.labelID, f.senderID, f.receiverID]
    wanted = [args[k] for k in ("typeID_", "channelID_", "clusterID_", "labelID_", "senderID_", "receiverID_")]
    assert got == wanted and [type(v) for v in got] == [type(v) for v in wanted]
    f.CleanUp()


def test_broadcast_receiver_accepted_while_switched_on_also_as_default(switches, reported):
    switches._SetNegativeDispatchFiltersEnabled(True)
    reported()
    f = DF(**ext(clusterID_=MIN, senderID_=APP_TASK2, receiverID_=P.ePGlobalBroadcast, bDefaultFilter_=True))
    assert f.isValid and reported() == []
    assert f.isBroadcastFilter and f.isGlobalBroadcastFilter and f.isDefaultDispatchFilter
    f.CleanUp()


def test_messaging_off_builds_nothing_silently(switches, reported):
    switches._SetSubsysMsgDisabled(True)
    reported()
    f = DF("nonsense", None, 1.5, [], object(), "x")
    assert not f.isValid and not f._bCleanedUp
    assert DF.CreateDispatchFilter() is None and DF._CreateDefaultDispatchFilter(receiverID_=APP_TASK) is None
    assert reported() == []
    f.CleanUp()
    assert f._bCleanedUp


def test_truthy_default_flag_applies_the_default_rule(reported):
    reported()
    assert not DF(**ext(receiverID_=P.ePDontCare, bDefaultFilter_="yes")).isValid
    assert reported() == sint(Code.VUE_00040, Code.UE_00120)
    f = DF(**ext(bDefaultFilter_=[1]))
    assert f.isValid and f.isDefaultDispatchFilter
    f.CleanUp()


PREDICATE_NAMES = ["isValid", "isDefaultDispatchFilter", "isDontCareType", "isDontCareChanel", "isDontCareCluster",
                   "isDontCareLabel", "isDontCareSender", "isDontCareReceiver", "isInternalMessageFilter",
                   "isExternalMessageFilter", "isCustomMessageFilter", "isBroadcastFilter", "isGlobalBroadcastFilter",
                   "isFwBroadcastFilter", "isXTaskBroadcastFilter"]


def predicates(f):
    return {name for name in PREDICATE_NAMES if getattr(f, name)}


@pytest.mark.parametrize("args,true", [
    pytest.param(ext(), {"isValid", "isDontCareCluster", "isDontCareLabel", "isDontCareSender", "isExternalMessageFilter"},
                 id="external-task-receiver"),
    pytest.param(ext(channelID_=Ch.eChIntraTask, receiverID_=P.ePDontCare),
                 {"isValid", "isDontCareCluster", "isDontCareLabel", "isDontCareSender", "isDontCareReceiver",
                  "isInternalMessageFilter"}, id="internal"),
    pytest.param(ext(channelID_=Ch.eChCustom, clusterID_=MIN, labelID_=MIN, senderID_=APP_TASK2),
                 {"isValid", "isCustomMessageFilter"}, id="custom-user-ids"),
    pytest.param(ext(bDefaultFilter_=True),
                 {"isValid", "isDefaultDispatchFilter", "isDontCareCluster", "isDontCareLabel", "isDontCareSender",
                  "isExternalMessageFilter"}, id="default"),
])
def test_predicates(args, true):
    f = DF(**args)
    assert predicates(f) == true
    f.CleanUp()


@pytest.mark.parametrize("peer,true", [
    pytest.param(P.ePGlobalBroadcast, {"isBroadcastFilter", "isGlobalBroadcastFilter"}, id="global"),
    pytest.param(P.ePFwBroadcast, {"isBroadcastFilter", "isFwBroadcastFilter"}, id="framework"),
    pytest.param(P.ePXTaskBroadcast, {"isBroadcastFilter", "isXTaskBroadcastFilter"}, id="application"),
])
def test_broadcast_predicates(switches, peer, true):
    switches._SetNegativeDispatchFiltersEnabled(True)
    f = DF(**ext(receiverID_=peer))
    assert predicates(f) & {n for n in PREDICATE_NAMES if "Broadcast" in n} == true
    f.CleanUp()


def test_an_invalid_filter_equals_nothing_and_has_no_hash():
    f = DF(**ext())
    f.CleanUp()
    assert not (f == f) and f != f
    with pytest.raises(TypeError):
        hash(f)
    assert predicates(f) == set() and f.Clone() is None
    assert f.ToString() == "DispatchFilter[cluster=None, label=None, sender=None, receiver=None]"


def test_equality_and_hash_by_value():
    a, b = DF(**ext(receiverID_=Foreign.eTask)), DF(**ext(receiverID_=APP_TASK))
    assert a == b and not (a != b) and hash(a) == hash(b)
    assert a != 3 and not (a == "x")
    c = DF(**ext(bDefaultFilter_=True))
    assert c != b and {a, b, c} == {a, c}
    for f in (a, b, c):
        f.CleanUp()


def test_swapped_sender_and_receiver_are_unequal_with_one_hash():
    a = DF(**ext(senderID_=APP_TASK, receiverID_=APP_TASK2))
    b = DF(**ext(senderID_=APP_TASK2, receiverID_=APP_TASK))
    assert a != b and hash(a) == hash(b)
    a.CleanUp(), b.CleanUp()


def test_hash_is_the_hosts_hash_of_the_wrapped_sum():
    f = DF(**ext(clusterID_=MIN, labelID_=MIN + 5, senderID_=CORE_TASK, bDefaultFilter_=False))
    values = [T.eTIntraProcess, MIN, MIN + 5, CORE_TASK, Ch.eChInterTask, APP_TASK, 0]
    total = (sum(hash(v) for v in values) + 2**63) % 2**64 - 2**63
    assert hash(f) == hash(total)
    f.CleanUp()


def test_factories_fill_dont_care_defaults():
    f = DF.CreateDispatchFilter()
    assert [f.typeID, f.channelID, f.clusterID, f.labelID, f.senderID, f.receiverID] == [
        T.eTIntraProcess, Ch.eChInterTask, Cl.eCDontCare, L.eLDontCare, P.ePDontCare, P.ePDontCare]
    assert not f.isDefaultDispatchFilter and type(f) is DF
    d = DF._CreateDefaultDispatchFilter(receiverID_=APP_TASK)
    again = DF._CreateDefaultDispatchFilter(receiverID_=APP_TASK)
    assert d.isDefaultDispatchFilter and d.receiverID == APP_TASK and d == again and hash(d) == hash(again)
    for x in (f, d, again):
        x.CleanUp()


def test_factory_gives_none_for_refused_values(reported):
    reported()
    assert DF._CreateDefaultDispatchFilter() is None
    assert reported() == sint(Code.VUE_00040, Code.UE_00120)


def test_clone_is_always_an_ordinary_filter():
    f = DF(**ext(clusterID_=MIN))
    copy = f.Clone()
    assert copy == f and hash(copy) == hash(f) and copy is not f
    d = DF(**ext(bDefaultFilter_=True))
    dcopy = d.Clone()
    assert dcopy is not None and not dcopy.isDefaultDispatchFilter and dcopy != d
    for x in (f, copy, d, dcopy):
        x.CleanUp()


def test_text_forms_leave_out_type_and_channel():
    f = DF(**ext(clusterID_=MIN, senderID_=CORE_TASK))
    assert f._ToString(True) == f"cluster={MIN}, label=eLDontCare, sender={CORE_TASK}, receiver={APP_TASK}"
    assert f.ToString() == f"DispatchFilter[{f._ToString(True)}]" and str(f) == f.ToString()
    f.CleanUp()
