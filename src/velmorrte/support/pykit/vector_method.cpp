#include "velmorrte/support/pykit/vector_method.hpp"

#include "velmorrte/support/pykit/checked.hpp"

#include <array>
#include <new>
#include <stdexcept>
#include <utility>

namespace nb = nanobind;

namespace velmor {
namespace {

// nanobind's own exceptions by kind, in the order of its enumeration.
PyObject* BuiltinKindOf(nb::exception_type type_) noexcept {
    using K = nb::exception_type;
    const std::array<std::pair<K, PyObject*>, 9> kinds = {{
        {K::runtime_error, PyExc_RuntimeError},
        {K::stop_iteration, PyExc_StopIteration},
        {K::index_error, PyExc_IndexError},
        {K::key_error, PyExc_KeyError},
        {K::value_error, PyExc_ValueError},
        {K::type_error, PyExc_TypeError},
        {K::buffer_error, PyExc_BufferError},
        {K::import_error, PyExc_ImportError},
        {K::attribute_error, PyExc_AttributeError},
    }};
    for (const auto& [kind, exc] : kinds)
        if (kind == type_)
            return exc;
    return PyExc_RuntimeError;
}

}  // namespace

void _PyRaiseCaught() noexcept {
    try {
        throw;
    } catch (nb::python_error& e_) {
        e_.restore();
    } catch (const nb::builtin_exception& e_) {
        PyErr_SetString(BuiltinKindOf(e_.type()), e_.what());
    } catch (const std::bad_alloc& e_) {
        PyErr_SetString(PyExc_MemoryError, e_.what());
    } catch (const std::out_of_range& e_) {
        PyErr_SetString(PyExc_IndexError, e_.what());
    } catch (const std::overflow_error& e_) {
        PyErr_SetString(PyExc_OverflowError, e_.what());
    } catch (const std::domain_error& e_) {
        PyErr_SetString(PyExc_ValueError, e_.what());
    } catch (const std::invalid_argument& e_) {
        PyErr_SetString(PyExc_ValueError, e_.what());
    } catch (const std::length_error& e_) {
        PyErr_SetString(PyExc_ValueError, e_.what());
    } catch (const std::range_error& e_) {
        PyErr_SetString(PyExc_ValueError, e_.what());
    } catch (const std::exception& e_) {
        PyErr_SetString(PyExc_RuntimeError, e_.what());
    } catch (...) {
        PyErr_SetString(PyExc_SystemError, "an exception of unknown type");
    }
}

nb::object _PyVectorMethod(nb::handle cls_, PyMethodDef& def_) {
    return _PyChecked(PyDescr_NewMethod(reinterpret_cast<PyTypeObject*>(cls_.ptr()), &def_));
}

}  // namespace velmor
