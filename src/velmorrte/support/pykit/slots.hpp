#pragma once
// Reads and writes of one named instance attribute that, for a class whose attribute
// access is the host's own, go straight to the __slots__ member holding it. The
// member is found once per class version: the host's generic look-up walks the
// class's MRO on every access, and carried objects are reached through their slot
// on nearly every call.
#include <nanobind/nanobind.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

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
    // fails otherwise. Needs an attached thread.
    [[nodiscard]] nanobind::object Get(nanobind::handle obj_) const;
    // As Get, with None for a missing attribute or an unset slot.
    [[nodiscard]] nanobind::object GetOrNone(nanobind::handle obj_) const;
    // Whether getattr(obj_, name) is value_ itself, as Get would find it: for a caller
    // that keeps what it read before, told whether it still stands without a count taken.
    // Throws nanobind::python_error as Get does. Needs an attached thread.
    [[nodiscard]] bool Holds(nanobind::handle obj_, nanobind::handle value_) const;
    // setattr(obj_, name, value_). Throws nanobind::python_error.
    void Set(nanobind::handle obj_, nanobind::handle value_) const;

    [[nodiscard]] const char* text() const noexcept { return name_; }
    // The name as an interned host string, made once. Throws nanobind::python_error.
    [[nodiscard]] PyObject* Interned() const;

protected:
    // known_ holds knownCount_ answers, a power of two of at least two.
    constexpr _PySlotName(const char* name_, std::atomic<std::uint64_t>* known_, std::size_t knownCount_) noexcept
        : name_(name_), known_(known_), knownPairs_(knownCount_ / 2) {}

private:
    // The offset of the member holding the name on instances of type_, or 0 for the
    // generic way: as known, else learnt. Throws nanobind::python_error. Needs an
    // attached thread.
    [[nodiscard]] Py_ssize_t MemberOffset(PyTypeObject* type_) const;
    [[nodiscard]] Py_ssize_t LearnMemberOffset(PyTypeObject* type_) const;

    // Which member holds the name, per class version, as one word (version tag << 32 |
    // member offset; offset 0 for the generic way), in pairs chosen by the tag. Kept by
    // the name itself, shared by all threads: a hit reads one word, with no per-thread
    // table and no lock. Free-threaded builds: every entry is written and read whole, so
    // a reader sees an old answer or a new one, never parts of both; a lost or displaced
    // answer only costs a look-up. The host never gives two classes, nor one class twice,
    // the same tag, and a class changed later has another one, so an answer read under
    // the tag its object's class has now is that class's.
    static constexpr std::size_t kOwnKnown = 4;  // most names are read on a class or two
    const char* name_;
    std::atomic<std::uint64_t>* const known_;
    const std::size_t knownPairs_;
    mutable std::atomic<PyObject*> interned_{nullptr};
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
