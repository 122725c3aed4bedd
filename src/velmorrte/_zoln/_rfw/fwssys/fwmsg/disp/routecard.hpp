#pragma once
// _DispatchTarget (an agent, optionally with a callback) and _DispatchRegCard (a filter
// with its target) with the matching of message headers. No locks: the registry calls
// them under its own; validity reads the agent and the callback as they are now, a
// snapshot that callers test again. Matching reads the cluster map, which locks itself.
#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifroutebroker.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/routefilter.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwenvelopehdr.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/iffwenvelope.hpp"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct _object;

namespace velmor {

class _FwInvocable;

// A callback as a caller gives it: none, an invocable, or any other object (a plain
// callable, wrapped by the card), borrowed for the call.
struct _DispatchCallbackArg {
    std::shared_ptr<_FwInvocable> invocable;
    _object* other = nullptr;

    [[nodiscard]] bool isNone() const noexcept { return !invocable && other == nullptr; }
};

class _DispatchTarget : public _AbsSlotsObject {
public:
    // Valid when agent_ operates and callback_, if any, is a valid invocable; else
    // cleaned up at once and reported (VFE_00528).
    _DispatchTarget(std::shared_ptr<_IDispAgent> agent_, const _DispatchCallbackArg& callback_ = {},
                    bool bAutoDestroy_ = false);

    [[nodiscard]] bool isValid() const;
    // The agent's task id while the target is valid, the agent asked once for both; else none.
    [[nodiscard]] std::optional<long long> _validTaskID() const;
    // The agent's serving of a message while the target is valid (_IDispAgent::_ServeMessage);
    // nothing, no id, else.
    [[nodiscard]] _IDispAgent::_Served _ServeMessage(const _DispPushArgs& args_, const std::vector<long long>& held_) const {
        return _CallbackHolds() ? a_->_ServeMessage(args_, held_) : _IDispAgent::_Served{};
    }
    [[nodiscard]] bool _isCallbackDispatch() const;
    [[nodiscard]] std::shared_ptr<_IDispAgent> _dispatchAgent() const noexcept { return bLive_.load() ? a_ : nullptr; }
    [[nodiscard]] std::shared_ptr<_FwInvocable> _dispatchCallback() const noexcept { return bLive_.load() ? c_ : nullptr; }
    // Whether _dispatchCallback() is one, without a count of its own.
    [[nodiscard]] bool _hasCallback() const noexcept { return bLive_.load() && c_ != nullptr; }
    // The agent borrowed, for a caller that holds the target: it keeps its agent for life.
    [[nodiscard]] const _IDispAgent* _agentOf() const noexcept { return bLive_.load() ? a_.get() : nullptr; }
    // Whether both hold the same agent; without bSkipPreCheck_ both must be valid.
    [[nodiscard]] bool _IsSameAgent(const _DispatchTarget& other_, bool bSkipPreCheck_ = false) const;
    // Same agent and the very same callback (or none on both); false when either is invalid.
    [[nodiscard]] bool Equals(const _DispatchTarget& other_) const;
    // The identity of the callback, else of the agent; none for an invalid target.
    [[nodiscard]] std::optional<long long> Hash() const;
    // The agent's name while valid, else none.
    [[nodiscard]] std::optional<std::string> _ToText() const;

    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override {
        return hook_ == _EAOHook::eCleanUp || hook_ == _EAOHook::eToString;
    }
    void _CleanUp() override;
    [[nodiscard]] std::string _ToString() override { return _ToText().value_or(std::string()); }

private:
    // Not cleaned up and its callback, if any, valid: what a valid target adds to its agent's answer.
    [[nodiscard]] bool _CallbackHolds() const { return bLive_.load() && (!c_ || CallbackIsValid()); }
    [[nodiscard]] bool CallbackIsValid() const;

