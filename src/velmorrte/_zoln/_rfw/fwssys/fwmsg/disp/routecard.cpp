#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/routecard.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/fwinvocable.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/msgclustermap.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/iffwenvelope.hpp"

#include <cstdint>

namespace nb = nanobind;

namespace velmor {
namespace {

long long IdentityHash(const void* p_) noexcept {
    return _PyIntHash(static_cast<long long>(reinterpret_cast<std::uintptr_t>(p_) >> 4));
}

bool SameID(const _MsgID& filterID_, const std::optional<_MsgID>& headerID_) {
    return headerID_ && filterID_ == *headerID_;
}

bool IsSender(const _IDispAgent& agent_, const std::optional<_MsgID>& senderID_) {
    const std::optional<long long> taskID = agent_._agentTaskID();
    return taskID && senderID_ && senderID_->isInteger() && senderID_->value() == *taskID;
}

}  // namespace

// ---- _DispatchTarget ----

_DispatchTarget::_DispatchTarget(std::shared_ptr<_IDispAgent> agent_, const _DispatchCallbackArg& callback_,
                                 bool bAutoDestroy_) {
    const bool bPairOK = agent_ && (callback_.isNone() || callback_.invocable);
    if (!bPairOK || !agent_->_isOperating() || (callback_.invocable && !callback_.invocable->isValid())) {
        CleanUp();
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00528);
        return;
    }
    state_.store(std::make_shared<const _State>(_State{std::move(agent_), callback_.invocable, bAutoDestroy_}));
}

bool _DispatchTarget::isValid() const {
    const auto s = state_.load();
    if (!s || !s->a->_isOperating())
        return false;
    return !s->c || s->c->isValid();
}

bool _DispatchTarget::_isCallbackDispatch() const {
    return isValid() && _dispatchCallback() != nullptr;
}

bool _DispatchTarget::_IsSameAgent(const _DispatchTarget& other_, bool bSkipPreCheck_) const {
    if (!bSkipPreCheck_ && (!isValid() || !other_.isValid()))
        return false;
    const auto mine = _dispatchAgent();
    const auto theirs = other_._dispatchAgent();
    return mine && theirs && mine->_agentIdentity() == theirs->_agentIdentity();
}

bool _DispatchTarget::Equals(const _DispatchTarget& other_) const {
    if (!isValid() || !other_.isValid())
        return false;
    if (!_IsSameAgent(other_, true))
        return false;
    return _dispatchCallback() == other_._dispatchCallback();
}

std::optional<long long> _DispatchTarget::Hash() const {
    if (!isValid())
        return std::nullopt;
    const auto s = state_.load();
    if (!s)
        return std::nullopt;
    return s->c ? IdentityHash(s->c.get()) : IdentityHash(s->a->_agentIdentity());
}

std::optional<std::string> _DispatchTarget::_ToText() const {
    if (!isValid())
        return std::nullopt;
    const auto agent = _dispatchAgent();
    return agent ? agent->_agentName() : std::nullopt;
}

void _DispatchTarget::_CleanUp() {
    const auto s = state_.exchange(nullptr);
    if (s && s->bA && s->c)
        s->c->CleanUp();
}

// ---- _DispatchRegCard ----

void _DispatchRegCard::_SetUpClass() {
    bAnonyAddr_.store(_FwSSCommon::_IsAnonymousAddressingEnabled(), std::memory_order_release);
    bSelfBroadcasting_.store(_FwSSCommon::_IsSelfExternalMessagingEnabled(), std::memory_order_release);
}

_DispatchRegCard::_DispatchRegCard(std::shared_ptr<_DispatchFilter> routeFilter_, std::shared_ptr<_IDispAgent> agent_,
                                   const _DispatchCallbackArg& callback_) {
    std::optional<_EFwErrorCode> refusal;
    if (!routeFilter_ || !routeFilter_->isValid())
        refusal = _EFwErrorCode::VFE_00524;
    else if (!agent_ || !agent_->_isOperating())
        refusal = _EFwErrorCode::VFE_00525;
    else if (callback_.invocable ? !callback_.invocable->isValid()
                                 : callback_.other != nullptr && !_FwInvocable::IsValidCallableSpec(nb::handle(callback_.other)))
        refusal = _EFwErrorCode::VFE_00526;
    if (refusal) {
        CleanUp();
        vlogapi::_LogOEC(true, *refusal);
        return;
    }

    _DispatchCallbackArg targetCallback{callback_.invocable};
    const void* given = callback_.invocable.get();
    const bool bOwned = callback_.other != nullptr;
    if (bOwned) {
        targetCallback.invocable = _FwInvocable::CreateInstance(nb::handle(callback_.other));
        if (!targetCallback.invocable) {
            CleanUp();
            return;
        }
        given = callback_.other;
    }
    auto target = std::make_shared<_DispatchTarget>(std::move(agent_), targetCallback, bOwned);
    state_.store(std::make_shared<const _State>(_State{std::move(routeFilter_), std::move(target), given}));
}

std::shared_ptr<_DispatchFilter> _DispatchRegCard::dispatchFilter() const noexcept {
    const auto s = state_.load();
    return s ? s->f : nullptr;
}

std::shared_ptr<_DispatchTarget> _DispatchRegCard::dispatchTarget() const noexcept {
    const auto s = state_.load();
    return s ? s->t : nullptr;
}

