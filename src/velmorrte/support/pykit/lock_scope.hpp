#pragma once
// A Python lock (threading.Lock, RLock, a logging handler) taken from C++ for one scope:
// the release runs on every exit, a C++ exception's included. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/support/pykit/checked.hpp"

namespace velmor {

class _PyLockScope {
public:
    // Calls lock_.acquire(); its exception passes to the caller, with nothing held.
    explicit _PyLockScope(nanobind::handle lock_) : lock_(lock_) {
        (void)_PyChecked(PyObject_CallMethod(lock_.ptr(), "acquire", nullptr));
    }
    ~_PyLockScope() {
        // A destructor must not raise: the error of a release goes to the host's
        // unraisable hook, and one pending from the scope's exit is kept around it.
        PyObject* pending = PyErr_GetRaisedException();
        PyObject* released = PyObject_CallMethod(lock_.ptr(), "release", nullptr);
        if (released == nullptr)
            PyErr_WriteUnraisable(lock_.ptr());
        Py_XDECREF(released);
        PyErr_SetRaisedException(pending);
    }
    _PyLockScope(const _PyLockScope&) = delete;
    _PyLockScope& operator=(const _PyLockScope&) = delete;

private:
    nanobind::handle lock_;
};

}  // namespace velmor
