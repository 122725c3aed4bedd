/*
 * Makes exception classes with the host's own factory, run from a callback handed to the type
 * cache.
 */
#include "velmorrte/support/pykit/exceptions.hpp"

#include <nanobind/stl/string.h>

#include "velmorrte/support/pykit/type_cache.hpp"

#include <string>

namespace nb = nanobind;

namespace velmor {

nb::object _MakePyException(nb::handle m_, const _PyExceptionSpec& spec_) {
    return _PyCachedType(m_, spec_.name, [&] {
        // The host refuses a name without a dot, and takes __module__ from the part before the
        // last dot unless ns sets it.
        const std::string qualified = _PyTypeKey(m_, spec_.name);
        nb::dict ns;
        _FillNamespace(ns, spec_.attrs);
        PyObject* cls = PyErr_NewExceptionWithDoc(qualified.c_str(), spec_.doc, spec_.bases.ptr(), ns.ptr());
        if (cls == nullptr)
            throw nb::python_error();
        return nb::steal(cls);
    });
}

}  // namespace velmor
