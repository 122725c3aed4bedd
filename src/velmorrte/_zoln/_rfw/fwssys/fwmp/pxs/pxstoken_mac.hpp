#pragma once
// The authentication tag of a result token's content: HMAC-SHA256 over header and
// payload, keyed from the token's name and the process authentication key that a
// child shares with its parent. Plain C++; any thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace velmor {

inline constexpr std::size_t kPxsTokenMacSize = 32;
using _PxsTokenMac = std::array<std::uint8_t, kPxsTokenMacSize>;

// The tag of the parts, in order; nothing when the library fails. Binding the key to
// the name keeps a tag of one token from authenticating the same bytes in another.
[[nodiscard]] std::optional<_PxsTokenMac> _PxsComputeTokenMac(std::span<const std::uint8_t> authKey_, std::string_view tokenName_,
                                               std::span<const std::span<const std::uint8_t>> parts_);

// Compares in time independent of where the tags differ.
[[nodiscard]] bool _PxsTokenMacEquals(const _PxsTokenMac& lhs_, std::span<const std::uint8_t> rhs_);

}  // namespace velmor
