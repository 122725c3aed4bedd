#pragma once
// The declared fields of a runnable's Python instance, named once: the class declares
// them in this order and the accessors read and write them at their place (by name for
// a class that gives a field's name another meaning). A field is read once per query,
// so a concurrent clean-up gives either the old value or None.
#include <nanobind/nanobind.h>

#include "velmorrte/support/pykit/slots.hpp"

namespace velmor {

#define VELMOR_RBL_FIELDS_(X) X(a) X(s) X(xq) X(iq) X(md) X(ag) X(t) X(utc) X(rn) X(tp) X(xp) X(xtors) X(xc) X(cbr) X(ft)
#define VELMOR_RBL_FIELD_ENUM_(n) n,
enum class _ERblField : unsigned char { VELMOR_RBL_FIELDS_(VELMOR_RBL_FIELD_ENUM_) };
#undef VELMOR_RBL_FIELD_ENUM_

// The order in which construction and clean-up empty them.
inline constexpr _ERblField kRblFieldsInOrder[] = {
    _ERblField::a,  _ERblField::s,  _ERblField::t,  _ERblField::ag,  _ERblField::iq,
    _ERblField::md, _ERblField::rn, _ERblField::ft, _ERblField::tp,  _ERblField::xc,
    _ERblField::xp, _ERblField::xq, _ERblField::cbr, _ERblField::utc, _ERblField::xtors};

// The declared name ("__xq") and the instance's attribute ("_AbsRunnable__xq").
[[nodiscard]] const char* _RblFieldSlot(_ERblField field_) noexcept;
[[nodiscard]] const char* _RblFieldAttr(_ERblField field_) noexcept;

// The fields' instance attributes, in the order of _ERblField: read in line, a message
// reads a dozen.
extern const _PySlotName _rblFieldAttrs[];

// The field's value; None while unset.
[[nodiscard]] inline nanobind::object _GetField(nanobind::handle self_, _ERblField field_) {
    return _rblFieldAttrs[static_cast<int>(field_)].GetOrNone(self_);
}
void _SetField(nanobind::handle self_, _ERblField field_, nanobind::handle value_);
// Whether the field holds value_ itself: a reader keeping what it read before asks
// whether it still stands.
[[nodiscard, gnu::always_inline]] inline bool _FieldHolds(nanobind::handle self_, _ERblField field_, nanobind::handle value_) {
    return _rblFieldAttrs[static_cast<int>(field_)].Holds(self_, value_);
}

// Publishes rbl_ as the dispatcher service's runnable, once per process, and beside it the
// C++ runnable it carries.
void _PublishDispatcherRunnable(nanobind::handle rbl_);
class _AbsRunnable;
// The C++ runnable published with face_ when face_ is the dispatcher runnable published
// last (the face a caller holding it keeps carrying it); null for any other object, and
// on free-threaded builds, where the caller reads the face's carrier. Attached.
[[nodiscard]] _AbsRunnable* _PublishedDispatcherOf(nanobind::handle face_) noexcept;

}  // namespace velmor
