#pragma once
// Real Python enumeration classes made from C++ tables, with any base among the
// host's Enum, IntEnum, IntFlag or a Python subclass of them, and the caster that
// passes a C++ enumeration to and from Python as a member of its class.
#include <nanobind/nanobind.h>

#include "velmorrte/support/enum_table.hpp"
#include "velmorrte/support/pykit/attrs.hpp"

#include <atomic>
#include <cstdint>
#include <span>
#include <typeinfo>

namespace velmor {

struct _PyEnumSpec {
    const char* name;
    nanobind::handle base;               // Enum, IntEnum, IntFlag or a subclass of one of them
    std::span<const _EnumEntry> members;
    _PyAttrs attrs = {};                 // properties and methods, after the members
    bool unique = false;                 // apply the host's enum.unique
    const char* qualname = nullptr;      // "Outer.Name" for a nested enumeration: not set on the module
};

// The host's enum.<name_> (Enum, IntEnum, IntFlag, ...).
[[nodiscard]] nanobind::object _HostEnumBase(const char* name_);

// A class attribute of an enumeration that never becomes a member. The host keeps a
// private name out of the members only when the class name has no leading underscore,
// so a mangled constant of _EFoo (_EFoo__BAR) needs this wrapper.
[[nodiscard]] nanobind::object _PyEnumNonMember(nanobind::handle value_);

// Creates (or finds, when created before) the enumeration class and sets it on m_.
// Throws nanobind::python_error when the host refuses the class (duplicate values
// with unique, a bad base).
nanobind::object _MakePyEnum(nanobind::handle m_, const _PyEnumSpec& spec_);

// The registry of Python classes bound to C++ enumerations. It lives in the core
// library, so every module and test sees one binding per type, whatever the loader
// does with template statics. The first binding stays; any thread may ask.
void _RegisterPyEnumClass(const std::type_info& type_, nanobind::handle cls_);
[[nodiscard]] PyObject* _FindPyEnumClass(const std::type_info& type_) noexcept;

// The Python class of the C++ enumeration E, once _BindPyEnum<E> has run; null before.
template <class E>
struct _PyEnumClass {
    [[nodiscard]] static PyObject* Get() noexcept {
        PyObject* cls = cached.load(std::memory_order_acquire);
        if (cls == nullptr && (cls = _FindPyEnumClass(typeid(E))) != nullptr)
            cached.store(cls, std::memory_order_release);
        return cls;
    }

private:
    static inline std::atomic<PyObject*> cached{nullptr};  // per module: only a cache of the registry
};

// Makes the class and binds it to E, so E crosses to and from Python as its members.
template <class E>
nanobind::object _BindPyEnum(nanobind::handle m_, const _PyEnumSpec& spec_) {
    nanobind::object cls = _MakePyEnum(m_, spec_);
    _RegisterPyEnumClass(typeid(E), cls);
    return cls;
}

// Casts a member (or, with implicit conversion, an integer) of cls_ to its value.
[[nodiscard]] bool _PyEnumToValue(PyObject* cls_, PyObject* src_, bool convert_, long long& value_) noexcept;
// The member of cls_ with the value (a combination, for flags); null with the error cleared on failure.
PyObject* _PyEnumFromValue(PyObject* cls_, long long value_) noexcept;

}  // namespace velmor

// The caster's body uses nanobind's own macro, which expects nanobind's namespace.
namespace nanobind::detail {

template <class E>
struct velmor_py_enum_caster {
    NB_TYPE_CASTER(E, const_name("enum.Enum"))

    bool from_python(handle src, uint8_t flags, cleanup_list*) noexcept {
        long long v = 0;
        const bool convert = (flags & static_cast<uint8_t>(cast_flags::convert)) != 0;
        if (!::velmor::_PyEnumToValue(::velmor::_PyEnumClass<E>::Get(), src.ptr(),
                                      convert, v))
            return false;
        value = static_cast<E>(v);
        return true;
    }

    static handle from_cpp(E src, rv_policy, cleanup_list*) noexcept {
        return ::velmor::_PyEnumFromValue(::velmor::_PyEnumClass<E>::Get(),
                                          static_cast<long long>(src));
    }
};

}  // namespace nanobind::detail

// Declares, at global scope, that the C++ enumeration E crosses as its Python
// class. Include it in every binding file that casts E.
#define VELMOR_PY_ENUM_CASTER(E) \
    template <>                  \
    struct nanobind::detail::type_caster<E> : nanobind::detail::velmor_py_enum_caster<E> {};
