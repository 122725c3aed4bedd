#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_fields_py.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"

#include <atomic>
#include <iterator>

namespace nb = nanobind;

namespace velmor {
namespace {

#define VELMOR_RBL_FIELD_SLOT_(n) "__" #n,
#define VELMOR_RBL_FIELD_ATTR_(n) "_AbsRunnable__" #n,
constexpr const char* kRblFieldSlots[] = {VELMOR_RBL_FIELDS_(VELMOR_RBL_FIELD_SLOT_)};
constexpr const char* kRblFieldAttrs[] = {VELMOR_RBL_FIELDS_(VELMOR_RBL_FIELD_ATTR_)};
#undef VELMOR_RBL_FIELD_SLOT_
#undef VELMOR_RBL_FIELD_ATTR_

// The attribute names as host strings, made once: every query reads a field.
std::atomic<PyObject*> rblFieldNames[std::size(kRblFieldAttrs)];

nb::handle RblFieldName(_ERblField field_) {
    std::atomic<PyObject*>& slot = rblFieldNames[static_cast<int>(field_)];
    PyObject* name = slot.load(std::memory_order_acquire);
    if (name != nullptr)
        return name;
    name = PyUnicode_InternFromString(kRblFieldAttrs[static_cast<int>(field_)]);
    if (name == nullptr)
        throw nb::python_error();
    PyObject* expected = nullptr;
    if (!slot.compare_exchange_strong(expected, name, std::memory_order_acq_rel)) {
        Py_DECREF(name);  // another thread made it first: the interned one is the same object
        return expected;
    }
    return name;  // kept for the process's life
}

}  // namespace

const char* _RblFieldSlot(_ERblField field_) noexcept { return kRblFieldSlots[static_cast<int>(field_)]; }
const char* _RblFieldAttr(_ERblField field_) noexcept { return kRblFieldAttrs[static_cast<int>(field_)]; }

nb::object _GetField(nb::handle self_, _ERblField field_) {
    PyObject* found = nullptr;
    if (PyObject_GetOptionalAttr(self_.ptr(), RblFieldName(field_).ptr(), &found) < 0)
        throw nb::python_error();
    return found != nullptr ? nb::steal(found) : nb::none();
}

void _SetField(nb::handle self_, _ERblField field_, nb::handle value_) {
    nb::setattr(self_, RblFieldName(field_), value_);
}

}  // namespace velmor
