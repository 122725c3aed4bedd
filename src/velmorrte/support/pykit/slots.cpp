#include "velmorrte/support/pykit/slots.hpp"

#include "velmorrte/support/pykit/face_py.hpp"

#include <structmember.h>

#include <cstdint>

namespace nb = nanobind;

namespace velmor {
namespace {

PyMemberDef* FindMember(PyTypeObject* type_, PyObject* name_) noexcept {
    if (type_->tp_getattro != PyObject_GenericGetAttr || type_->tp_setattro != PyObject_GenericSetAttr)
        return nullptr;
    PyObject* found = _PyType_LookupRef(type_, name_);
    PyMemberDef* member = nullptr;
    if (found != nullptr && Py_IS_TYPE(found, &PyMemberDescr_Type)) {
        auto* descr = reinterpret_cast<PyMemberDescrObject*>(found);
        PyMemberDef* candidate = descr->d_member;
        // A member borrowed from an unrelated class names an offset in another layout:
        // the generic way refuses it as the host does.
        if (candidate->type == Py_T_OBJECT_EX && (candidate->flags & Py_READONLY) == 0 &&
            PyType_IsSubtype(type_, descr->d_common.d_type) != 0)
            member = candidate;  // owned by a class in the MRO, which lives as long as type_
    }
    Py_XDECREF(found);
    return member;
}

// A writable object member at offset_: what FindMember found, rebuilt from its offset.
PyMemberDef ObjectMemberAt(const char* name_, Py_ssize_t offset_) noexcept {
    return PyMemberDef{name_, Py_T_OBJECT_EX, offset_, 0, nullptr};
}

}  // namespace

// The hit alone, in line in each read and write: a miss is the exception.
inline Py_ssize_t _PySlotName::MemberOffset(PyTypeObject* type_) const {
    const Py_ssize_t known = KnownOffset(type_);
    return known >= 0 ? known : LearnMemberOffset(type_);
}

Py_ssize_t _PySlotName::LearnMemberOffset(PyTypeObject* type_) const {
    // The tag taken before the look-up: a change meanwhile gives the class a new one.
    const unsigned int assigned = _PyClassVersionTag(type_);
    const PyMemberDef* member = FindMember(type_, Interned());
    const Py_ssize_t offset = member != nullptr ? member->offset : 0;
    if (offset >= 0 && static_cast<std::uint64_t>(offset) <= _PyClassAnswers::kAnswerBits)
        offsets_.Keep(assigned, static_cast<std::uint32_t>(offset));
    return offset;
}

Py_ssize_t _PySlotName::OffsetOn(PyTypeObject* type_) const { return MemberOffset(type_); }

nb::object _PySlotName::GetAnyWay(nb::handle obj_) const {
    if (const Py_ssize_t offset = MemberOffset(Py_TYPE(obj_.ptr()))) {
#ifdef Py_GIL_DISABLED
        PyMemberDef member = ObjectMemberAt(name_.text(), offset);
        PyObject* value = PyMember_GetOne(reinterpret_cast<const char*>(obj_.ptr()), &member);
        if (value == nullptr) {
            if (!PyErr_ExceptionMatches(PyExc_AttributeError))
                throw nb::python_error();
            PyErr_Clear();  // an unset slot
        }
        return nb::steal(value);
#else
        return nb::borrow(*MemberWord(obj_, offset));
#endif
    }
    PyObject* found = nullptr;
    if (PyObject_GetOptionalAttr(obj_.ptr(), Interned(), &found) < 0)
        throw nb::python_error();
    return nb::steal(found);
}

bool _PySlotName::HoldsNoneAnyWay(nb::handle obj_) const {
    const nb::object found = GetAnyWay(obj_);
    return !found.is_valid() || found.is_none();
}

void _PySlotName::SetAnyWay(nb::handle obj_, nb::handle value_) const {
    const int done = [&] {
        if (const Py_ssize_t offset = MemberOffset(Py_TYPE(obj_.ptr()))) {
#ifndef Py_GIL_DISABLED
            if (value_.is_valid()) {
                StoreInMember(MemberWord(obj_, offset), value_);
                return 0;
            }
#endif
            PyMemberDef member = ObjectMemberAt(name_.text(), offset);
            return PyMember_SetOne(reinterpret_cast<char*>(obj_.ptr()), &member, value_.ptr());
        }
        return PyObject_SetAttr(obj_.ptr(), Interned(), value_.ptr());
    }();
    if (done < 0)
        throw nb::python_error();
}

}  // namespace velmor
