#pragma once
// One hook name with the answer each class version gives for it, for a C++ caller that
// asks at every message whether a class takes the hook's C++ body: the general question
// hashes the class and compares the name's text on every call.
#include <nanobind/nanobind.h>

#include "velmorrte/support/pykit/class_answers.hpp"
#include "velmorrte/support/pykit/names.hpp"
#include "velmorrte/support/pykit/face_py.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace velmor {

// A static object per hook name (a string literal), made at compile time. Any attached
// thread.
class _PyHookName {
public:
    explicit constexpr _PyHookName(const char* name_) noexcept : name_(name_), takes_(known_, kKnown) {}
    _PyHookName(const _PyHookName&) = delete;
    _PyHookName& operator=(const _PyHookName&) = delete;

    // As _PyTakesHookBody(obj_, name): the class's part answered once per class version,
    // the instance's own attribute asked at each call where it may shadow the body. Inline:
    // a class answered before answers from its tag and a word kept here alone.
    [[nodiscard]] bool TakesBody(nanobind::handle obj_) const {
        const _EPyHookTake take = ClassTake(Py_TYPE(obj_.ptr()));
        return take == _EPyHookTake::eBody || (take == _EPyHookTake::eUnlessInstanceHolds && !InstanceHolds(obj_));
    }
    // As _PyClassTakesHookBody(cls_, name); false when cls_ is no class.
    [[nodiscard]] bool ClassTakesBody(nanobind::handle cls_) const {
        return PyType_Check(cls_.ptr()) && ClassTake(reinterpret_cast<PyTypeObject*>(cls_.ptr())) != _EPyHookTake::eOther;
    }

    [[nodiscard]] const char* text() const noexcept { return name_.text(); }

private:
    // How type_ answers the name for its instances: as known for its version, else learnt.
    [[nodiscard]] _EPyHookTake ClassTake(PyTypeObject* type_) const {
        if (const std::int64_t kept = takes_.Kept(type_); kept >= 0)
            return static_cast<_EPyHookTake>(kept);
        return LearnClassTake(type_);
    }
    [[nodiscard]] _EPyHookTake LearnClassTake(PyTypeObject* type_) const;
    // Whether obj_'s own dictionary holds the name. Throws nanobind::python_error.
    [[nodiscard]] bool InstanceHolds(nanobind::handle obj_) const;

    static constexpr std::size_t kKnown = 4;  // most hooks are asked of a class or two
    const _PyInternedText name_;
    const _PyClassAnswers takes_;
    mutable std::atomic<std::uint64_t> known_[kKnown] = {};
};

}  // namespace velmor
