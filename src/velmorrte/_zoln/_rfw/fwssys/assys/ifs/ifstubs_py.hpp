#pragma once
// The Python faces of the interface classes: members that accept their arguments and
// answer None, so an implementation overrides only what it supports. Needs an
// attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <cstddef>
#include <utility>

namespace velmor {

namespace detail {
template <std::size_t... I>
auto _NoneTaking(std::index_sequence<I...>) {
    return [](nanobind::handle, decltype((void)I, nanobind::handle())...) { return nanobind::none(); };
}
}  // namespace detail

// An operation with the given parameters (nanobind::arg annotations, none accepted
// where a parameter should take None) that answers None.
template <class... Params>
[[nodiscard]] _PyAttr _PyStubMethod(const char* name_, const Params&... params_) {
    return {name_, _PyMethod(name_, detail::_NoneTaking(std::make_index_sequence<sizeof...(Params)>()), params_...)};
}

// A read-only property that reads None.
[[nodiscard]] inline _PyAttr _PyStubProperty(const char* name_) {
    return {name_, _PyProperty([](nanobind::handle) { return nanobind::none(); })};
}

// A property that reads None and whose setter ignores the new value.
[[nodiscard]] inline _PyAttr _PyStubSettable(const char* name_) {
    return {name_, _PySettableProperty([](nanobind::handle) { return nanobind::none(); }, [](nanobind::handle, nanobind::handle) {})};
}

// An initializer that passes on, without arguments, to the next one in the instance's
// class order after cls_, the class that owns it (bound once the class exists).
[[nodiscard]] inline _PyAttr _PyChainedInit(const _PyProcessRef& cls_) {
    return {"__init__", _PyMethod("__init__", [&cls_](nanobind::handle self) {
                // The host's super type itself: no import of builtins on every construction.
                const nanobind::handle super(reinterpret_cast<PyObject*>(&PySuper_Type));
                (void)super(cls_.Get(), self).attr("__init__")();
            })};
}

}  // namespace velmor
