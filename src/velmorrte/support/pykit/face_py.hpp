#pragma once
// The Python side of faces: hook methods whose body is C++, which a Python subclass
// may override for C++ callers as well.
#include <nanobind/nanobind.h>

#include "velmorrte/support/pykit/attrs.hpp"

#include <utility>

namespace velmor {

// Remembers fn_ as a C++ hook body: a class whose hook resolves to it overrides nothing.
void _RegisterPyHookBody(nanobind::handle fn_);
// Whether fn_ is such a body (the function itself, not a method bound to it).
[[nodiscard]] bool _PyIsHookBody(nanobind::handle fn_);

class _PyFace;

// The face's override of hook name_, bound to the face; an empty object when no face is
// bound or its class overrides nothing (the C++ body is to run). Needs an attached thread.
[[nodiscard]] nanobind::object _PyOverrideOf(const _PyFace& face_, const char* name_);

// A hook method whose body is C++ (normally the carried object's own hook).
template <class F, class... Extra>
_PyAttr _PyHookAttr(const char* name_, F&& f_, const Extra&... extra_) {
    nanobind::object fn = _PyMethod(name_, std::forward<F>(f_), extra_...);
    _RegisterPyHookBody(fn);
    return {name_, std::move(fn)};
}

}  // namespace velmor
