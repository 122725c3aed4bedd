#pragma once
// The flags of the coordinated-shutdown state and their predicates and bit operations.
// Pure values; any thread. Whoever shares a mask guards it.
#include "velmorrte/support/enum_table.hpp"

#include <cstdint>

namespace velmor {

#define VELMOR_LC_MON_STATE_FLAGS_(X)                                                                       \
    X(ebfIdle, 0) X(ebfCoordSDByMR, 1) X(ebfCoordSDMode, 2) X(ebfCoordSDRunning, 4) X(ebfCeasingGate, 8) \
    X(ebfPreShutdownGate, 16) X(ebfShutdownGate, 32)
VELMOR_ENUM_CLASS(_ELcMonStateFlag, std::uint8_t, VELMOR_LC_MON_STATE_FLAGS_)
#undef VELMOR_LC_MON_STATE_FLAGS_

// Every bit a member can set: a mask never holds another.
inline constexpr std::uint8_t kLcMonStateBits = 63;

[[nodiscard]] constexpr std::uint8_t _LcMonBits(_ELcMonStateFlag f_) noexcept { return static_cast<std::uint8_t>(f_); }

[[nodiscard]] constexpr bool IsLcMonBitFlagSet(_ELcMonStateFlag mask_, _ELcMonStateFlag flag_) noexcept {
    return (_LcMonBits(mask_) & _LcMonBits(flag_)) != 0;
}
[[nodiscard]] constexpr _ELcMonStateFlag AddLcMonBitFlag(_ELcMonStateFlag mask_, _ELcMonStateFlag flag_) noexcept {
    return static_cast<_ELcMonStateFlag>(_LcMonBits(mask_) | _LcMonBits(flag_));
}
[[nodiscard]] constexpr _ELcMonStateFlag RemoveLcMonBitFlag(_ELcMonStateFlag mask_, _ELcMonStateFlag flag_) noexcept {
    return static_cast<_ELcMonStateFlag>(_LcMonBits(mask_) & ~_LcMonBits(flag_) & kLcMonStateBits);
}

// Idle means no flag at all, gate flags included; no predicate asks for the ceasing gate.
[[nodiscard]] constexpr bool _IsCsdsIdle(_ELcMonStateFlag m_) noexcept { return m_ == _ELcMonStateFlag::ebfIdle; }
[[nodiscard]] constexpr bool _IsCsdsByMR(_ELcMonStateFlag m_) noexcept {
    return IsLcMonBitFlagSet(m_, _ELcMonStateFlag::ebfCoordSDByMR);
}
[[nodiscard]] constexpr bool _IsCsdsEnabled(_ELcMonStateFlag m_) noexcept {
    return IsLcMonBitFlagSet(m_, _ELcMonStateFlag::ebfCoordSDMode);
}
[[nodiscard]] constexpr bool _IsCsdsRunning(_ELcMonStateFlag m_) noexcept {
    return IsLcMonBitFlagSet(m_, _ELcMonStateFlag::ebfCoordSDRunning);
}
[[nodiscard]] constexpr bool _IsCsdsGatePreShutdown(_ELcMonStateFlag m_) noexcept {
    return IsLcMonBitFlagSet(m_, _ELcMonStateFlag::ebfPreShutdownGate);
}
[[nodiscard]] constexpr bool _IsCsdsGateShutdown(_ELcMonStateFlag m_) noexcept {
    return IsLcMonBitFlagSet(m_, _ELcMonStateFlag::ebfShutdownGate);
}

}  // namespace velmor
