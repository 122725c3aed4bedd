#pragma once
// Reads and writes of one named instance attribute that, for a class whose attribute
// access is the host's own, go straight to the __slots__ member holding it. The
// member is found once per class version: the host's generic look-up walks the
// class's MRO on every access, and carried objects are reached through their slot
// on nearly every call.
#include <nanobind/nanobind.h>

#include "velmorrte/support/pykit/class_answers.hpp"
#include "velmorrte/support/pykit/names.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace velmor {

// One attribute name with what it found per class version; kept for as long as it is
// used (a static object per name, mostly made at compile time). Any attached thread.
class _PySlotName {
public:
    explicit constexpr _PySlotName(const char* name_) noexcept : _PySlotName(name_, ownKnown_, kOwnKnown) {}
    _PySlotName(const _PySlotName&) = delete;
    _PySlotName& operator=(const _PySlotName&) = delete;

    // getattr(obj_, name) as a new reference, or a null object when the attribute is
    // missing or its slot is unset. Throws nanobind::python_error when the look-up
    // fails otherwise. Needs an attached thread. In line (the compiler is told), the ways
    // other than the known member's out of it: a send reads a few, a delivery more.
    [[nodiscard, gnu::always_inline]] nanobind::object Get(nanobind::handle obj_) const {
#ifndef Py_GIL_DISABLED
        // A member known for the class version, read in line: a message reads dozens.
        if (const Py_ssize_t offset = KnownOffset(Py_TYPE(obj_.ptr())); offset > 0)
            return nanobind::borrow(*MemberWord(obj_, offset));
#endif
        return GetAnyWay(obj_);
    }
    // As Get, with None for a missing attribute or an unset slot.
    [[nodiscard]] nanobind::object GetOrNone(nanobind::handle obj_) const {
        nanobind::object found = Get(obj_);
        if (found.is_valid())
            return found;  // moved: the conditional's form would copy it, a count taken and dropped per read
        return nanobind::none();
    }
    // Whether getattr(obj_, name) is value_ itself, as Get would find it: for a caller
    // that keeps what it read before, told whether it still stands without a count taken.
    // Throws nanobind::python_error as Get does. Needs an attached thread.
    // In line (the compiler is told): a delivery asks a dozen times.
    [[nodiscard, gnu::always_inline]] bool Holds(nanobind::handle obj_, nanobind::handle value_) const {
        // The member's word alone is compared, never followed: on a free-threaded build a
        // writer may replace it meanwhile, and either word is an answer the read could give.
        if (const Py_ssize_t offset = KnownOffset(Py_TYPE(obj_.ptr())); offset > 0)
            return MemberHolds(obj_, offset, value_);
        return GetAnyWay(obj_).ptr() == value_.ptr();
    }
    // Holds' answer where the caller kept the member's offset (not 0) as OffsetOn answered it
    // for the class version obj_'s class has now: no answer of the name is read.
    [[nodiscard]] static bool MemberHolds(nanobind::handle obj_, Py_ssize_t offset_,
                                                              nanobind::handle value_) noexcept {
        return __atomic_load_n(MemberWord(obj_, offset_), __ATOMIC_RELAXED) == value_.ptr();
    }
    // Whether GetOrNone(obj_) would answer None, told on the member's way by its word alone,
    // without a count taken. Throws nanobind::python_error as Get does. In line as Get is.
    [[nodiscard]] bool HoldsNone(nanobind::handle obj_) const {
        if (const Py_ssize_t offset = KnownOffset(Py_TYPE(obj_.ptr())); offset > 0) {
            PyObject* const word = __atomic_load_n(MemberWord(obj_, offset), __ATOMIC_RELAXED);
            return word == nullptr || word == Py_None;
        }
        return HoldsNoneAnyWay(obj_);
    }
    // The value in the member known for obj_'s class version, borrowed (null when unset);
    // nothing while the member is unknown or the name takes the generic way. Calls no Python
    // and takes no count, so only for an object no other thread reaches: one being finalized.
    [[nodiscard]] std::optional<PyObject*> PeekUnshared(nanobind::handle obj_) const noexcept {
        if (const Py_ssize_t offset = KnownOffset(Py_TYPE(obj_.ptr())); offset > 0)
            return *MemberWord(obj_, offset);
        return std::nullopt;
    }
    // setattr(obj_, name, value_). Throws nanobind::python_error.
    void Set(nanobind::handle obj_, nanobind::handle value_) const {
#ifndef Py_GIL_DISABLED
        // A member known for the class version, written in line: a delivery sets a few.
        if (const Py_ssize_t offset = KnownOffset(Py_TYPE(obj_.ptr())); offset > 0 && value_.is_valid()) {
            StoreInMember(MemberWord(obj_, offset), value_);
            return;
        }
#endif
        SetAnyWay(obj_, value_);
    }

