#pragma once
// _DispatchFilter: which messages a receiver wants. Validated once at construction and
// never changed after: clean-up only clears a flag, so any thread may read a filter
// while another releases it and sees either all seven values or none.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/msgids.hpp"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace velmor {

#define VELMOR_DF_CTOR_ERR_(X)                                                                                 \
    X(eNone, 0) X(eBadMsgType, 1) X(eBadMsgChannel, 2) X(eInvalidParams, 3) X(eBadInternalMsgFilter, 4)        \
    X(eBadDefaultDispatchFilter, 5) X(eCodingMismatchBroadcastDispatchFilter, 6)
VELMOR_ENUM_CLASS(_EDFCtorErrID, int, VELMOR_DF_CTOR_ERR_)
#undef VELMOR_DF_CTOR_ERR_

// The seven values of a valid filter, as given.
struct _DispatchFilterValues {
    _MsgID typeID;
    _MsgID channelID;
    _MsgID clusterID;
    _MsgID labelID;
    _MsgID senderID;
    _MsgID receiverID;
    bool bDefault = false;

    [[nodiscard]] bool operator==(const _DispatchFilterValues& other_) const;
    // The host's hash of the wrapped sum of the seven values' hashes.
    [[nodiscard]] long long Hash() const noexcept;
};

class _DispatchFilter : public _AbsSlotsObject {
public:
    // Validates and keeps the values, or reports the refusal and stays invalid (cleaned
    // up). With messaging switched off: invalid, silent, not cleaned up. A fatal refusal
    // may throw the log exception (nanobind::python_error) on a thread that runs Python.
    _DispatchFilter(const _MsgID& typeID_, const _MsgID& channelID_, const _MsgID& clusterID_, const _MsgID& labelID_,
                    const _MsgID& senderID_, const _MsgID& receiverID_, bool bDefaultFilter_ = false);

    // The factories: the don't-care defaults for ids not given (none), null when
    // messaging is off or the values are refused.
    [[nodiscard]] static std::shared_ptr<_DispatchFilter> CreateDispatchFilter(
        const _MsgID& typeID_ = {}, const _MsgID& channelID_ = {}, const _MsgID& clusterID_ = {},
        const _MsgID& labelID_ = {}, const _MsgID& senderID_ = {}, const _MsgID& receiverID_ = {});
    [[nodiscard]] static std::shared_ptr<_DispatchFilter> _CreateDefaultDispatchFilter(
        const _MsgID& typeID_ = {}, const _MsgID& channelID_ = {}, const _MsgID& clusterID_ = {},
        const _MsgID& labelID_ = {}, const _MsgID& senderID_ = {}, const _MsgID& receiverID_ = {});

    // The values, null while invalid; they stay readable for the filter's life.
    [[nodiscard]] const _DispatchFilterValues* _values() const noexcept {
        return bValid_.load(std::memory_order_acquire) ? v_.get() : nullptr;
    }
    [[nodiscard]] std::shared_ptr<const _DispatchFilterValues> _sharedValues() const noexcept {
        return _values() != nullptr ? v_ : nullptr;
    }

    [[nodiscard]] bool isValid() const noexcept { return _values() != nullptr; }
    [[nodiscard]] bool isDefaultDispatchFilter() const noexcept;
    [[nodiscard]] bool isDontCareType() const noexcept;
    [[nodiscard]] bool isDontCareChanel() const noexcept;
    [[nodiscard]] bool isDontCareCluster() const noexcept;
    [[nodiscard]] bool isDontCareLabel() const noexcept;
    [[nodiscard]] bool isDontCareSender() const noexcept;
    [[nodiscard]] bool isDontCareReceiver() const noexcept;
    [[nodiscard]] bool isInternalMessageFilter() const noexcept;
    [[nodiscard]] bool isExternalMessageFilter() const noexcept;
    [[nodiscard]] bool isCustomMessageFilter() const noexcept;
    [[nodiscard]] bool isBroadcastFilter() const noexcept;
    [[nodiscard]] bool isGlobalBroadcastFilter() const noexcept;
    [[nodiscard]] bool isFwBroadcastFilter() const noexcept;
    [[nodiscard]] bool isXTaskBroadcastFilter() const noexcept;

    // Equal values, both filters valid; an invalid filter equals nothing, itself included.
    [[nodiscard]] bool Equals(const _DispatchFilter& other_) const;
    // None for an invalid filter.
    [[nodiscard]] std::optional<long long> Hash() const noexcept;
    // An ordinary filter with the same six ids; null when invalid or refused anew.
    [[nodiscard]] std::shared_ptr<_DispatchFilter> Clone() const;
    // Cluster, label, sender and receiver in their printed forms; no validity test.
    [[nodiscard]] std::string _ToText(bool bValuesOnly_ = false) const;

    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override {
        return hook_ == _EAOHook::eCleanUp || hook_ == _EAOHook::eToString;
    }
    void _CleanUp() override { bValid_.store(false, std::memory_order_release); }
    [[nodiscard]] std::string _ToString() override { return _ToText(); }

private:
    std::shared_ptr<const _DispatchFilterValues> v_;  // set by the constructor only
    std::atomic<bool> bValid_{false};                   // any thread; cleared once by clean-up
};

// The validation alone: the refusal with its reports, or eNone. Reports through the
// logging interface; a fatal one may throw as the constructor says.
[[nodiscard]] _EDFCtorErrID _ValidateDispatchFilter(const _DispatchFilterValues& v_);

// The don't-care test of a filter's cluster, label, sender or receiver: the enumeration's
// don't-care member, or the API's DontCare member.
template <class E>
[[nodiscard]] bool _IsFilterDontCare(const _MsgID& id_, E dontCare_) noexcept {
    if (id_.As<E>() == dontCare_)
        return true;
    return id_.kind() == _EMsgIDKind::eXmsgPredefined && id_.value() == _GetXmsgPredefinedIDs().dontCare;
}

}  // namespace velmor
