#pragma once
// Class attributes implemented in C++, for the classes our toolkit creates.
#include <nanobind/nanobind.h>

#include <utility>
#include <vector>

namespace velmor {

// One attribute of a created class: a property, a method, a static method or a value.
struct _PyAttr {
    const char* name;
    nanobind::object value;
};
using _PyAttrs = std::vector<_PyAttr>;

// A read-only property whose getter is fget_(self).
template <class F>
nanobind::object _PyProperty(F&& fget_) {
    nanobind::object fget = nanobind::cpp_function(std::forward<F>(fget_));
    return nanobind::module_::import_("builtins").attr("property")(fget);
}

// A method: f_ receives the instance first. extra_ are nanobind annotations of the
// arguments after the instance (nanobind::arg("x_") = default, ...).
template <class F, class... Extra>
nanobind::object _PyMethod(const char* name_, F&& f_, const Extra&... extra_) {
    return nanobind::cpp_function(std::forward<F>(f_), nanobind::name(name_), nanobind::is_method(), extra_...);
}

template <class F, class... Extra>
nanobind::object _PyStaticMethod(const char* name_, F&& f_, const Extra&... extra_) {
    nanobind::object fn = nanobind::cpp_function(std::forward<F>(f_), nanobind::name(name_), extra_...);
    return nanobind::module_::import_("builtins").attr("staticmethod")(fn);
}

// A class method: f_ receives the class first.
template <class F, class... Extra>
nanobind::object _PyClassMethod(const char* name_, F&& f_, const Extra&... extra_) {
    nanobind::object fn = nanobind::cpp_function(std::forward<F>(f_), nanobind::name(name_), extra_...);
    return nanobind::module_::import_("builtins").attr("classmethod")(fn);
}

// The static method as the attribute of the same name.
template <class F, class... Extra>
_PyAttr _PyStaticAttr(const char* name_, F&& f_, const Extra&... extra_) {
    return {name_, _PyStaticMethod(name_, std::forward<F>(f_), extra_...)};
}

// Sets each attribute into a class namespace (a dict or an enum's namespace), in order.
void _FillNamespace(nanobind::handle ns_, const _PyAttrs& attrs_);

}  // namespace velmor
