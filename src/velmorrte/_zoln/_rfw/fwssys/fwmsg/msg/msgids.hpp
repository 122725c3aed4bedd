#pragma once
// The identifiers of a message (type, channel, cluster, label, peer) and _MsgID, the
// tagged value in which C++ carries any id a caller gave: its kind and its integer,
// plus the printed forms of the kinds the tag cannot describe. Immutable values; any
// thread reads them without the interpreter.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value.hpp"
#include "velmorrte/support/enum_table.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmor {

#define VELMOR_MSG_TYPE_(X) X(eTDontCare, -100) X(eTIntraProcess, -101) X(eTIncoming, -102) X(eTOutgoing, -103)
VELMOR_ENUM_CLASS(_EMessageType, int, VELMOR_MSG_TYPE_)
#undef VELMOR_MSG_TYPE_

#define VELMOR_MSG_CHANNEL_(X)                                                                              \
    X(eChDontCare, -200) X(eChIntraTask, -201) X(eChInterTask, -202) X(eChInterProcess, -203) X(eChInterCPU, -204) \
    X(eChNetwork, -205) X(eChCustom, -206)
VELMOR_ENUM_CLASS(_EMessageChannel, int, VELMOR_MSG_CHANNEL_)
#undef VELMOR_MSG_CHANNEL_

#define VELMOR_MSG_CLUSTER_(X) X(eCDontCare, -300) X(eCFrameworkActivity, -301)
VELMOR_ENUM_CLASS(_EMessageCluster, int, VELMOR_MSG_CLUSTER_)
#undef VELMOR_MSG_CLUSTER_

#define VELMOR_MSG_LABEL_(X) X(eLDontCare, -400) X(eLTmrMgrBackLogAddTimer, -401) X(eLTmrMgrBackLogRemoveTimer, -402)
VELMOR_ENUM_CLASS(_EMessageLabel, int, VELMOR_MSG_LABEL_)
#undef VELMOR_MSG_LABEL_

#define VELMOR_MSG_PEER_(X)                                                                                   \
    X(ePDontCare, -500) X(ePGlobalBroadcast, -501) X(ePFwBroadcast, -502) X(ePXTaskBroadcast, -503) X(ePFwHub, -504) \
    X(ePTmrMgr, -505)
VELMOR_ENUM_CLASS(_EMessagePeer, int, VELMOR_MSG_PEER_)
#undef VELMOR_MSG_PEER_

// The broadcast peers are the range from ePXTaskBroadcast up to ePGlobalBroadcast: a
// range test, right only while no other peer lies between them.
[[nodiscard]] constexpr bool IsPBroadcast(_EMessagePeer p_) noexcept {
    const int v = static_cast<int>(p_);
    return v <= static_cast<int>(_EMessagePeer::ePGlobalBroadcast) && v >= static_cast<int>(_EMessagePeer::ePXTaskBroadcast);
}

// What a message id is, judged by the kind of value the caller gave.
enum class _EMsgIDKind : std::uint8_t {
    eNone,             // None
    eType,             // members of the five identifier enumerations
    eChannel,
    eCluster,
    eLabel,
    ePeer,
    eXmsgPredefined,   // a member of the API's EXmsgPredefinedID
    eIntEnum,          // a member of any other integer enumeration
    eInt,              // a plain integer (a Boolean too)
    eBigInt,           // a plain integer beyond 64 bits: value saturated, digits kept
    eList,             // a host list of ids
    eOther,            // anything else: a text, a float, a tuple, a member of a non-integer enumeration
};

class _MsgID;

// What a tag alone cannot describe: the host's printed forms, a list's items and,
// for a value of a foreign kind, the value itself so that it goes back unchanged.
struct _MsgIDExtra {
    std::string str;                   // StringizeID's form: a member's name, or str(value)
    std::string repr;                  // the host's repr(), as a list prints its items
    std::vector<_MsgID> items;         // eList only
    _LogValue origin;                  // the host value, for kinds with no table of their own
};

class _MsgID {
public:
    _MsgID() noexcept = default;
    _MsgID(_EMessageType t_) noexcept : kind_(_EMsgIDKind::eType), value_(static_cast<long long>(t_)) {}
    _MsgID(_EMessageChannel c_) noexcept : kind_(_EMsgIDKind::eChannel), value_(static_cast<long long>(c_)) {}
    _MsgID(_EMessageCluster c_) noexcept : kind_(_EMsgIDKind::eCluster), value_(static_cast<long long>(c_)) {}
    _MsgID(_EMessageLabel l_) noexcept : kind_(_EMsgIDKind::eLabel), value_(static_cast<long long>(l_)) {}
    _MsgID(_EMessagePeer p_) noexcept : kind_(_EMsgIDKind::ePeer), value_(static_cast<long long>(p_)) {}
    // A plain integer (a task UID, an application's cluster or label id).
    static _MsgID Int(long long v_) noexcept { return _MsgID(_EMsgIDKind::eInt, v_); }
    // Any other kind; extra_ carries what the tag cannot say.
    _MsgID(_EMsgIDKind kind_, long long value_, std::shared_ptr<const _MsgIDExtra> extra_ = {}) noexcept
        : kind_(kind_), value_(value_), extra_(std::move(extra_)) {}

