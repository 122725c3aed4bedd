"""Dispatch targets and registration cards: validity, identity and the matching of
message headers."""
import pytest

from routepeers import APP_TASK, APP_TASK2, CORE_TASK, Agent, FadingAgent, Header
from velmorrte._zoln._rfw.fwssys.assys.fwsscommon import _FwSSCommon
from velmorrte._zoln._rfw.fwssys.fwcore.base.fwinvocable import _FwInvocable
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EDepInjCmd
from velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes import _EFwErrorCode as Code
from velmorrte._zoln._rfw.fwssys.fwmsg.disp.routefilter import _DispatchFilter as DF
from velmorrte._zoln._rfw.fwssys.fwmsg.disp.routeregistry import (_DispatchRegCard as Card, _DispatchTarget as Target,
                                                                 _MsgClusterMap as M)
from velmorrte._zoln._rfw.fwssys.fwmsg.msg.msgconsts import (_EMessageChannel as Ch, _EMessageCluster as Cl,
                                                            _EMessageLabel as L, _EMessagePeer as P,
                                                            _EMessageType as T)
from velmorrte.api import EXmsgPredefinedID as X

MIN = X.MinUserDefinedID.value
C, C2, LBL, LBL2 = MIN + 30, MIN + 31, MIN + 40, MIN + 41


def sint(*members):
    return [m.toSInt for m in members]


def callback(*args):
    return args


@pytest.fixture(autouse=True)
def clusters():
    """C holds LBL, C2 holds LBL2."""
    M._DepInjection(_EDepInjCmd.eDeInject)
    M.UpdateCluster(C, LBL)
    M.UpdateCluster(C2, LBL2)
    yield
    M._DepInjection(_EDepInjCmd.eDeInject)


@pytest.fixture
def broadcast_filters():
    _FwSSCommon._SetNegativeDispatchFiltersEnabled(True)
    yield
    _FwSSCommon._SetNegativeDispatchFiltersEnabled(False)


def flt(**kw):
    return DF.CreateDispatchFilter(**kw)


# ---- targets ----

def test_target_without_agent_is_empty_and_reported_once(reported):
    reported()
    t = Target(None)
    assert reported() == sint(Code.VFE_00528)
    assert not t.isValid and t._dispatchAgent is None and t._dispatchCallback is None
    t.CleanUp()
    assert reported() == []


def test_target_with_a_plain_callable_is_refused(reported):
    reported()
    assert not Target(Agent(), callback).isValid
    assert reported() == sint(Code.VFE_00528)


def test_target_hashes_by_agent_or_by_callback():
    a = Agent()
    plain, plain2 = Target(a), Target(a)
    assert not plain._isCallbackDispatch and plain == plain2 and hash(plain) == hash(plain2)
    assert plain._dispatchAgent is a and plain.ToString() == "agent"
    i1, i2 = _FwInvocable(callback), _FwInvocable(callback)
    t1, t2 = Target(a, i1), Target(a, i2)
    assert t1._isCallbackDispatch and t1._dispatchCallback is i1
    assert t1 != t2 and t1._IsSameAgent(t2) and hash(t1) != hash(t2) and hash(t1) == hash(Target(a, i1))


def test_target_turns_invalid_when_its_agent_stops():
    a = Agent()
    t = Target(a)
    card = Card(flt(), a)
    a.operating = False
    assert not t.isValid and t != t and not t._IsSameAgent(t) and t._IsSameAgent(t, bSkipPreCheck_=True)
    with pytest.raises(TypeError):
        hash(t)
    with pytest.raises(TypeError):
        hash(card)
    assert card.isValid and t._dispatchAgent is a and t._ToString() is None


def test_owned_callback_is_cleaned_with_the_target():
    i = _FwInvocable(callback)
    Target(Agent(), i, bAutoDestroy_=True).CleanUp()
    assert not i.isValid
    j = _FwInvocable(callback)
    Target(Agent(), j).CleanUp()
    assert j.isValid


