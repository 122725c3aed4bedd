#pragma once
// The one way to take the result of a raw C-API call: a failed call (a null object,
// a negative status) becomes nanobind::python_error carrying the host's exception, so
// no unchecked result can reach a dereference.
#include <nanobind/nanobind.h>

#include <optional>
#include <string>
#include <string_view>

namespace velmor {

// The new reference a call returned, owned; throws nanobind::python_error when it is null.
[[nodiscard]] inline nanobind::object _PyChecked(PyObject* result_) {
    if (result_ == nullptr)
        throw nanobind::python_error();
    return nanobind::steal(result_);
}

// A status result (PyObject_IsInstance, PyDict_DelItem, ...), passed on unless it is
// negative; throws nanobind::python_error then.
inline int _PyCheckedStatus(int status_) {
    if (status_ < 0)
        throw nanobind::python_error();
    return status_;
}

// Throws nanobind::python_error when the host has an error pending: for calls that say
// they failed only through the error indicator.
inline void _PyThrowIfErrorSet() {
    if (PyErr_Occurred() != nullptr)
        throw nanobind::python_error();
}

// Raises value_ (an exception instance, or the argument of type_) as type_: sets the
// host's error and throws nanobind::python_error carrying it.
[[noreturn]] inline void _PyRaise(nanobind::handle type_, nanobind::handle value_) {
    PyErr_SetObject(type_.ptr(), value_.ptr());
    throw nanobind::python_error();
}

// Raises an exception instance as its own type.
[[noreturn]] inline void _PyRaise(nanobind::handle xcp_) {
    _PyRaise(nanobind::handle(reinterpret_cast<PyObject*>(Py_TYPE(xcp_.ptr()))), xcp_);
}

// Raises type_ with a message; throws nanobind::python_error.
[[noreturn]] inline void _PyRaise(PyObject* type_, const char* message_) {
    PyErr_SetString(type_, message_);
    throw nanobind::python_error();
}

// The integer of obj_ (its __index__ honoured); throws nanobind::python_error when it has
// none or it does not fit.
[[nodiscard]] inline long long _PyLongAsLongLong(nanobind::handle obj_) {
    const long long value = PyLong_AsLongLong(obj_.ptr());
    if (value == -1)
        _PyThrowIfErrorSet();
    return value;
}

// The same, but a value out of range sets overflow_ (1 above, -1 below, else 0) and
// answers -1 instead of failing.
[[nodiscard]] inline long long _PyLongAsLongLongAndOverflow(nanobind::handle obj_, int& overflow_) {
    const long long value = PyLong_AsLongLongAndOverflow(obj_.ptr(), &overflow_);
    if (value == -1)
        _PyThrowIfErrorSet();
    return value;
}

// The value of an integer of exactly the host's int type within 64 bits; none for any
// other object or value. A small integer's value is read in place.
[[nodiscard]] inline std::optional<long long> _PyExactLongValue(nanobind::handle obj_) noexcept {
    if (!PyLong_CheckExact(obj_.ptr()))
        return std::nullopt;
    const auto* num = reinterpret_cast<PyLongObject*>(obj_.ptr());
    if (PyUnstable_Long_IsCompact(num))
        return static_cast<long long>(PyUnstable_Long_CompactValue(num));
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(obj_.ptr(), &overflow);
    return overflow == 0 ? std::optional<long long>(value) : std::nullopt;
}

// The low 64 bits of an integer; throws nanobind::python_error when obj_ has none.
[[nodiscard]] inline unsigned long long _PyLongAsUnsignedLongLongMask(nanobind::handle obj_) {
    const unsigned long long value = PyLong_AsUnsignedLongLongMask(obj_.ptr());
    if (value == static_cast<unsigned long long>(-1))
        _PyThrowIfErrorSet();
    return value;
}

// float(obj_) as the host computes it; throws nanobind::python_error when that raises.
[[nodiscard]] inline double _PyFloatAsDouble(nanobind::handle obj_) {
    const double value = PyFloat_AsDouble(obj_.ptr());
    if (value == -1.0)
        _PyThrowIfErrorSet();
    return value;
}

// The UTF-8 bytes of a str, valid while it lives; throws nanobind::python_error for what
// has none (no str, a lone surrogate).
[[nodiscard]] inline std::string_view _PyUtf8(nanobind::handle str_) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(str_.ptr(), &size);
    if (data == nullptr)
        throw nanobind::python_error();
    return {data, static_cast<std::size_t>(size)};
}

// isinstance(obj_, cls_); throws nanobind::python_error when the check raises.
[[nodiscard]] inline bool _PyIsInstance(nanobind::handle obj_, nanobind::handle cls_) {
    // A class of the plain metaclass is asked as the host asks it, first by the type.
    if (PyType_CheckExact(cls_.ptr()) && PyObject_TypeCheck(obj_.ptr(), reinterpret_cast<PyTypeObject*>(cls_.ptr())))
        return true;
    return _PyCheckedStatus(PyObject_IsInstance(obj_.ptr(), cls_.ptr())) == 1;
}

// lhs_ == rhs_ as the host compares; throws nanobind::python_error when that raises.
[[nodiscard]] inline bool _PyEquals(nanobind::handle lhs_, nanobind::handle rhs_) {
    return _PyCheckedStatus(PyObject_RichCompareBool(lhs_.ptr(), rhs_.ptr(), Py_EQ)) == 1;
}

// getattr(obj_, name_, def_) as the host does it: def_ only when obj_ has no such
// attribute (AttributeError); any other error, a keyboard interrupt included, throws
// nanobind::python_error.
[[nodiscard]] inline nanobind::object _PyGetAttrOr(nanobind::handle obj_, const char* name_, nanobind::handle def_) {
    PyObject* value = nullptr;
    (void)_PyCheckedStatus(PyObject_GetOptionalAttrString(obj_.ptr(), name_, &value));
    return value != nullptr ? nanobind::steal(value) : nanobind::borrow(def_);
}

// Counts one level of the host's recursion limit for its scope: C++ that calls back
// into Python on objects the user gives (a hook, an enclosed object) nests on the C
// stack, where the host's own limit of Python frames would not stop it. Throws
// nanobind::python_error (the host's RecursionError) when the limit is reached.
class _PyRecursionScope {
public:
    explicit _PyRecursionScope(const char* where_) {
        if (Py_EnterRecursiveCall(where_) != 0)
            throw nanobind::python_error();
    }
    ~_PyRecursionScope() { Py_LeaveRecursiveCall(); }
    _PyRecursionScope(const _PyRecursionScope&) = delete;
    _PyRecursionScope& operator=(const _PyRecursionScope&) = delete;
};

}  // namespace velmor