    [[nodiscard]] _EMsgIDKind kind() const noexcept { return kind_; }
    [[nodiscard]] long long value() const noexcept { return value_; }
    [[nodiscard]] const _MsgIDExtra* extra() const noexcept { return extra_.get(); }

    [[nodiscard]] bool isNone() const noexcept { return kind_ == _EMsgIDKind::eNone; }
    [[nodiscard]] bool isList() const noexcept { return kind_ == _EMsgIDKind::eList; }
    // A member of one of the five enumerations, of the API's enumeration or of any other
    // integer enumeration.
    [[nodiscard]] bool isIntEnumMember() const noexcept {
        return (kind_ >= _EMsgIDKind::eType && kind_ <= _EMsgIDKind::eIntEnum);
    }
    // An integer of the host: a member of an integer enumeration or a plain integer.
    [[nodiscard]] bool isInteger() const noexcept { return isIntEnumMember() || kind_ == _EMsgIDKind::eInt || kind_ == _EMsgIDKind::eBigInt; }
    [[nodiscard]] const std::vector<_MsgID>* items() const noexcept { return isList() && extra_ ? &extra_->items : nullptr; }

    // The member of E when the id is one, else none.
    template <class E>
    [[nodiscard]] std::optional<E> As() const noexcept;

    // Equality as the host sees it: integers (members included) by value, None only with
    // None, lists item by item, foreign values by their printed form.
    // Two plain integers, as nearly every comparison has, by their values in line.
    [[nodiscard]] bool operator==(const _MsgID& other_) const {
        return kind_ == _EMsgIDKind::eInt && other_.kind_ == _EMsgIDKind::eInt ? value_ == other_.value_ : Equals(other_);
    }
    // The host's hash of an integer id (the integer's hash); foreign kinds hash their text.
    [[nodiscard]] long long Hash() const noexcept;

private:
    // Every other pair: kind by kind, as the host compares them.
    [[nodiscard]] bool Equals(const _MsgID& other_) const;
    _EMsgIDKind kind_ = _EMsgIDKind::eNone;
    long long value_ = 0;
    std::shared_ptr<const _MsgIDExtra> extra_;
};

template <class E>
struct _MsgIDKindOf;
template <> struct _MsgIDKindOf<_EMessageType> { static constexpr _EMsgIDKind kind = _EMsgIDKind::eType; };
template <> struct _MsgIDKindOf<_EMessageChannel> { static constexpr _EMsgIDKind kind = _EMsgIDKind::eChannel; };
template <> struct _MsgIDKindOf<_EMessageCluster> { static constexpr _EMsgIDKind kind = _EMsgIDKind::eCluster; };
template <> struct _MsgIDKindOf<_EMessageLabel> { static constexpr _EMsgIDKind kind = _EMsgIDKind::eLabel; };
template <> struct _MsgIDKindOf<_EMessagePeer> { static constexpr _EMsgIDKind kind = _EMsgIDKind::ePeer; };

template <class E>
std::optional<E> _MsgID::As() const noexcept {
    if (kind_ != _MsgIDKindOf<E>::kind)
        return std::nullopt;
    return static_cast<E>(value_);
}

// The host's hash of an integer: its value modulo 2**61 - 1 with the sign kept, -1 made -2.
[[nodiscard]] long long _PyIntHash(long long v_) noexcept;

// The API's predefined message ids as the message model reads them. The values are the
// API package's; its module publishes them when msgconsts loads.
struct _XmsgPredefinedIDs {
    long long dontCare = 0;
    long long broadcast = 1;
    long long minUserDefinedID = 2;
};
namespace detail {
// Written only by _SetXmsgPredefinedIDs (msgids.cpp); read in line: every send asks.
inline std::atomic<long long> xmsgDontCare{_XmsgPredefinedIDs{}.dontCare};
inline std::atomic<long long> xmsgBroadcast{_XmsgPredefinedIDs{}.broadcast};
inline std::atomic<long long> xmsgMinUser{_XmsgPredefinedIDs{}.minUserDefinedID};
}  // namespace detail
[[nodiscard]] inline _XmsgPredefinedIDs _GetXmsgPredefinedIDs() noexcept {
    return {detail::xmsgDontCare.load(std::memory_order_acquire), detail::xmsgBroadcast.load(std::memory_order_acquire),
            detail::xmsgMinUser.load(std::memory_order_acquire)};
}
// The smallest user-defined id alone, for the checks of every send.
[[nodiscard]] inline long long _XmsgMinUserDefinedID() noexcept { return detail::xmsgMinUser.load(std::memory_order_acquire); }
void _SetXmsgPredefinedIDs(const _XmsgPredefinedIDs& ids_) noexcept;

// The printed forms: StringizeID's (a member's name, anything else as str() gives it)
// and the host's repr (as a printed list shows its items).
[[nodiscard]] std::string _MsgIDText(const _MsgID& id_);
[[nodiscard]] std::string _MsgIDRepr(const _MsgID& id_);
// A list of ids as the host prints a list.
[[nodiscard]] std::string _MsgIDListRepr(const std::vector<_MsgID>& ids_);
// A host list of ids made in C++ (its printed forms computed here).
[[nodiscard]] _MsgID _MsgIDList(std::vector<_MsgID> ids_);

}  // namespace velmor
