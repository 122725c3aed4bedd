#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace velmor {

int _GetBitPosition(long long intFlag_, bool bRightMostBitPos_) {
    const auto bits = static_cast<std::uint64_t>(intFlag_);
    const std::uint64_t magnitude = intFlag_ < 0 ? std::uint64_t{0} - bits : bits;
    const int width = std::bit_width(magnitude);
    const std::uint64_t inWidth = width == 64 ? bits : bits & ((std::uint64_t{1} << width) - 1);
    if (inWidth == 0)
        return -1;
    return bRightMostBitPos_ ? std::countr_zero(inWidth) : std::bit_width(inWidth) - 1;
}

std::optional<bool> _CommonDefines::_StrToBool(std::optional<std::string_view> str_, bool bOneWayMatch_) {
    if (str_) {
        if (std::ranges::find(VALID_BOOLEAN_TRUE_AS_STR_, *str_) != VALID_BOOLEAN_TRUE_AS_STR_.end())
            return true;
        if (std::ranges::find(VALID_BOOLEAN_FALSE_AS_STR_, *str_) != VALID_BOOLEAN_FALSE_AS_STR_.end())
            return false;
    }
    if (bOneWayMatch_)
        return false;
    return std::nullopt;
}

}  // namespace velmor