# ---- cards ----

@pytest.mark.parametrize("filter_,agent,cb,expected", [
    pytest.param("not a filter", Agent(operating=False), None, sint(Code.VFE_00524), id="bad-filter-first"),
    pytest.param(None, Agent(), None, sint(Code.VFE_00524), id="no-filter"),
    pytest.param(flt(), object(), None, sint(Code.VFE_00525), id="not-an-agent"),
    pytest.param(flt(), Agent(operating=False), None, sint(Code.VFE_00525), id="agent-not-operating"),
    pytest.param(flt(), Agent(), 42, sint(Code.VFE_00526), id="callback-not-callable"),
])
def test_refused_cards(filter_, agent, cb, expected, reported):
    reported()
    card = Card(filter_, agent, cb)
    assert reported() == expected
    assert not card.isValid and card.dispatchFilter is None and card.dispatchTarget is None
    assert not card.IsMatchingMsg(Header())
    with pytest.raises(TypeError):
        hash(card)


def test_card_wraps_a_plain_callable_and_releases_it():
    f = flt()
    card = Card(f, Agent(), callback)
    wrapper = card.dispatchTarget._dispatchCallback
    assert isinstance(wrapper, _FwInvocable) and wrapper.isValid and card.dispatchFilter is f
    card.CleanUp()
    assert not wrapper.isValid and not f.isValid and not card.isValid


def test_card_leaves_a_given_invocable_alone():
    i = _FwInvocable(callback)
    card = Card(flt(), Agent(), i)
    assert card.dispatchTarget._dispatchCallback is i
    card.CleanUp()
    assert i.isValid


def test_card_identity():
    a, i = Agent(), _FwInvocable(callback)
    assert Card(flt(), a, callback) != Card(flt(), a, callback)
    assert hash(Card(flt(), a, callback)) != hash(Card(flt(), a, callback))
    assert Card(flt(), a, i) == Card(flt(), a, i) and hash(Card(flt(), a, i)) == hash(Card(flt(), a, i))
    assert Card(flt(), a) == Card(flt(), a) and Card(flt(), a) != Card(flt(), Agent())
    assert Card(flt(), a) != "card"


def test_card_text_is_its_filters():
    f = flt(clusterID_=C)
    card = Card(f, Agent())
    assert card.ToString() == f.ToString()
    card.CleanUp()
    assert card._ToString() is None


def test_a_card_whose_target_fails_is_still_valid(reported):
    reported()
    card = Card(flt(), FadingAgent(reads=1))
    assert reported() == sint(Code.VFE_00528)
    assert card.isValid and not card.dispatchTarget.isValid


# ---- matching ----

def match(header, agent=None, **filter_kw):
    card = Card(flt(**filter_kw), agent or Agent())
    return card.IsMatchingMsg(header)


def test_nothing_but_a_valid_header_matches():
    assert not match(object()) and not match(None) and not match(Header(valid=False))
    assert match(Header())


