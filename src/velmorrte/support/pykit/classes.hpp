#pragma once
// Python classes with Python bases (an ABC of the API package, say) whose methods
// and properties are C++ functions, and whose instances may carry a C++ object.
#include <nanobind/nanobind.h>

#include "velmorrte/support/pykit/attrs.hpp"

#include <memory>
#include <typeinfo>

namespace velmor {

struct _PyClassSpec {
    const char* name;
    nanobind::tuple bases;        // may be empty: then object
    _PyAttrs attrs = {};
    const char* doc = nullptr;
    // "Outer.Name" for a class nested in Outer: then it is not set on the module.
    const char* qualname = nullptr;
    // Null: the one slot that carries the C++ object. None: no __slots__, so instances
    // keep an attribute dictionary (which can hold the carrier too). Else the
    // sequence of slot names, as a class statement gives them.
    nanobind::object slots = {};
    nanobind::handle metaclass = {};  // null: the one its bases call for
};

// Creates (or finds, when created before) the class and sets it on m_ unless it is
// nested. By default the class gets a slot for the C++ object.
nanobind::object _MakePyClass(nanobind::handle m_, const _PyClassSpec& spec_);

namespace detail {
inline constexpr const char* kCppSlot = "_vmcpp";
// Stores a capsule (named after the carried type) in the instance's slot; it owns
// holder_ from the call on and frees it with deleteHolder_, also on failure.
void _StoreCarrier(nanobind::handle self_, void* holder_, const char* typeName_, void (*deleteHolder_)(void*));
// The holder stored under typeName_, or null (no carrier, another type).
void* _LoadCarrier(nanobind::handle self_, const char* typeName_) noexcept;
}  // namespace detail

// Lets the instance carry obj_; replaces what it carried before.
template <class T>
void _AttachCpp(nanobind::handle self_, std::shared_ptr<T> obj_) {
    auto* holder = new std::shared_ptr<T>(std::move(obj_));
    detail::_StoreCarrier(self_, holder, typeid(T).name(),
                          [](void* h) { delete static_cast<std::shared_ptr<T>*>(h); });
}

// The C++ object the instance carries, or null when it carries none of type T.
template <class T>
[[nodiscard]] std::shared_ptr<T> _CppOf(nanobind::handle self_) noexcept {
    auto* holder = static_cast<std::shared_ptr<T>*>(detail::_LoadCarrier(self_, typeid(T).name()));
    return holder != nullptr ? *holder : nullptr;
}

}  // namespace velmor