    // Set by the constructor only and kept for the target's life; clean-up clears the flag.
    std::shared_ptr<_IDispAgent> a_;
    std::shared_ptr<_FwInvocable> c_;
    bool bA_ = false;  // the target owns c_ and cleans it up with itself
    std::atomic<bool> bLive_{false};
};

// What identifies a registration in a registry: the filter's values, the agent and the
// callback as given. Two cards may hash alike (filters with swapped fields do); only
// equality decides.
struct _DispatchRegKey {
    std::shared_ptr<const _DispatchFilterValues> filterValues;
    const void* agent = nullptr;
    const void* callbackGiven = nullptr;        // the invocable or the other object given; null: none

    [[nodiscard]] bool operator==(const _DispatchRegKey& other_) const;
    [[nodiscard]] std::size_t Hash() const noexcept;
};

// What matching reads of a header, read once so that every card of a lookup tests the
// same answers. It borrows the ids: what they were read of outlives the view (a lookup
// copies none of them per card or per message). A null id: the header has none.
struct _DispatchHeaderView {
    bool bValid = false;
    bool bFw = false;
    bool bBroadcast = false;
    bool bGlobalBroadcast = false;
    bool bFwBroadcast = false;
    bool bDontCareCluster = false;
    bool bDontCareLabel = false;
    bool bDontCareReceiver = false;
    const _MsgID* typeID = nullptr;
    const _MsgID* channelID = nullptr;
    const _MsgID* clusterID = nullptr;
    const _MsgID* labelID = nullptr;
    const _MsgID* senderID = nullptr;
    const _MsgID* receiverID = nullptr;

    // The view of a valid header's ids as its ReadIDs answers them.
    [[nodiscard]] static _DispatchHeaderView Of(const _FwEnvelopeHeaderIDs& ids_);
    // The view of an application message's header as its fields hold them. Its ReadIDs
    // answers the API's don't-care id for a don't-care cluster or label; matching reads
    // such an id only through its don't-care flag, which both forms set alike.
    [[nodiscard]] static _DispatchHeaderView OfAppFields(const _FwEnvelopeHeaderFields& f_) {
        const auto has = [&f_](_EFwMsgFlag flag_) { return (f_.bm & static_cast<int>(flag_)) != 0; };
        const bool broadcast = has(_EFwMsgFlag::ebfGlobalBroadcast) || has(_EFwMsgFlag::ebfFwBroadcast) || has(_EFwMsgFlag::ebfXTaskBroadcast);
        return {.bValid = true,
                .bBroadcast = broadcast,
                .bGlobalBroadcast = broadcast && has(_EFwMsgFlag::ebfGlobalBroadcast),
                .bFwBroadcast = broadcast && has(_EFwMsgFlag::ebfFwBroadcast),
                .bDontCareCluster = _IsFilterDontCare(f_.c, _EMessageCluster::eCDontCare),
                .bDontCareLabel = _IsFilterDontCare(f_.l, _EMessageLabel::eLDontCare),
                .bDontCareReceiver = _IsFilterDontCare(f_.r, _EMessagePeer::ePDontCare),
                .typeID = &f_.t,
                .channelID = &f_.ch,
                .clusterID = &f_.c,
                .labelID = &f_.l,
                .senderID = &f_.s,
                .receiverID = &f_.r};
    }
};

// f_(view) for the view of msgHdr_'s ids (invalid for none or an invalid header), the
// ids held while f_ runs.
template <class F>
decltype(auto) _WithHeaderView(const _IFwEnvelopeHeader* msgHdr_, F&& f_) {
    const std::optional<_FwEnvelopeHeaderIDs> ids = msgHdr_ != nullptr ? msgHdr_->ReadIDs() : std::nullopt;
    return f_(ids ? _DispatchHeaderView::Of(*ids) : _DispatchHeaderView{});
}

class _DispatchRegCard : public _AbsSlotsObject {
public:
    // Takes routeFilter_ when valid and agent_ operates; a plain callable is wrapped in
    // an invocable the card owns. A refusal cleans the card up and reports it
    // (VFE_00524 to VFE_00526). Needs an attached thread when a callback is given.
    _DispatchRegCard(std::shared_ptr<_DispatchFilter> routeFilter_, std::shared_ptr<_IDispAgent> agent_,
                     const _DispatchCallbackArg& callback_ = {});

