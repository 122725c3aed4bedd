/*
 * Decides whether a message header matches a registration, and which target then gets the message.
 * A card checks its filter, agent and callback when built, wraps a plain callable in an invocable,
 * and sets its valid flag last. Matching compares the ids of a header view with the filter's
 * values, asks the cluster map about labels, and then treats broadcasts apart from messages for a
 * single receiver. Clean-up acts once, on the flag's change from true to false, and leaves the
 * pointers in place for callers still holding the object.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/routecard.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/fwinvocable.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/msgclustermap.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwenvelopehdr.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/iffwenvelope.hpp"

#include <cstdint>

namespace nb = nanobind;

namespace velmor {
namespace {

long long IdentityHash(const void* p_) noexcept {
    // The low four bits are dropped before hashing: 0x1230 is hashed as 0x123.
    return _PyIntHash(static_cast<long long>(reinterpret_cast<std::uintptr_t>(p_) >> 4));
}

bool SameID(const _MsgID& filterID_, const _MsgID* headerID_) {
    return headerID_ != nullptr && filterID_ == *headerID_;
}

const _MsgID& IDOrNone(const _MsgID* id_) {
    // Static, because the reference returned must outlive the call.
    static const _MsgID none;
    return id_ != nullptr ? *id_ : none;
}

bool IsSender(const _IDispAgent& agent_, const _MsgID* senderID_) {
    const std::optional<long long> taskID = agent_._agentTaskID();
    return taskID && senderID_ && senderID_->isInteger() && senderID_->value() == *taskID;
}

}  // namespace

// ---- _DispatchTarget ----

_DispatchTarget::_DispatchTarget(std::shared_ptr<_IDispAgent> agent_, const _DispatchCallbackArg& callback_,
                                 bool bAutoDestroy_) {
    // An object given only as callback_.other is refused here: the card has to wrap it first.
    const bool bPairOK = agent_ && (callback_.isNone() || callback_.invocable);
    if (!bPairOK || !agent_->_isOperating() || (callback_.invocable && !callback_.invocable->isValid())) {
        // bLive_ is still false, so _CleanUp returns at once and the refused callback is left
        // untouched.
        CleanUp();
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00528);
        return;
    }
    a_ = std::move(agent_);
    c_ = callback_.invocable;
    bA_ = bAutoDestroy_;
    // Set last: the other methods read a_ and c_ only after seeing this flag, and a_ is then never
    // null.
    bLive_.store(true);
}

bool _DispatchTarget::isValid() const {
    if (!bLive_.load() || !a_->_isOperating())
        return false;
    return !c_ || c_->isValid();
}

bool _DispatchTarget::CallbackIsValid() const {
    return c_->isValid();
}

std::optional<long long> _DispatchTarget::_validTaskID() const {
    return _CallbackHolds() ? a_->_operatingTaskID() : std::nullopt;
}

bool _DispatchTarget::_isCallbackDispatch() const {
    return isValid() && _dispatchCallback() != nullptr;
}

bool _DispatchTarget::_IsSameAgent(const _DispatchTarget& other_, bool bSkipPreCheck_) const {
    if (!bSkipPreCheck_ && (!isValid() || !other_.isValid()))
        return false;
    // Needed even when the pre-check is skipped: a refused target has no agent to ask.
    if (!bLive_.load() || !other_.bLive_.load())
        return false;
    return a_->_agentIdentity() == other_.a_->_agentIdentity();
}

bool _DispatchTarget::Equals(const _DispatchTarget& other_) const {
    if (!isValid() || !other_.isValid())
        return false;
    if (!_IsSameAgent(other_, true))
        return false;
    return c_ == other_.c_;
}

std::optional<long long> _DispatchTarget::Hash() const {
    if (!isValid())
        return std::nullopt;
    // Targets sharing a callback hash alike even with different agents; Equals tells them apart.
    return c_ ? IdentityHash(c_.get()) : IdentityHash(a_->_agentIdentity());
}

std::optional<std::string> _DispatchTarget::_ToText() const {
    if (!isValid())
        return std::nullopt;
    return a_->_agentName();
}

void _DispatchTarget::_CleanUp() {
    // The exchange lets one call through, so repeated or concurrent clean-ups release the callback
    // once.
    if (!bLive_.exchange(false))
        return;
    if (bA_ && c_)
        c_->CleanUp();
    _DispAgentEnds::Note();
}

// ---- _DispatchRegCard ----

void _DispatchRegCard::_SetUpClass() {
    // Until this has run both switches read false: no anonymous addressing, no broadcasts back to
    // their sender.
    bAnonyAddr_.store(_FwSSCommon::_IsAnonymousAddressingEnabled(), std::memory_order_release);
    bSelfBroadcasting_.store(_FwSSCommon::_IsSelfExternalMessagingEnabled(), std::memory_order_release);
}

_DispatchRegCard::_DispatchRegCard(std::shared_ptr<_DispatchFilter> routeFilter_, std::shared_ptr<_IDispAgent> agent_,
                                   const _DispatchCallbackArg& callback_) {
    // The tests run in the order filter, agent, callback, and only the first failure is reported.
    // Later tests rely on the earlier ones having passed.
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
        // The key takes the address of the object given, not of its wrapper, so two cards made
        // from one callable with the same agent and equal filter values get equal keys.
        given = callback_.other;
    }
    t_ = std::make_shared<_DispatchTarget>(std::move(agent_), targetCallback, bOwned);
    f_ = std::move(routeFilter_);
    const _DispatchFilterValues& values = *f_->_values();  // valid: checked above
    bReceiverOnly_ = _IsFilterDontCare(values.senderID, _EMessagePeer::ePDontCare) &&
                     _IsFilterDontCare(values.clusterID, _EMessageCluster::eCDontCare) &&
                     _IsFilterDontCare(values.labelID, _EMessageLabel::eLDontCare);
    callbackGiven_ = given;
    // The release store pairs with the acquire in isValid: whoever sees true also sees the filter,
    // the target and bReceiverOnly_ set above.
    bValid_.store(true, std::memory_order_release);
}

_DispatchHeaderView _DispatchHeaderView::Of(const _FwEnvelopeHeaderIDs& ids_) {
    // The optional is taken by reference so that the pointer leads into ids_; a copy would leave
    // it dangling.
    const auto id = [](const std::optional<_MsgID>& id_) { return id_ ? &*id_ : nullptr; };
    _DispatchHeaderView v{.bValid = true,
                          .bFw = ids_.bFw,
                          .bBroadcast = ids_.bBroadcast,
                          .bGlobalBroadcast = ids_.bGlobalBroadcast,
                          .bFwBroadcast = ids_.bFwBroadcast,
                          .typeID = id(ids_.typeID),
                          .channelID = id(ids_.channelID),
                          .clusterID = id(ids_.clusterID),
                          .labelID = id(ids_.labelID),
                          .senderID = id(ids_.senderID),
                          .receiverID = id(ids_.receiverID)};
    v.bDontCareCluster = _IsDontCareID(ids_.clusterID, _EMessageCluster::eCDontCare);
    v.bDontCareLabel = _IsDontCareID(ids_.labelID, _EMessageLabel::eLDontCare);
    v.bDontCareReceiver = _IsDontCareID(ids_.receiverID, _EMessagePeer::ePDontCare);
    return v;
}

bool _DispatchRegCard::FilterMatches(const _DispatchHeaderView& h_) const {
    const _DispatchFilterValues* values = f_->_values();
    if (values == nullptr)
        return false;  // the filter was released by someone else meanwhile
    const _DispatchFilterValues& f = *values;
    // The usual card names its receiver and nothing else: of an application header for one
    // receiver only the receiver's id is asked, the other steps answering yes.
    if (bReceiverOnly_ && !h_.bFw && !h_.bBroadcast && !h_.bDontCareReceiver)
        return SameID(f.receiverID, h_.receiverID) || _IsFilterDontCare(f.receiverID, _EMessagePeer::ePDontCare);

    // Type and channel count for framework headers only; an application header passes whatever the
    // filter says of them.
    if (h_.bFw) {
        if (!SameID(f.typeID, h_.typeID) && !(f.typeID.As<_EMessageType>() == _EMessageType::eTDontCare))
            return false;
        if (!SameID(f.channelID, h_.channelID) && !(f.channelID.As<_EMessageChannel>() == _EMessageChannel::eChDontCare))
            return false;
    }
    // Only the filter can leave the sender open. For cluster and label below, a don't-care on
    // either side is enough.
    if (!SameID(f.senderID, h_.senderID) && !_IsFilterDontCare(f.senderID, _EMessagePeer::ePDontCare))
        return false;

    const bool fDontCareCluster = _IsFilterDontCare(f.clusterID, _EMessageCluster::eCDontCare);
    const bool fDontCareLabel = _IsFilterDontCare(f.labelID, _EMessageLabel::eLDontCare);
    if (!SameID(f.clusterID, h_.clusterID) && !fDontCareCluster && !h_.bDontCareCluster)
        return false;
    if (!SameID(f.labelID, h_.labelID) && !fDontCareLabel && !h_.bDontCareLabel)
        return false;
    // A filter naming a cluster also needs the header's label to belong to it. With filter cluster
    // 5 and any label, a header with label 9 and a don't-care cluster passes only if 9 is in
    // cluster 5.
    if (!fDontCareCluster && !h_.bDontCareLabel &&
        !_MsgClusterMap::IsClusterMember(f.clusterID, IDOrNone(h_.labelID)))
        return false;
    // The mirror case: the label the filter names must belong to the cluster the header names.
    if (!h_.bDontCareCluster && !fDontCareLabel &&
        !_MsgClusterMap::IsClusterMember(IDOrNone(h_.clusterID), f.labelID))
        return false;

    // Branches off before the receiver test, so a broadcast's receiver id is never compared.
    if (h_.bBroadcast)
        return MatchesBroadcast(h_);

    if (!SameID(f.receiverID, h_.receiverID) && !_IsFilterDontCare(f.receiverID, _EMessagePeer::ePDontCare) &&
        !h_.bDontCareReceiver)
        return false;
    // Such a header gets here whatever receiver the filter names, even don't-care; the switch
    // alone decides.
    if (h_.bDontCareReceiver)
        return _IsAnonyAddrEnabled();
    return true;
}

bool _DispatchRegCard::MatchesBroadcast(const _DispatchHeaderView& h_) const {
    if (f_->isBroadcastFilter()) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00527);
        return false;
    }
    const _IDispAgent* agent = t_->_agentOf();
    if (agent == nullptr)
        return false;
    bool candidate = false;
    // Only a framework header can reach every agent. An application header marked as a global
    // broadcast falls to the last branch and reaches only agents that answer _isXTaskAgent.
    if (h_.bFw && h_.bGlobalBroadcast)
        candidate = true;
    else if (h_.bFw && h_.bFwBroadcast)
        candidate = agent->_isFwAgent();
    else
        candidate = agent->_isXTaskAgent();
    // The sender is a candidate like the others, but gets its own broadcast back only with the
    // switch on.
    if (candidate && IsSender(*agent, h_.senderID))
        return _IsSelfBroadcastingEnabled();
    return candidate;
}

bool _DispatchRegCard::Equals(const _DispatchRegCard& other_) const {
    if (!isValid() || !other_.isValid())
        return false;
    return f_->Equals(*other_.f_) && t_->Equals(*other_.t_);
}

std::optional<long long> _DispatchRegCard::Hash() const {
    if (!isValid())
        return std::nullopt;
    const std::optional<long long> filterHash = f_->Hash();
    const std::optional<long long> targetHash = t_->Hash();
    if (!filterHash || !targetHash)
        return std::nullopt;
    // Added as unsigned because signed overflow is undefined: 2^63 - 1 plus 1 wraps to -2^63.
    return static_cast<long long>(static_cast<std::uint64_t>(*filterHash) + static_cast<std::uint64_t>(*targetHash));
}

std::optional<_DispatchRegKey> _DispatchRegCard::_RegKey() const {
    if (!isValid())
        return std::nullopt;
    auto values = f_->_sharedValues();
    const auto agent = t_->_dispatchAgent();
    if (!values || !agent)
        return std::nullopt;
    // The key shares ownership of the filter values but holds agent and callback as bare
    // addresses, to be compared and never dereferenced.
    return _DispatchRegKey{std::move(values), agent->_agentIdentity(), callbackGiven_};
}

std::optional<std::string> _DispatchRegCard::_ToText() {
    const auto filter = dispatchFilter();
    if (!filter)
        return std::nullopt;
    return filter->ToString();
}

void _DispatchRegCard::_ReleaseKeepingFilter() {
    // Must precede CleanUp, which reads the flag to decide about the filter.
    bKeepFilter_.store(true, std::memory_order_release);
    CleanUp();
}

void _DispatchRegCard::_CleanUp() {
    // A refused card stops here, before f_ and t_, which are still null.
    if (!bValid_.exchange(false))
        return;
    if (!bKeepFilter_.load(std::memory_order_acquire))
        f_->CleanUp();
    t_->CleanUp();
}

// ---- _DispatchRegKey ----

bool _DispatchRegKey::operator==(const _DispatchRegKey& other_) const {
    // The two address comparisons come first and spare most unequal keys the comparison by value.
    // filterValues must not be null; _RegKey never yields such a key.
    return agent == other_.agent && callbackGiven == other_.callbackGiven && *filterValues == *other_.filterValues;
}

std::size_t _DispatchRegKey::Hash() const noexcept {
    std::uint64_t hash = static_cast<std::uint64_t>(filterValues->Hash());
    // Multiplying before each xor makes the order count, so swapping the agent and callback
    // addresses normally changes the hash.
    hash = hash * 1000003U ^ reinterpret_cast<std::uintptr_t>(agent);
    hash = hash * 1000003U ^ reinterpret_cast<std::uintptr_t>(callbackGiven);
    return static_cast<std::size_t>(hash);
}

}  // namespace velmor
