#pragma once
// Class attributes implemented in C++, for the classes our toolkit creates.
#include <nanobind/nanobind.h>

#include <string>

#include <type_traits>
#include <utility>
#include <vector>

namespace velmor {

// One attribute of a created class: a property, a method, a static method or a value.
struct _PyAttr {
    const char* name;
    nanobind::object value;
};
using _PyAttrs = std::vector<_PyAttr>;

// The option that runs a method or property of a class in a critical section on its
// instance: pass it wherever the carried C++ object holds mutable state (Python
// references included) and has no lock of its own. Free-threaded builds lock; with
// the GIL it costs nothing. Calls from C++ do not pass through it.
inline constexpr nanobind::lock_self _PyLockSelf{};

namespace pykit_detail {

// What a bound callable returns, where that shows without calling it: lambdas with one
// call operator and plain functions. Generic lambdas go unchecked (void).
template <class F, class = void>
struct ReturnOf {
    using type = void;
};
template <class F>
struct ReturnOf<F, std::void_t<decltype(&F::operator())>> : ReturnOf<decltype(&F::operator())> {};
template <class R, class C, class... A>
struct ReturnOf<R (C::*)(A...) const, void> {
    using type = R;
};
template <class R, class C, class... A>
struct ReturnOf<R (C::*)(A...) const noexcept, void> {
    using type = R;
};
template <class R, class C, class... A>
struct ReturnOf<R (C::*)(A...), void> {
    using type = R;
};
template <class R, class... A>
struct ReturnOf<R (*)(A...), void> {
    using type = R;
};

template <class T>
inline constexpr bool kIsAccessor = false;
template <class Policy>
inline constexpr bool kIsAccessor<nanobind::detail::accessor<Policy>> = true;

}  // namespace pykit_detail

// Refuses, at compile time, a bound callable that hands back a lazy attribute or item
// accessor (obj.attr(name)): nanobind converts the result where it must not throw, so a
// missing attribute would end the process. Such callables return nanobind::object.
template <class F>
constexpr void _PyRequireObjectResult() {
    using Result = std::remove_cvref_t<typename pykit_detail::ReturnOf<std::decay_t<F>>::type>;
    static_assert(!pykit_detail::kIsAccessor<Result>,
                  "return nanobind::object (-> nanobind::object), not a lazy accessor");
}

// A parameter that takes any object, None included.
[[nodiscard]] inline nanobind::arg _PyAnyArg(const char* name_) { return nanobind::arg(name_).none(); }

// The signature of a property's getter named name_ that answers kind_ (a type's text),
// for nanobind::sig: what help() and the type stubs show of the property.
[[nodiscard]] inline std::string _PyGetterSig(const char* name_, const char* kind_) {
    return std::string("def ") + name_ + "(self) -> " + kind_;
}

// A read-only property whose getter is fget_(self); extra_ as for a method (_PyLockSelf).
template <class F, class... Extra>
nanobind::object _PyProperty(F&& fget_, const Extra&... extra_) {
    _PyRequireObjectResult<F>();
    nanobind::object fget = nanobind::cpp_function(std::forward<F>(fget_), nanobind::is_method(), extra_...);
    return nanobind::module_::import_("builtins").attr("property")(fget);
}

// A property with a getter fget_(self) and a setter fset_(self, value), the value any
// object (None included).
template <class Get, class Set, class... Extra>
nanobind::object _PySettableProperty(Get&& fget_, Set&& fset_, const Extra&... extra_) {
    _PyRequireObjectResult<Get>();
    nanobind::object fget = nanobind::cpp_function(std::forward<Get>(fget_), nanobind::is_method(), extra_...);
    nanobind::object fset = nanobind::cpp_function(std::forward<Set>(fset_), nanobind::is_method(), extra_...,
                                                   nanobind::arg("value").none());
    return nanobind::module_::import_("builtins").attr("property")(fget, fset);
}

// The same with a face: the getter's signature getterSig_ ("def name(self) -> kind", for
// help() and the type stubs) and the property's one-line doc_.
template <class Get, class Set, class... Extra>
nanobind::object _PySettableProperty(const char* getterSig_, const char* doc_, Get&& fget_, Set&& fset_,
                                     const Extra&... extra_) {
    _PyRequireObjectResult<Get>();
    nanobind::object fget =
        nanobind::cpp_function(std::forward<Get>(fget_), nanobind::is_method(), nanobind::sig(getterSig_), doc_, extra_...);
    nanobind::object fset = nanobind::cpp_function(std::forward<Set>(fset_), nanobind::is_method(), extra_...,
                                                   nanobind::arg("value").none());
    return nanobind::module_::import_("builtins").attr("property")(fget, fset, nanobind::none(), doc_);
}

// A method: f_ receives the instance first. extra_ are nanobind annotations of the
// arguments after the instance (nanobind::arg("x_") = default, ...).
template <class F, class... Extra>
nanobind::object _PyMethod(const char* name_, F&& f_, const Extra&... extra_) {
    _PyRequireObjectResult<F>();
    return nanobind::cpp_function(std::forward<F>(f_), nanobind::name(name_), nanobind::is_method(), extra_...);
}

template <class F, class... Extra>
nanobind::object _PyStaticMethod(const char* name_, F&& f_, const Extra&... extra_) {
    _PyRequireObjectResult<F>();
    nanobind::object fn = nanobind::cpp_function(std::forward<F>(f_), nanobind::name(name_), extra_...);
    return nanobind::module_::import_("builtins").attr("staticmethod")(fn);
}

// A class method: f_ receives the class first.
template <class F, class... Extra>
nanobind::object _PyClassMethod(const char* name_, F&& f_, const Extra&... extra_) {
    _PyRequireObjectResult<F>();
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