@pytest.mark.parametrize("header,filter_kw,expected", [
    pytest.param(Header(channelID=Ch.eChCustom), {}, False, id="fw-channel-differs"),
    pytest.param(Header(channelID=Ch.eChCustom, fw=False), {}, True, id="app-channel-ignored"),
    pytest.param(Header(typeID=T.eTIncoming), {}, False, id="fw-type-differs"),
    pytest.param(Header(typeID=T.eTIncoming, fw=False), {}, True, id="app-type-ignored"),
    pytest.param(Header(senderID=APP_TASK2), {"senderID_": CORE_TASK}, False, id="sender-differs"),
    pytest.param(Header(senderID=CORE_TASK), {"senderID_": CORE_TASK}, True, id="sender-equal"),
    pytest.param(Header(senderID=P.ePDontCare), {"senderID_": CORE_TASK}, False, id="sender-wildcard-filter-side-only"),
    pytest.param(Header(clusterID=C2, labelID=LBL2), {"clusterID_": C}, False, id="cluster-differs"),
    pytest.param(Header(clusterID=C, labelID=LBL), {"clusterID_": C}, True, id="cluster-and-member-label"),
    pytest.param(Header(clusterID=C, labelID=LBL2), {"clusterID_": C}, False, id="label-not-in-filter-cluster"),
    pytest.param(Header(labelID=LBL), {"clusterID_": C}, True, id="dont-care-header-cluster-member-label"),
    pytest.param(Header(labelID=LBL2), {"clusterID_": C}, False, id="dont-care-header-cluster-foreign-label"),
    pytest.param(Header(clusterID=C), {"labelID_": LBL}, True, id="filter-label-in-header-cluster"),
    pytest.param(Header(clusterID=C2), {"labelID_": LBL}, False, id="filter-label-not-in-header-cluster"),
    pytest.param(Header(clusterID=C, labelID=LBL), {"clusterID_": C, "labelID_": LBL}, True, id="both-specific-equal"),
    pytest.param(Header(clusterID=MIN + 99, labelID=LBL), {"clusterID_": MIN + 99, "labelID_": LBL}, False,
                 id="both-equal-undefined-cluster"),
    pytest.param(Header(clusterID=X.DontCare, labelID=X.DontCare), {"clusterID_": C, "labelID_": LBL}, True,
                 id="api-dont-care-header"),
    pytest.param(Header(receiverID=APP_TASK2), {"receiverID_": APP_TASK}, False, id="receiver-differs"),
    pytest.param(Header(receiverID=APP_TASK), {"receiverID_": APP_TASK}, True, id="receiver-equal"),
    pytest.param(Header(receiverID=APP_TASK2), {}, True, id="dont-care-filter-receiver"),
    pytest.param(Header(receiverID=P.ePDontCare), {"receiverID_": APP_TASK}, None, id="anonymous-as-loaded"),
])
def test_matching(header, filter_kw, expected):
    if expected is None:  # decided by the switch as it was when the module loaded
        expected = Card._DispatchRegCard__bANONY_ADDR_ENABLED
    assert match(header, **filter_kw) is expected


AGENTS = {"fw": Agent(taskID=CORE_TASK, fw=True, xtask=False), "xtask": Agent(taskID=APP_TASK, fw=False, xtask=True)}


@pytest.mark.parametrize("receiver,fw_header,expected", [
    pytest.param(P.ePGlobalBroadcast, True, {"fw": True, "xtask": True}, id="global"),
    pytest.param(P.ePFwBroadcast, True, {"fw": True, "xtask": False}, id="framework"),
    pytest.param(P.ePXTaskBroadcast, True, {"fw": False, "xtask": True}, id="application"),
    pytest.param(P.ePGlobalBroadcast, False, {"fw": False, "xtask": True}, id="app-header-global"),
    pytest.param(P.ePFwBroadcast, False, {"fw": False, "xtask": True}, id="app-header-framework"),
])
def test_broadcast_kinds(receiver, fw_header, expected):
    header = Header(receiverID=receiver, senderID=APP_TASK2, fw=fw_header)
    assert {kind: match(header, agent) for kind, agent in AGENTS.items()} == expected


def test_broadcast_does_not_reach_its_sender_while_self_broadcasting_is_off():
    agent = AGENTS["xtask"]
    assert not match(Header(receiverID=P.ePGlobalBroadcast, senderID=APP_TASK), agent)
    assert match(Header(receiverID=P.ePGlobalBroadcast, senderID=APP_TASK2), agent)


def test_broadcast_still_tests_sender_cluster_and_label():
    assert not match(Header(receiverID=P.ePGlobalBroadcast, senderID=APP_TASK2), senderID_=CORE_TASK)
    assert not match(Header(receiverID=P.ePGlobalBroadcast, clusterID=C2, labelID=LBL2), clusterID_=C)


