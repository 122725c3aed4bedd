/*
 * Gives _MsgID its equality, hash and printed forms, so that an id held in C++ compares and prints
 * as its Python value would, without calling the interpreter. Members of the five enumerations are
 * described from their C++ tables, while other kinds rely on the texts stored when the id was
 * made. The code also publishes the API's predefined ids to the atomics that the inline readers in
 * the header load.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/msgids.hpp"

#include <atomic>
#include <functional>
#include <string_view>

namespace velmor {
namespace {

// For value -400 and "_EMessageLabel" the result is <_EMessageLabel.eLDontCare: -400>.
template <class E>
std::string MemberRepr(const char* className_, long long value_) {
    return std::string("<") + className_ + "." + std::string(_EnumName(static_cast<E>(value_))) + ": " +
           std::to_string(value_) + ">";
}

}  // namespace

long long _PyIntHash(long long v_) noexcept {
    constexpr unsigned long long kModulus = (1ULL << 61) - 1;
    const bool negative = v_ < 0;
    // Negated as unsigned because -LLONG_MIN does not fit a long long. LLONG_MIN gives magnitude
    // 2**63, which leaves 4 modulo 2**61 - 1, so its hash is -4.
    const unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(v_) : static_cast<unsigned long long>(v_);
    long long h = static_cast<long long>(magnitude % kModulus);
    if (negative)
        h = -h;
    // CPython reserves -1 as the error result of a hash function. Both -1 and -2**61 reduce to -1
    // and therefore give -2.
    return h == -1 ? -2 : h;
}

void _SetXmsgPredefinedIDs(const _XmsgPredefinedIDs& ids_) noexcept {
    // The release stores pair with the acquire loads in the header. Each number is published
    // separately, not the three as one unit.
    detail::xmsgDontCare.store(ids_.dontCare, std::memory_order_release);
    detail::xmsgBroadcast.store(ids_.broadcast, std::memory_order_release);
    detail::xmsgMinUser.store(ids_.minUserDefinedID, std::memory_order_release);
}

bool _MsgID::Equals(const _MsgID& other_) const {
    if (isInteger() && other_.isInteger()) {
        // Saturated values cannot be compared: 2**70 and 2**71 both hold LLONG_MAX. The digits
        // decide, and a big integer never equals an id of another kind, even one whose value is
        // exactly LLONG_MAX.
        if (kind_ == _EMsgIDKind::eBigInt || other_.kind_ == _EMsgIDKind::eBigInt)
            return kind_ == other_.kind_ && extra_->str == other_.extra_->str;
        // The kind is ignored between integers, as in Python: eLDontCare equals the plain integer
        // -400.
        return value_ == other_.value_;
    }
    if (kind_ != other_.kind_)
        return false;
    switch (kind_) {
    case _EMsgIDKind::eNone:
        return true;
    case _EMsgIDKind::eList:
        return extra_->items == other_.extra_->items;
    default:
        // Only eOther gets this far, as the integer kinds returned above. It must carry an extra.
        if (extra_->origin.foreign() != nullptr)
            return extra_->origin == other_.extra_->origin;
        return extra_->repr == other_.extra_->repr;
    }
}

long long _MsgID::Hash() const noexcept {
    // Ids equal by value must share a hash, so the kind stays out of it. Big integers hash their
    // text, since the saturated value would be the same for all of one sign.
    if (isInteger() && kind_ != _EMsgIDKind::eBigInt)
        return _PyIntHash(value_);
    if (kind_ == _EMsgIDKind::eNone)
        return 0;
    return static_cast<long long>(std::hash<std::string>{}(extra_ ? extra_->repr : std::string()));
}

std::string _MsgIDText(const _MsgID& id_) {
    switch (id_.kind()) {
    case _EMsgIDKind::eNone:
        return "None";
    case _EMsgIDKind::eType:
        return std::string(_EnumName(static_cast<_EMessageType>(id_.value())));
    case _EMsgIDKind::eChannel:
        return std::string(_EnumName(static_cast<_EMessageChannel>(id_.value())));
    case _EMsgIDKind::eCluster:
        return std::string(_EnumName(static_cast<_EMessageCluster>(id_.value())));
    case _EMsgIDKind::eLabel:
        return std::string(_EnumName(static_cast<_EMessageLabel>(id_.value())));
    case _EMsgIDKind::ePeer:
        return std::string(_EnumName(static_cast<_EMessagePeer>(id_.value())));
    case _EMsgIDKind::eInt:
        // A Boolean or int subclass has a stored text, so True prints as "True"; a plain integer
        // prints its digits.
        return id_.extra() != nullptr ? id_.extra()->str : std::to_string(id_.value());
    default:
        return id_.extra() != nullptr ? id_.extra()->str : std::to_string(id_.value());
    }
}

std::string _MsgIDRepr(const _MsgID& id_) {
    switch (id_.kind()) {
    case _EMsgIDKind::eType:
        return MemberRepr<_EMessageType>("_EMessageType", id_.value());
    case _EMsgIDKind::eChannel:
        return MemberRepr<_EMessageChannel>("_EMessageChannel", id_.value());
    case _EMsgIDKind::eCluster:
        return MemberRepr<_EMessageCluster>("_EMessageCluster", id_.value());
    case _EMsgIDKind::eLabel:
        return MemberRepr<_EMessageLabel>("_EMessageLabel", id_.value());
    case _EMsgIDKind::ePeer:
        return MemberRepr<_EMessagePeer>("_EMessagePeer", id_.value());
    case _EMsgIDKind::eNone:
        return "None";
    default:
        return id_.extra() != nullptr ? id_.extra()->repr : std::to_string(id_.value());
    }
}

// A label and a plain 7 give [<_EMessageLabel.eLDontCare: -400>, 7]. A nested list contributes its
// stored repr.
std::string _MsgIDListRepr(const std::vector<_MsgID>& ids_) {
    std::string text = "[";
    for (std::size_t i = 0; i < ids_.size(); ++i) {
        if (i != 0)
            text += ", ";
        text += _MsgIDRepr(ids_[i]);
    }
    return text + "]";
}

_MsgID _MsgIDList(std::vector<_MsgID> ids_) {
    auto extra = std::make_shared<_MsgIDExtra>();
    // The text has to be made before ids_ is moved into the extra below.
    extra->repr = _MsgIDListRepr(ids_);
    extra->str = extra->repr;
    extra->items = std::move(ids_);
    return _MsgID(_EMsgIDKind::eList, 0, std::move(extra));
}

}  // namespace velmor
