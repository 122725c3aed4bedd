#pragma once
// Texts between the host and C++: the one way a str becomes UTF-8 and a C++ text
// becomes a str. What the other side cannot carry (a lone surrogate, a cut byte
// sequence) comes escaped as the host's "backslashreplace" writes it, so a text the
// application gave is kept, never dropped nor turned into a C++ exception.
#include <nanobind/nanobind.h>

#include <optional>
#include <string>
#include <string_view>

namespace velmor {

// The UTF-8 form of a str (or str subclass), escaped where needed; none for any other
// object.
[[nodiscard]] std::optional<std::string> _PyTextOf(nanobind::handle obj_);

// The same for an object that may be a str: any other object gives the empty text.
[[nodiscard]] std::string _PyText(nanobind::handle obj_);

// str(obj_) in UTF-8, escaped where needed; throws nanobind::python_error only when the
// object's __str__ raises.
[[nodiscard]] std::string _PyStrText(nanobind::handle obj_);

// A C++ text as a str; bytes that are no UTF-8 come escaped. Throws
// nanobind::python_error only when the host cannot make the object (no memory).
[[nodiscard]] nanobind::str _PyStr(std::string_view text_);

}  // namespace velmor