def test_broadcast_filter_is_refused_at_each_broadcast_only(broadcast_filters, reported):
    card = Card(flt(receiverID_=P.ePFwBroadcast), Agent())
    reported()
    assert not card.IsMatchingMsg(Header(receiverID=P.ePGlobalBroadcast))
    assert not card.IsMatchingMsg(Header(receiverID=P.ePFwBroadcast))
    assert reported() == sint(Code.VFE_00527, Code.VFE_00527)
    assert card.IsMatchingMsg(Header(receiverID=P.ePDontCare)) is Card._DispatchRegCard__bANONY_ADDR_ENABLED
    assert not card.IsMatchingMsg(Header(receiverID=APP_TASK))
    assert reported() == []


def test_card_switches_are_read_once_at_load(run_fresh):
    for anony, self_bc in [(False, False), (True, True), (True, False)]:
        run_fresh(f"""
            import sys
            sys.path.insert(0, {str(__import__('pathlib').Path(__file__).parent)!r})
            from velmorrte._zoln._rfw.fwssys.assys.fwsscommon import _FwSSCommon
            _FwSSCommon._SetAnonymousAddressingEnabled({anony})
            _FwSSCommon._SetSelfExternalMessagingEnabled({self_bc})
            from velmorrte._zoln._rfw.fwssys.fwmsg.disp.routefilter import _DispatchFilter as DF
            from velmorrte._zoln._rfw.fwssys.fwmsg.disp.routeregistry import _DispatchRegCard as Card
            from velmorrte._zoln._rfw.fwssys.fwmsg.msg.msgconsts import _EMessagePeer as P
            from routepeers import APP_TASK, APP_TASK2, Agent, Header
            _FwSSCommon._SetAnonymousAddressingEnabled(not {anony})
            _FwSSCommon._SetSelfExternalMessagingEnabled(not {self_bc})
            assert Card._DispatchRegCard__bANONY_ADDR_ENABLED is {anony}
            assert Card._DispatchRegCard__bSELF_BROADCASTING_ENABLED is {self_bc}
            card = Card(DF.CreateDispatchFilter(), Agent(taskID=APP_TASK))
            assert card.IsMatchingMsg(Header(receiverID=P.ePDontCare)) is {anony}
            assert card.IsMatchingMsg(Header(receiverID=APP_TASK)) is True
            assert card.IsMatchingMsg(Header(receiverID=P.ePGlobalBroadcast, senderID=APP_TASK)) is {self_bc}
            assert card.IsMatchingMsg(Header(receiverID=P.ePGlobalBroadcast, senderID=APP_TASK2)) is True
        """)


@pytest.mark.parametrize("spec,valid", [
    pytest.param(callback, True, id="function"),
    pytest.param(_FwInvocable(callback), True, id="invocable"),
    pytest.param(None, False, id="none"),
    pytest.param(42, False, id="not-callable"),
])
def test_callable_specs(spec, valid):
    assert _FwInvocable.IsValidCallableSpec(spec) is valid
    made = _FwInvocable.CreateInstance(spec)
    assert (made is not None) is valid
    if made is not None:
        assert isinstance(made, _FwInvocable) and made.isValid and made is not spec
        made.CleanUp()


def test_a_cleaned_invocable_is_no_callable_spec():
    i = _FwInvocable(callback)
    i.CleanUp()
    assert not _FwInvocable.IsValidCallableSpec(i)


def test_messaging_switch_defaults(run_fresh):
    run_fresh("""
        from velmorrte._zoln._rfw.fwssys.assys.fwsscommon import _FwSSCommon as S
        assert S._IsSubsysMsgDisabled() is False and S._IsAutoCreateClusterEnabled() is True
        assert S._IsNegativeDispatchFiltersEnabled() is False and S._IsAnonymousAddressingEnabled() is False
        assert S._IsSelfExternalMessagingEnabled() is False
    """)
