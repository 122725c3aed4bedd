#include "velmorrte/support/pykit/slots.hpp"

#include "velmorrte/support/pykit/face_py.hpp"

#include <structmember.h>

#include <cstdint>

namespace nb = nanobind;

namespace velmor {
namespace {

// Which member of a class holds a name, as known for one version of the class. A
// null member: the class takes the generic way (its own attribute access, a
// descriptor of another kind, no such attribute).
struct _SlotAnswer {
    PyTypeObject* type = nullptr;
    const _PySlotName* name = nullptr;
    unsigned int versionTag = 0;
    PyMemberDef* member = nullptr;
};

// Per thread, so that a hit takes no lock and no atomic write; a class keeps its
// tag until its attributes change, and the host never reuses a tag.
// A delivery alone reads some forty (class, name) pairs: a small table lets two of them
// share a place and evict each other on every message.
constexpr std::size_t kAnswerSlots = 512;
thread_local _SlotAnswer slotAnswers[kAnswerSlots];

_SlotAnswer& AnswerSlot(PyTypeObject* type_, const _PySlotName& name_) noexcept {
    const auto key = (reinterpret_cast<std::uintptr_t>(type_) >> 4) * 0x9E3779B97F4A7C15ULL ^ (reinterpret_cast<std::uintptr_t>(&name_) >> 3);
    return slotAnswers[(key ^ (key >> 29)) % kAnswerSlots];
}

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

// The slot member holding the name on objects of type_, or null for the generic way.
PyMemberDef* MemberOf(PyTypeObject* type_, const _PySlotName& name_, PyObject* interned_) noexcept {
    _SlotAnswer& known = AnswerSlot(type_, name_);
    const unsigned int tag = __atomic_load_n(&type_->tp_version_tag, __ATOMIC_ACQUIRE);
    if (tag != 0 && known.type == type_ && known.name == &name_ && known.versionTag == tag)
        return known.member;
    // The tag taken before the look-up: a change meanwhile gives the class a new one.
    const unsigned int assigned = _PyClassVersionTag(type_);
    PyMemberDef* member = FindMember(type_, interned_);
    if (assigned != 0)
        known = _SlotAnswer{type_, &name_, assigned, member};
    return member;
}

}  // namespace

PyObject* _PySlotName::Interned() const {
    if (PyObject* made = interned_.load(std::memory_order_acquire))
        return made;
    PyObject* made = PyUnicode_InternFromString(name_);
    if (made == nullptr)
        throw nb::python_error();
    PyObject* expected = nullptr;
    if (!interned_.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) {
        Py_DECREF(made);
        return expected;
    }
    return made;  // kept for the process's life
}

nb::object _PySlotName::Get(nb::handle obj_) const {
    PyObject* name = Interned();
    if (PyMemberDef* member = MemberOf(Py_TYPE(obj_.ptr()), *this, name)) {
#ifdef Py_GIL_DISABLED
        PyObject* value = PyMember_GetOne(reinterpret_cast<const char*>(obj_.ptr()), member);
        if (value == nullptr) {
            if (!PyErr_ExceptionMatches(PyExc_AttributeError))
                throw nb::python_error();
            PyErr_Clear();  // an unset slot
        }
        return nb::steal(value);
#else
        return nb::borrow(*reinterpret_cast<PyObject**>(reinterpret_cast<char*>(obj_.ptr()) + member->offset));
#endif
    }
    PyObject* found = nullptr;
    if (PyObject_GetOptionalAttr(obj_.ptr(), name, &found) < 0)
        throw nb::python_error();
    return nb::steal(found);
}

nb::object _PySlotName::GetOrNone(nb::handle obj_) const {
    nb::object found = Get(obj_);
    return found.is_valid() ? found : nb::none();
}

void _PySlotName::Set(nb::handle obj_, nb::handle value_) const {
    PyObject* name = Interned();
    const int done = [&] {
        if (PyMemberDef* member = MemberOf(Py_TYPE(obj_.ptr()), *this, name))
            return PyMember_SetOne(reinterpret_cast<char*>(obj_.ptr()), member, value_.ptr());
        return PyObject_SetAttr(obj_.ptr(), name, value_.ptr());
    }();
    if (done < 0)
        throw nb::python_error();
}

}  // namespace velmor
