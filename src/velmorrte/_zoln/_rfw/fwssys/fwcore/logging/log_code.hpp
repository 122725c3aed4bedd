#pragma once
// The error code of one report as its caller gives it to the logging interface: a
// member of _EFwErrorCode, an integer, any other value of the host, or none. Immutable:
// any thread may read one.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"

#include <optional>

namespace velmor {

class _LogCode {
public:
    _LogCode() noexcept = default;
    _LogCode(std::nullopt_t) noexcept {}
    _LogCode(_EFwErrorCode member_) noexcept : member_(member_) {}
    _LogCode(long long code_) noexcept : value_(code_), number_(code_) {}
    _LogCode(int code_) noexcept : _LogCode(static_cast<long long>(code_)) {}
    // A value of the host that is no member; number_ is its integer value (an integer
    // beyond 64 bits as the nearest one of its sign), nothing for a non-integer.
    _LogCode(_LogValue value_, std::optional<long long> number_) noexcept
        : value_(std::move(value_)), number_(number_) {}

    [[nodiscard]] bool isNone() const noexcept { return !member_ && value_.isNone(); }
    [[nodiscard]] std::optional<_EFwErrorCode> member() const noexcept { return member_; }
    // The value as its caller gave it; nothing for a member.
    [[nodiscard]] const _LogValue& value() const noexcept { return value_; }
    // The integer a report shows: a member's signed form, an integer as it is.
    [[nodiscard]] std::optional<long long> number() const noexcept {
        return member_ ? std::optional<long long>(toSInt(*member_)) : number_;
    }
    // The code as a line shows it: a member in its signed form, any other value unchanged.
    [[nodiscard]] _LogValue logged() const {
        return member_ ? _LogValue(static_cast<long long>(toSInt(*member_))) : value_;
    }
    // The truth value of the code, as the host takes it for a flag; a foreign
    // non-integer counts as true.
    [[nodiscard]] bool truth() const noexcept {
        if (member_)
            return true;
        if (number_)
            return *number_ != 0;
        return !value_.isNone() && !(value_.text() != nullptr && value_.text()->empty());
    }

private:
    std::optional<_EFwErrorCode> member_;
    _LogValue value_;
    std::optional<long long> number_;
};

}  // namespace velmor
