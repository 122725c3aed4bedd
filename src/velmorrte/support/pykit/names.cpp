#include "velmorrte/support/pykit/names.hpp"

#include "velmorrte/support/pykit/checked.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace nb = nanobind;

namespace velmor {
namespace {

// Interned names by the address of their literal: a small open table, filled lock-free.
constexpr std::size_t kNameSlots = 128;
struct NameSlot {
    std::atomic<const char*> key{nullptr};
    std::atomic<PyObject*> name{nullptr};
};
NameSlot names[kNameSlots];

// The interned string of text_ in slot_, made now unless another thread made it first.
PyObject* InternInto(std::atomic<PyObject*>& slot_, const char* text_) {
    PyObject* made = PyUnicode_InternFromString(text_);
    if (made == nullptr)
        throw nb::python_error();
    PyObject* expected = nullptr;
    if (!slot_.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) {
        Py_DECREF(made);  // the same interned string, made by another thread first
        return expected;
    }
    return made;  // kept for the process's life
}

}  // namespace

PyObject* _PyInternedText::Make() const { return InternInto(made_, text_); }

nb::handle _PyName(const char* literal_) {
    std::size_t i = (reinterpret_cast<std::uintptr_t>(literal_) >> 3) % kNameSlots;
    for (std::size_t probes = 0; probes < kNameSlots; ++probes, i = (i + 1) % kNameSlots) {
        NameSlot& slot = names[i];
        const char* key = slot.key.load(std::memory_order_acquire);
        if (key == nullptr && slot.key.compare_exchange_strong(key, literal_, std::memory_order_acq_rel))
            key = literal_;
        if (key != literal_)
            continue;
        if (PyObject* name = slot.name.load(std::memory_order_acquire))
            return name;
        return InternInto(slot.name, literal_);
    }
    return nb::str(literal_).release();  // the table is full: a leaked string still answers
}

nb::object _PyCallNamed(nb::handle obj_, const char* literal_) {
    return _PyChecked(PyObject_CallMethodNoArgs(obj_.ptr(), _PyName(literal_).ptr()));
}

namespace {

// Whether instances of meta_ find name_ on meta_ itself before their own entries.
bool MetaHolds(PyTypeObject* meta_, PyObject* name_) {
    PyObject* held = _PyType_LookupRef(meta_, name_);
    Py_XDECREF(held);
    return held != nullptr;
}

nb::object LookedUp(nb::handle obj_, nb::handle name_) {
    PyObject* found = nullptr;
    if (PyObject_GetOptionalAttr(obj_.ptr(), name_.ptr(), &found) < 0)
        throw nb::python_error();
    return nb::steal(found);
}

}  // namespace

nb::object _PyClassAttr(nb::handle cls_, nb::handle name_) {
    if (PyType_CheckExact(cls_.ptr()) && !MetaHolds(&PyType_Type, name_.ptr())) {
        nb::object found = nb::steal(_PyType_LookupRef(reinterpret_cast<PyTypeObject*>(cls_.ptr()), name_.ptr()));
        if (!found.is_valid() || Py_TYPE(found.ptr())->tp_descr_get == nullptr)
            return found;
    }
    return LookedUp(cls_, name_);
}

nb::object _PyModuleAttr(nb::handle module_, nb::handle name_) {
    if (PyModule_CheckExact(module_.ptr()) && !MetaHolds(&PyModule_Type, name_.ptr())) {
        PyObject* found = nullptr;
        const int held = PyDict_GetItemRef(PyModule_GetDict(module_.ptr()), name_.ptr(), &found);
        if (held < 0)
            throw nb::python_error();
        if (held == 1)
            return nb::steal(found);
    }
    return LookedUp(module_, name_);  // a module's __getattr__ may still answer
}

}  // namespace velmor