bool _DispatchRegCard::IsMatchingMsg(const _IFwEnvelopeHeader* msgHdr_) const {
    const auto s = state_.load();
    if (!s || msgHdr_ == nullptr || !msgHdr_->isValid())
        return false;
    const auto values = s->f->_values();
    if (!values)
        return false;  // the filter was released by someone else meanwhile
    const _DispatchFilterValues& f = *values;
    const _IFwEnvelopeHeader& h = *msgHdr_;

    if (h.isFwMsgHeader()) {
        if (!SameID(f.typeID, h.typeID()) && !(f.typeID.As<_EMessageType>() == _EMessageType::eTDontCare))
            return false;
        if (!SameID(f.channelID, h.channelID()) && !(f.channelID.As<_EMessageChannel>() == _EMessageChannel::eChDontCare))
            return false;
    }
    if (!SameID(f.senderID, h.senderID()) && !_IsFilterDontCare(f.senderID, _EMessagePeer::ePDontCare))
        return false;

    const bool fDontCareCluster = _IsFilterDontCare(f.clusterID, _EMessageCluster::eCDontCare);
    const bool fDontCareLabel = _IsFilterDontCare(f.labelID, _EMessageLabel::eLDontCare);
    const std::optional<_MsgID> hCluster = h.clusterID();
    const std::optional<_MsgID> hLabel = h.labelID();
    const bool hDontCareCluster = h.isDontCareCluster();
    const bool hDontCareLabel = h.isDontCareLabel();
    if (!SameID(f.clusterID, hCluster) && !fDontCareCluster && !hDontCareCluster)
        return false;
    if (!SameID(f.labelID, hLabel) && !fDontCareLabel && !hDontCareLabel)
        return false;
    if (!fDontCareCluster && !hDontCareLabel && !_MsgClusterMap::IsClusterMember(f.clusterID, hLabel.value_or(_MsgID())))
        return false;
    if (!hDontCareCluster && !fDontCareLabel && !_MsgClusterMap::IsClusterMember(hCluster.value_or(_MsgID()), f.labelID))
        return false;

    if (h.isBroadcastMsg())
        return MatchesBroadcast(*s->f, h);

    const bool hDontCareReceiver = h.isDontCareReceiver();
    if (!SameID(f.receiverID, h.receiverID()) && !_IsFilterDontCare(f.receiverID, _EMessagePeer::ePDontCare) &&
        !hDontCareReceiver)
        return false;
    if (hDontCareReceiver)
        return _IsAnonyAddrEnabled();
    return true;
}

bool _DispatchRegCard::MatchesBroadcast(const _DispatchFilter& f_, const _IFwEnvelopeHeader& h_) const {
    if (f_.isBroadcastFilter()) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00527);
        return false;
    }
    const auto target = dispatchTarget();
    const auto agent = target ? target->_dispatchAgent() : nullptr;
    if (!agent)
        return false;
    bool candidate = false;
    if (h_.isFwMsgHeader() && h_.isGlobalBroadcastMsg())
        candidate = true;
    else if (h_.isFwMsgHeader() && h_.isFwBroadcastMsg())
        candidate = agent->_isFwAgent();
    else
        candidate = agent->_isXTaskAgent();
    if (candidate && IsSender(*agent, h_.senderID()))
        return _IsSelfBroadcastingEnabled();
    return candidate;
}

bool _DispatchRegCard::Equals(const _DispatchRegCard& other_) const {
    const auto mine = state_.load();
    const auto theirs = other_.state_.load();
    if (!mine || !theirs)
        return false;
    return mine->f->Equals(*theirs->f) && mine->t->Equals(*theirs->t);
}

std::optional<long long> _DispatchRegCard::Hash() const {
    const auto s = state_.load();
    if (!s)
        return std::nullopt;
    const std::optional<long long> filterHash = s->f->Hash();
    const std::optional<long long> targetHash = s->t->Hash();
    if (!filterHash || !targetHash)
        return std::nullopt;
    return static_cast<long long>(static_cast<std::uint64_t>(*filterHash) + static_cast<std::uint64_t>(*targetHash));
}

std::optional<_DispatchRegKey> _DispatchRegCard::_RegKey() const {
    const auto s = state_.load();
    if (!s)
        return std::nullopt;
    const auto values = s->f->_values();
    const auto agent = s->t->_dispatchAgent();
    if (!values || !agent)
        return std::nullopt;
    return _DispatchRegKey{values, agent->_agentIdentity(), s->callbackGiven};
}

std::optional<std::string> _DispatchRegCard::_ToText() {
    const auto filter = dispatchFilter();
    if (!filter)
        return std::nullopt;
    return filter->ToString();
}

void _DispatchRegCard::_ReleaseKeepingFilter() {
    bKeepFilter_.store(true, std::memory_order_release);
    CleanUp();
}

void _DispatchRegCard::_CleanUp() {
    const auto s = state_.exchange(nullptr);
    if (!s)
        return;
    if (!bKeepFilter_.load(std::memory_order_acquire))
        s->f->CleanUp();
    s->t->CleanUp();
}

// ---- _DispatchRegKey ----

bool _DispatchRegKey::operator==(const _DispatchRegKey& other_) const {
    return agent == other_.agent && callbackGiven == other_.callbackGiven && *filterValues == *other_.filterValues;
}

std::size_t _DispatchRegKey::Hash() const noexcept {
    std::uint64_t hash = static_cast<std::uint64_t>(filterValues->Hash());
    hash = hash * 1000003U ^ reinterpret_cast<std::uintptr_t>(agent);
    hash = hash * 1000003U ^ reinterpret_cast<std::uintptr_t>(callbackGiven);
    return static_cast<std::size_t>(hash);
}

}  // namespace velmor
