#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_slots_py.hpp"

#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/face_py.hpp"

namespace nb = nanobind;

namespace velmor {

nb::handle _RblDeclaredSlot::Name() {
    PyObject* name = name_.load(std::memory_order_acquire);
    if (name != nullptr)
        return name;
    name = PyUnicode_InternFromString(attr_);
    if (name == nullptr)
        throw nb::python_error();
    PyObject* expected = nullptr;
    if (!name_.compare_exchange_strong(expected, name, std::memory_order_acq_rel)) {
        Py_DECREF(name);  // another thread made it first: the interned one is the same object
        return expected;
    }
    return name;
}

PyObject* _RblDeclaredSlot::OwnDescriptor() {
    PyObject* descr = descr_.load(std::memory_order_acquire);
    if (descr != nullptr)
        return descr;
    nb::handle owner;
    try {
        owner = ownerClass_();
    } catch (const nb::python_error&) {
        return nullptr;  // not made yet (its module is loading): the attribute path answers meanwhile
    }
    if (!owner.is_valid() || !PyType_Check(owner.ptr()))
        return nullptr;
    PyObject* found = nullptr;
    if (PyDict_GetItemRef(reinterpret_cast<PyTypeObject*>(owner.ptr())->tp_dict, Name().ptr(), &found) < 0)
        throw nb::python_error();
    if (found == nullptr || !Py_IS_TYPE(found, &PyMemberDescr_Type)) {
        Py_XDECREF(found);
        return nullptr;  // not a declared slot of the owner: every access takes the attribute path
    }
    PyObject* expected = nullptr;
    if (!descr_.compare_exchange_strong(expected, found, std::memory_order_acq_rel)) {
        Py_DECREF(found);
        return expected;
    }
    return found;
}

PyMemberDef* _RblDeclaredSlot::MemberFor(PyObject* obj_) {
    PyObject* descr = OwnDescriptor();
    if (descr == nullptr)
        return nullptr;
    PyMemberDef* member = reinterpret_cast<PyMemberDescrObject*>(descr)->d_member;
    PyTypeObject* type = Py_TYPE(obj_);
    const unsigned int seen = __atomic_load_n(&type->tp_version_tag, __ATOMIC_ACQUIRE);
    if (seen != 0)
        for (const std::atomic<unsigned int>& tag : tags_)
            if (tag.load(std::memory_order_relaxed) == seen)
                return member;
    // The tag before the look-up: a change of the class in between gives it a new tag,
    // so the answer kept below can only be the one for the class as it was looked up.
    const unsigned int tag = _PyClassVersionTag(type);
    // A class with an attribute hook of its own (__getattribute__, __getattr__, __setattr__)
    // answers through it.
    if (type->tp_getattro != PyObject_GenericGetAttr || type->tp_setattro != PyObject_GenericSetAttr)
        return nullptr;
    const nb::object found = nb::steal(_PyType_LookupRef(type, Name().ptr()));
    if (!found.is(descr) || !PyObject_TypeCheck(obj_, reinterpret_cast<PyDescrObject*>(descr)->d_type))
        return nullptr;
    if (tag != 0)
        tags_[nextTag_.fetch_add(1, std::memory_order_relaxed) % kTags].store(tag, std::memory_order_relaxed);
    return member;
}

nb::object _RblDeclaredSlot::Get(nb::handle obj_) {
    if (PyMemberDef* member = MemberFor(obj_.ptr())) {
        if (PyObject* value = PyMember_GetOne(reinterpret_cast<const char*>(obj_.ptr()), member))
            return nb::steal(value);
        if (!PyErr_ExceptionMatches(PyExc_AttributeError))
            throw nb::python_error();
        PyErr_Clear();  // unset: read as None, as the attribute path below reads it
        return nb::none();
    }
    PyObject* found = nullptr;
    if (PyObject_GetOptionalAttr(obj_.ptr(), Name().ptr(), &found) < 0)
        throw nb::python_error();
    return found != nullptr ? nb::steal(found) : nb::none();
}

void _RblDeclaredSlot::Set(nb::handle obj_, nb::handle value_) {
    if (PyMemberDef* member = MemberFor(obj_.ptr())) {
        (void)_PyCheckedStatus(PyMember_SetOne(reinterpret_cast<char*>(obj_.ptr()), member, value_.ptr()));
        return;
    }
    nb::setattr(obj_, Name(), value_);
}

}  // namespace velmor
