#pragma once
// A capsule that owns one C++ record, for a Python reference that C++ alone reads: the
// record is the capsule's context as well as its pointer, so a read takes the context
// without the name's text compare that reading the pointer makes, and a capsule of ours
// is told apart by the very name pointer it was made with (a capsule of another maker
// whose name reads the same holds nothing of ours). The record is freed with the capsule.
// Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/support/pykit/carrier_room.hpp"
#include "velmorrte/support/pykit/checked.hpp"

#include <memory>
#include <new>
#include <utility>

namespace velmor {

// A capsule named name_ (a literal: its pointer is the tag) owning record_.
template <class T>
[[nodiscard]] nanobind::object _PyRecordCapsule(std::unique_ptr<T> record_, const char* name_) {
    constexpr PyCapsule_Destructor kFree = [](PyObject* capsule_) { delete static_cast<T*>(PyCapsule_GetContext(capsule_)); };
    nanobind::object capsule = _PyChecked(PyCapsule_New(record_.get(), name_, kFree));
    (void)PyCapsule_SetContext(capsule.ptr(), record_.release());  // cannot fail: valid capsule; it owns the record now
    return capsule;
}

// The same for a record that holds, in its member kHeld, the shared pointer to a carried
// object (a _PyFaced): the record is placed in that object's carrier room while the room
// is free, so that a record made per message allocates nothing. The object is let go only
// after the room is given back, since the room is part of it.
namespace detail {
template <auto kHeld, class T>
void _VacateRoomRecord(T* held_) noexcept {
    const auto owner = std::move(held_->*kHeld);
    held_->~T();
    owner->_PyCarrierRoomLink().Give();
}
}  // namespace detail

template <auto kHeld, class T>
[[nodiscard]] nanobind::object _PyRoomRecordCapsule(T record_, const char* name_) {
    static_assert(sizeof(T) <= _PyCarrierRoom::kSize && alignof(T) <= alignof(void*));
    void* room = record_.*kHeld ? (record_.*kHeld)->_PyCarrierRoomLink().Take() : nullptr;
    if (room == nullptr)
        return _PyRecordCapsule(std::make_unique<T>(std::move(record_)), name_);
    constexpr PyCapsule_Destructor kFree = [](PyObject* capsule_) {
        detail::_VacateRoomRecord<kHeld>(static_cast<T*>(PyCapsule_GetContext(capsule_)));
    };
    T* held = new (room) T(std::move(record_));
    PyObject* capsule = PyCapsule_New(held, name_, kFree);
    if (capsule == nullptr) {
        detail::_VacateRoomRecord<kHeld>(held);
        throw nanobind::python_error();
    }
    (void)PyCapsule_SetContext(capsule, held);  // cannot fail: valid capsule; it owns the record now
    return nanobind::steal(capsule);
}

// The record when h_ is such a capsule named name_; null for anything else.
template <class T>
[[nodiscard]] const T* _PyRecordIn(nanobind::handle h_, const char* name_) noexcept {
    if (!h_.is_valid() || !PyCapsule_CheckExact(h_.ptr()) || PyCapsule_GetName(h_.ptr()) != name_)
        return nullptr;
    return static_cast<const T*>(PyCapsule_GetContext(h_.ptr()));
}

}  // namespace velmor
