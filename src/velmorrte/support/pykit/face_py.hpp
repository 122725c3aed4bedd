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
// Whether the class of obj_ takes the C++ body of hook name_ (a method or a property):
// a C++ caller may then run that body directly instead of the host's look-up and call.
// False for an override, or when the class has no such attribute. Answered once per
// class and name, like _PyHasOverride. Needs an attached thread.
[[nodiscard]] bool _PyTakesHookBody(nanobind::handle obj_, const char* name_);

// A hook method whose body is C++ (normally the carried object's own hook).
template <class F, class... Extra>
_PyAttr _PyHookAttr(const char* name_, F&& f_, const Extra&... extra_) {
    nanobind::object fn = _PyMethod(name_, std::forward<F>(f_), extra_...);
    _RegisterPyHookBody(fn);
    return {name_, std::move(fn)};
}

// The same for a class itself (cls_ a type): whether its attribute name_ is that body.
[[nodiscard]] bool _PyClassTakesHookBody(nanobind::handle cls_, const char* name_);

// A read-only property whose getter is C++, taken as a hook body in the same way.
template <class F>
_PyAttr _PyHookProperty(const char* name_, F&& f_) {
    nanobind::object prop = _PyProperty(std::forward<F>(f_));
    _RegisterPyHookBody(prop);
    return {name_, std::move(prop)};
}

}  // namespace velmor
