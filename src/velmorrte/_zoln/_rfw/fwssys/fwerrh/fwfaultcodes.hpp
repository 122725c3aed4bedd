#pragma once
// _EFwErrorCode, the one enumeration of every error code the runtime reports, made from
// fwfaultcodes.def, with its queries. Immutable: any thread reads it without a lock.
#include <array>
#include <cassert>
#include <string_view>

namespace velmor {

// Added to the net value of every framework member, so the full value alone tells a
// framework code (above it) from a user code (below it).
inline constexpr int _FE_OFFSET = 0x8000;

enum class _EFwErrorCode : int {
#define VELMOR_FW_CODE(name_, net_) name_ = (net_) + _FE_OFFSET,
#define VELMOR_USER_CODE(name_, net_) name_ = (net_),
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.def"
};

struct _FwErrorCodeMember {
    const char* name;
    _EFwErrorCode code;
};

// Every member, in definition order.
inline constexpr _FwErrorCodeMember _fwErrorCodeMembers[] = {
#define VELMOR_FW_CODE(name_, net_) {#name_, _EFwErrorCode::name_},
#define VELMOR_USER_CODE(name_, net_) {#name_, _EFwErrorCode::name_},
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.def"
};

// The net value: the full value less the offset for a framework code, else the full value.
constexpr int toInt(_EFwErrorCode errCode_) noexcept {
    const int value = static_cast<int>(errCode_);
    const bool _bFatal = _FE_OFFSET < value;
    return _bFatal ? value - _FE_OFFSET : value;
}

// The form in which every code is logged: the negative of the net value.
constexpr int toSInt(_EFwErrorCode errCode_) noexcept {
    return -toInt(errCode_);
}

// The full value as "0x" and four upper-case hexadecimal digits, NUL-terminated. Every
// member's full value lies within 0x1000..0xFFFF, so four digits always suffice.
constexpr std::array<char, 7> toStr(_EFwErrorCode errCode_) noexcept {
    constexpr std::string_view digits = "0123456789ABCDEF";
    const auto value = static_cast<unsigned>(errCode_);
    assert(value <= 0xFFFFu);
    return {'0', 'x', digits[(value >> 12) & 0xFu], digits[(value >> 8) & 0xFu], digits[(value >> 4) & 0xFu],
            digits[value & 0xFu], '\0'};
}

}  // namespace velmor
