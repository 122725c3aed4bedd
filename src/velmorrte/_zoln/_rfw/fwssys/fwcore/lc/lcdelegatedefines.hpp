#pragma once
// The shutdown requests handed between the lifecycle's parts and the bit mask in which
// the lifecycle delegate keeps its operation mode, with its conversions. Immutable
// values; any thread. Whoever shares a mask between threads guards it.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcconsts.hpp"

#include <optional>

namespace velmor {

#define VELMOR_LC_SDREQ_(X) X(eRLcFailure, 40) X(eRPreShutdown, 51) X(eRShutdown, 52)
VELMOR_ENUM_CLASS(_ELcSDRequest, int, VELMOR_LC_SDREQ_)
#undef VELMOR_LC_SDREQ_

[[nodiscard]] constexpr int ModeBit(_ELcOperationModeID m_) { return 1 << static_cast<int>(m_); }

// The bit of each mode follows its mode id; idle and cease mode have none.
#define VELMOR_LC_OMBF_(X)                                                 \
    X(ebfIdle, 0) X(ebfLcNormal, ModeBit(_ELcOperationModeID::eLcNormal))  \
    X(ebfLcPreShutdown, ModeBit(_ELcOperationModeID::eLcPreShutdown))      \
    X(ebfLcShutdown, ModeBit(_ELcOperationModeID::eLcShutdown))
VELMOR_ENUM_CLASS(_ELcOpModeBitFlag, int, VELMOR_LC_OMBF_)
#undef VELMOR_LC_OMBF_

[[nodiscard]] constexpr bool IsFailureHandling(_ELcSDRequest r_) { return r_ == _ELcSDRequest::eRLcFailure; }
[[nodiscard]] constexpr bool IsPreShutdown(_ELcSDRequest r_) { return r_ == _ELcSDRequest::eRPreShutdown; }
[[nodiscard]] constexpr bool IsShutdown(_ELcSDRequest r_) { return r_ == _ELcSDRequest::eRShutdown; }

[[nodiscard]] constexpr _ELcOpModeBitFlag DefaultMask() { return _ELcOpModeBitFlag::ebfIdle; }
// A flag of value 0 never counts as set, so ebfIdle is set in no mask.
[[nodiscard]] constexpr bool IsBitFlagSet(_ELcOpModeBitFlag mask_, _ELcOpModeBitFlag flag_) {
    return (static_cast<int>(mask_) & static_cast<int>(flag_)) != 0;
}
[[nodiscard]] constexpr _ELcOpModeBitFlag AddBitFlag(_ELcOpModeBitFlag mask_, _ELcOpModeBitFlag flag_) {
    return static_cast<_ELcOpModeBitFlag>(static_cast<int>(mask_) | static_cast<int>(flag_));
}
[[nodiscard]] constexpr _ELcOpModeBitFlag RemoveBitFlag(_ELcOpModeBitFlag mask_, _ELcOpModeBitFlag flag_) {
    return static_cast<_ELcOpModeBitFlag>(static_cast<int>(mask_) & ~static_cast<int>(flag_));
}
[[nodiscard]] constexpr bool IsNormal(_ELcOpModeBitFlag mask_) { return IsBitFlagSet(mask_, _ELcOpModeBitFlag::ebfLcNormal); }
[[nodiscard]] constexpr bool IsPreShutdown(_ELcOpModeBitFlag mask_) {
    return IsBitFlagSet(mask_, _ELcOpModeBitFlag::ebfLcPreShutdown);
}
[[nodiscard]] constexpr bool IsShutdown(_ELcOpModeBitFlag mask_) { return IsBitFlagSet(mask_, _ELcOpModeBitFlag::ebfLcShutdown); }

// Whole-value conversions: a combination of bits is no single mode.
[[nodiscard]] constexpr _ELcOperationModeID ToLcOperationModeID(_ELcOpModeBitFlag mask_) {
    switch (mask_) {
        case _ELcOpModeBitFlag::ebfLcNormal: return _ELcOperationModeID::eLcNormal;
        case _ELcOpModeBitFlag::ebfLcPreShutdown: return _ELcOperationModeID::eLcPreShutdown;
        case _ELcOpModeBitFlag::ebfLcShutdown: return _ELcOperationModeID::eLcShutdown;
        default: return _ELcOperationModeID::eIdle;
    }
}
[[nodiscard]] constexpr std::optional<_ELcSDRequest> ToLcShutdownRequest(_ELcOpModeBitFlag mask_) {
    switch (mask_) {
        case _ELcOpModeBitFlag::ebfLcPreShutdown: return _ELcSDRequest::eRPreShutdown;
        case _ELcOpModeBitFlag::ebfLcShutdown: return _ELcSDRequest::eRShutdown;
        default: return std::nullopt;
    }
}

}  // namespace velmor
