#pragma once
// The one way to take the result of a raw C-API call: a failed call (a null object,
// a negative status) becomes nanobind::python_error carrying the host's exception, so
// no unchecked result can reach a dereference.
#include <nanobind/nanobind.h>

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

// isinstance(obj_, cls_); throws nanobind::python_error when the check raises.
[[nodiscard]] inline bool _PyIsInstance(nanobind::handle obj_, nanobind::handle cls_) {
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