    // The offset of the member holding the name on instances of type_, 0 for the generic
    // way: for a caller that judges type_ once per version and then reaches the member's
    // word on an instance it alone holds. Throws nanobind::python_error. Attached.
    [[nodiscard]] Py_ssize_t OffsetOn(PyTypeObject* type_) const;

    [[nodiscard]] const char* text() const noexcept { return name_.text(); }
    // The name as an interned host string, made once. Throws nanobind::python_error.
    [[nodiscard]] PyObject* Interned() const { return name_.Get(); }

protected:
    // known_ holds knownCount_ answers, a power of two of at least two.
    constexpr _PySlotName(const char* name_, std::atomic<std::uint64_t>* known_, std::size_t knownCount_) noexcept
        : name_(name_), offsets_(known_, knownCount_) {}

private:
    // The offset of the member holding the name on instances of type_ as known for the
    // class's version: 0 for the generic way, -1 while unknown. Any thread. In line in
    // every read (the compiler is told).
    [[nodiscard, gnu::always_inline]] Py_ssize_t KnownOffset(PyTypeObject* type_) const noexcept {
        return static_cast<Py_ssize_t>(offsets_.Kept(type_));
    }
    [[nodiscard]] static PyObject** MemberWord(nanobind::handle obj_, Py_ssize_t offset_) noexcept {
        return reinterpret_cast<PyObject**>(reinterpret_cast<char*>(obj_.ptr()) + offset_);
    }
    // Get's way for a member unknown yet, the generic way and a free-threaded build's read.
    [[nodiscard]] nanobind::object GetAnyWay(nanobind::handle obj_) const;
    // HoldsNone's for the same.
    [[nodiscard]] bool HoldsNoneAnyWay(nanobind::handle obj_) const;
    // Set's way for the same.
    void SetAnyWay(nanobind::handle obj_, nanobind::handle value_) const;
    // The host's own store of value_ into a set member: the member was found writable, of
    // this very layout, when its offset was learnt.
    static void StoreInMember(PyObject** slot_, nanobind::handle value_) noexcept {
        PyObject* const old = *slot_;
        *slot_ = Py_NewRef(value_.ptr());
        Py_XDECREF(old);  // last: its release may run host code, which then finds the new value
    }
    // The offset of the member holding the name on instances of type_, or 0 for the
    // generic way: as known, else learnt. Throws nanobind::python_error. Needs an
    // attached thread.
    [[nodiscard]] Py_ssize_t MemberOffset(PyTypeObject* type_) const;
    [[nodiscard]] Py_ssize_t LearnMemberOffset(PyTypeObject* type_) const;

    static constexpr std::size_t kOwnKnown = 4;  // most names are read on a class or two
    const _PyInternedText name_;
    // Which member holds the name, per class version (offset 0 for the generic way).
    const _PyClassAnswers offsets_;
    mutable std::atomic<std::uint64_t> ownKnown_[kOwnKnown] = {};
};

// A name read on many classes (a slot every carrier class has): room for N answers.
template <std::size_t N>
class _PyWideSlotName : public _PySlotName {
    static_assert(N >= 2 && (N & (N - 1)) == 0);

public:
    explicit constexpr _PyWideSlotName(const char* name_) noexcept : _PySlotName(name_, wideKnown_, N) {}

private:
    mutable std::atomic<std::uint64_t> wideKnown_[N] = {};
};

}  // namespace velmor
