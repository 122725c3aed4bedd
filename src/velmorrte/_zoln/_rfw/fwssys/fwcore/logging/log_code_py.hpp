#pragma once
// Error codes of reports to and from the host's objects. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_code.hpp"

namespace velmor {

// A member of _EFwErrorCode as that member; an integer (a Boolean and an enumeration
// member of another kind included) as its value, one beyond 64 bits as the nearest of
// its sign; None as no code; anything else as a foreign value that is no integer.
[[nodiscard]] _LogCode _LogCodeOf(nanobind::handle errCode_);

// The code as its caller gave it: the member, the integer or the foreign object.
[[nodiscard]] nanobind::object _PyObjectOf(const _LogCode& errCode_);

}  // namespace velmor
