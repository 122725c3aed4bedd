/*
 * Turns an error code handed over by Python into a _LogCode and back, testing for None, then an
 * enumeration member, then an integer, so that the way back can return what the caller gave.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_code_py.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes_py.hpp"
#include "velmorrte/support/pykit/checked.hpp"

#include <limits>

namespace nb = nanobind;

namespace velmor {

_LogCode _LogCodeOf(nb::handle errCode_) {
    if (errCode_.is_none())
        return {};
    // Comes before the integer test: a member that is also a Python integer would otherwise be
    // stored as a bare number.
    if (const std::optional<_EFwErrorCode> member = _MemberOf<_EFwErrorCode>(errCode_))
        return *member;
    if (!PyLong_Check(errCode_.ptr()))
        return {_LogValueOf(errCode_), std::nullopt};
    int overflow = 0;
    const long long value = _PyLongAsLongLongAndOverflow(errCode_, overflow);
    // Beyond 64 bits: the nearest code of the same sign, never the anonymous one.
    const long long number = overflow < 0   ? std::numeric_limits<long long>::min() + 1
                             : overflow > 0 ? std::numeric_limits<long long>::max()
                                            : value;
    // The given value travels beside the number: 2**70 still prints in full while number() gives
    // 9223372036854775807.
    return {_LogValueOf(errCode_), number};
}

nb::object _PyObjectOf(const _LogCode& errCode_) {
    if (const std::optional<_EFwErrorCode> member = errCode_.member())
        return nb::cast(*member);
    return _PyObjectOf(errCode_.value());
}

}  // namespace velmor
