#pragma once
// Log values to and from the host's objects. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value.hpp"

namespace velmor {

// None is nothing; a str (or subclass) is a text (lone surrogates kept as such); an exact int
// within 64 bits is an integer; anything else is kept as a foreign value.
[[nodiscard]] _LogValue _LogValueOf(nanobind::handle obj_);

// The object kept as a foreign value, whatever its kind.
[[nodiscard]] std::shared_ptr<const _ForeignLogValue> _ForeignLogValueOf(nanobind::handle obj_);

// The host's object of the value: None, a str, an int, or the foreign object itself.
[[nodiscard]] nanobind::object _PyObjectOf(const _LogValue& value_);

}  // namespace velmor
