#pragma once
// Reads and writes of one named instance attribute that, for a class whose attribute
// access is the host's own, go straight to the __slots__ member holding it. The
// member is found once per class version: the host's generic look-up walks the
// class's MRO on every access, and carried objects are reached through their slot
// on nearly every call.
#include <nanobind/nanobind.h>

#include <atomic>

namespace velmor {

class _PySlotName {
public:
    explicit constexpr _PySlotName(const char* name_) noexcept : name_(name_) {}
    _PySlotName(const _PySlotName&) = delete;
    _PySlotName& operator=(const _PySlotName&) = delete;

    // getattr(obj_, name) as a new reference, or a null object when the attribute is
    // missing or its slot is unset. Throws nanobind::python_error when the look-up
    // fails otherwise. Needs an attached thread.
    [[nodiscard]] nanobind::object Get(nanobind::handle obj_) const;
    // As Get, with None for a missing attribute or an unset slot.
    [[nodiscard]] nanobind::object GetOrNone(nanobind::handle obj_) const;
    // setattr(obj_, name, value_). Throws nanobind::python_error.
    void Set(nanobind::handle obj_, nanobind::handle value_) const;

    [[nodiscard]] const char* text() const noexcept { return name_; }
    // The name as an interned host string, made once. Throws nanobind::python_error.
    [[nodiscard]] PyObject* Interned() const;

private:
    const char* name_;
    mutable std::atomic<PyObject*> interned_{nullptr};
};

}  // namespace velmor