    // The two switches read once when the class is set up (at module load).
    static void _SetUpClass();
    [[nodiscard]] static bool _IsAnonyAddrEnabled() noexcept { return bAnonyAddr_.load(std::memory_order_acquire); }
    [[nodiscard]] static bool _IsSelfBroadcastingEnabled() noexcept { return bSelfBroadcasting_.load(std::memory_order_acquire); }

    [[nodiscard]] bool isValid() const noexcept { return bValid_.load(std::memory_order_acquire); }
    [[nodiscard]] std::shared_ptr<_DispatchFilter> dispatchFilter() const noexcept { return isValid() ? f_ : nullptr; }
    [[nodiscard]] std::shared_ptr<_DispatchTarget> dispatchTarget() const noexcept { return isValid() ? t_ : nullptr; }
    // The same, borrowed: valid while the caller holds the card.
    [[nodiscard]] _DispatchTarget* _targetRef() const noexcept { return isValid() ? t_.get() : nullptr; }

    // Whether the header matches the filter; the target must be valid (the caller tests it).
    [[nodiscard]] bool IsMatchingMsg(const _IFwEnvelopeHeader* msgHdr_) const {
        return _WithHeaderView(msgHdr_, [this](const _DispatchHeaderView& h_) { return _IsMatching(h_); });
    }
    [[nodiscard]] bool _IsMatching(const _DispatchHeaderView& h_) const { return _MatchingTarget(h_) != nullptr; }
    // The target while the card is valid and the header matches, the card's validity read
    // once for both; null otherwise. Valid while the caller holds the card.
    [[nodiscard]] const std::shared_ptr<_DispatchTarget>* _MatchingTarget(const _DispatchHeaderView& h_) const {
        return isValid() && h_.bValid && FilterMatches(h_) ? &t_ : nullptr;
    }
    [[nodiscard]] bool Equals(const _DispatchRegCard& other_) const;
    // The filter's hash plus the target's, wrapped; none when the card or its target is invalid.
    [[nodiscard]] std::optional<long long> Hash() const;
    // The registry's identity of this registration; none while the card is invalid.
    [[nodiscard]] std::optional<_DispatchRegKey> _RegKey() const;
    [[nodiscard]] std::optional<std::string> _ToText();

    // Releases the card but leaves its filter as it is: a stored registration may still
    // hold that filter object, or the caller keeps it.
    void _ReleaseKeepingFilter();

    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override {
        return hook_ == _EAOHook::eCleanUp || hook_ == _EAOHook::eToString;
    }
    void _CleanUp() override;
    [[nodiscard]] std::string _ToString() override { return _ToText().value_or(std::string()); }

private:
    // The match of a valid header by a valid card.
    [[nodiscard]] bool FilterMatches(const _DispatchHeaderView& h_) const;
    [[nodiscard]] bool MatchesBroadcast(const _DispatchHeaderView& h_) const;

    // Set by the constructor only and kept for the card's life; clean-up clears the flag.
    std::shared_ptr<_DispatchFilter> f_;
    std::shared_ptr<_DispatchTarget> t_;
    const void* callbackGiven_ = nullptr;
    bool bReceiverOnly_ = false;  // the filter's sender, cluster and label are don't-care
    std::atomic<bool> bValid_{false};
    std::atomic<bool> bKeepFilter_{false};

    static inline std::atomic<bool> bAnonyAddr_{false};
    static inline std::atomic<bool> bSelfBroadcasting_{false};
};

}  // namespace velmor
