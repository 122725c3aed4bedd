#pragma once
// _EBitMask: tests, adds and removes flags in a mask, for members of any host flag
// enumeration or for plain integers, and splits an integer mask into its single bits.
// No state: every call answers a new value. A refused argument is reported and gives
// the neutral answer (false, or None). Needs an attached thread.
#include <nanobind/nanobind.h>

namespace velmor {

class _EBitMask {
public:
    // eBitFlags_: one flag, or a list of flags (a tuple is one flag). A flag is set
    // when it shares a bit with the mask. Type match: each flag's class must be the
    // mask's class exactly. All flags must be set, or with bAny_ any one.
    [[nodiscard]] static bool IsEnumBitFlagSet(nanobind::handle eBitMask_, nanobind::handle eBitFlags_,
                                               bool bCheckTypeMatch_ = true, bool bAny_ = false);
    [[nodiscard]] static bool IsAnyEnumBitFlagSet(nanobind::handle eBitMask_, nanobind::handle eBitFlags_,
                                                  bool bCheckTypeMatch_ = true) {
        return IsEnumBitFlagSet(eBitMask_, eBitFlags_, bCheckTypeMatch_, true);
    }
    [[nodiscard]] static bool IsIntegerBitFlagSet(nanobind::handle iBitMask_, nanobind::handle iBitFlags_);

    // A value of the mask's class; None when a check fails (flags applied are lost).
    [[nodiscard]] static nanobind::object AddEnumBitFlag(nanobind::handle eBitMask_, nanobind::handle eBitFlags_,
                                                         bool bCheckTypeMatch_ = true);
    [[nodiscard]] static nanobind::object RemoveEnumBitFlag(nanobind::handle eBitMask_, nanobind::handle eBitFlags_,
                                                            bool bCheckTypeMatch_ = true);
    [[nodiscard]] static nanobind::object AddIntegerBitFlag(nanobind::handle iBitMask_, nanobind::handle iBitFlags_);
    [[nodiscard]] static nanobind::object RemoveIntegerBitFlag(nanobind::handle iBitMask_, nanobind::handle iBitFlags_);

    // The single-bit values of the mask, lowest first; a negative mask gives the bits
    // of its two's complement over as many positions as its magnitude has digits.
    [[nodiscard]] static nanobind::object GetIntegerBitFlagsList(nanobind::handle iBitMask_);
};

}  // namespace velmor
