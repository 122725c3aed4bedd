/*
 * Turns a caught C++ exception into a pending Python error, and wraps static method and property
 * definitions as descriptors of a class. The exception is rethrown to learn its type; nanobind's
 * own kinds are then looked up by enumeration value, standard exceptions by dynamic type, and both
 * lookups fall back to RuntimeError.
 */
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

template <class T>
bool StdIs(const std::exception& e_) noexcept {
    // A derived class matches as well: std::bad_array_new_length passes the test for
    // std::bad_alloc and becomes a MemoryError.
    return dynamic_cast<const T*>(&e_) != nullptr;
}

// The standard exceptions as nanobind's default translation raises them, first match
// wins; any other is a RuntimeError.
struct StdKind {
    bool (*is)(const std::exception&) noexcept;
    // The address of the PyExc_ variable, so that building the table reads no Python object;
    // StdKindOf loads the pointer when an exception is mapped.
    PyObject** kind;
};
const std::array<StdKind, 7> kStdKinds = {{
    {&StdIs<std::bad_alloc>, &PyExc_MemoryError},
    {&StdIs<std::domain_error>, &PyExc_ValueError},
    {&StdIs<std::invalid_argument>, &PyExc_ValueError},
    {&StdIs<std::length_error>, &PyExc_ValueError},
    {&StdIs<std::out_of_range>, &PyExc_IndexError},
    {&StdIs<std::range_error>, &PyExc_ValueError},
    {&StdIs<std::overflow_error>, &PyExc_OverflowError},
}};

// For example, std::out_of_range stops at the fifth row and gives IndexError, while a plain
// std::logic_error matches no row and gives RuntimeError.
PyObject* StdKindOf(const std::exception& e_) noexcept {
    for (const StdKind& k : kStdKinds)
        if (k.is(e_))
            return *k.kind;
    return PyExc_RuntimeError;
}

}  // namespace

void _PyRaiseCaught() noexcept {
    try {
        // Rethrows the exception the caller is handling; with none in flight this ends the process
        // through std::terminate.
        throw;
    } catch (nb::python_error& e_) {
        // Handled before std::exception, its base, which would reduce the Python error to its
        // message text.
        e_.restore();
    } catch (const nb::builtin_exception& e_) {
        PyErr_SetString(BuiltinKindOf(e_.type()), e_.what());
    } catch (const std::exception& e_) {
        PyErr_SetString(StdKindOf(e_), e_.what());
    } catch (...) {
        PyErr_SetString(PyExc_SystemError, "an exception of unknown type");
    }
}

nb::object _PyVectorMethod(nb::handle cls_, PyMethodDef& def_) {
    return _PyChecked(PyDescr_NewMethod(reinterpret_cast<PyTypeObject*>(cls_.ptr()), &def_));
}

nb::object _PyGetter(nb::handle cls_, PyGetSetDef& def_) {
    return _PyChecked(PyDescr_NewGetSet(reinterpret_cast<PyTypeObject*>(cls_.ptr()), &def_));
}

}  // namespace velmor
