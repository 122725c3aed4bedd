#pragma once
// One hook name with the answer each class version gives for it, for a C++ caller that
// asks at every message whether a class takes the hook's C++ body: the general question
// hashes the class and compares the name's text on every call.
#include <nanobind/nanobind.h>

#include "velmorrte/support/pykit/face_py.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace velmor {

// A static object per hook name (a string literal), made at compile time. Any attached
// thread.
class _PyHookName {
public:
    explicit constexpr _PyHookName(const char* name_) noexcept : name_(name_) {}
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

    [[nodiscard]] const char* text() const noexcept { return name_; }

private:
    // How type_ answers the name for its instances: as known for its version, else learnt.
    [[nodiscard]] _EPyHookTake ClassTake(PyTypeObject* type_) const {
        const unsigned int tag = __atomic_load_n(&type_->tp_version_tag, __ATOMIC_ACQUIRE);
        const std::atomic<std::uint64_t>* pair = known_ + 2 * (tag & (kKnown / 2 - 1));
        for (int i = 0; tag != 0 && i < 2; ++i)
            if (const std::uint64_t answer = pair[i].load(std::memory_order_relaxed); answer >> 32 == tag)
                return static_cast<_EPyHookTake>(answer & 0xFFu);
        return LearnClassTake(type_);
    }
    [[nodiscard]] _EPyHookTake LearnClassTake(PyTypeObject* type_) const;
    // Whether obj_'s own dictionary holds the name. Throws nanobind::python_error.
    [[nodiscard]] bool InstanceHolds(nanobind::handle obj_) const;

    // The answers as words (version tag << 32 | answer), in pairs chosen by the tag, as
    // _PySlotName keeps its offsets: each word is written and read whole, so a reader of
    // a free-threaded build sees an old answer or a new one; a lost or displaced answer
    // only costs a look-up. The host never gives two classes, nor one class twice, the
    // same tag, and a class changed later has another one, so an answer read under the
    // tag a class has now is that class's.
    static constexpr std::size_t kKnown = 4;  // most hooks are asked of a class or two
    const char* name_;
    mutable std::atomic<std::uint64_t> known_[kKnown] = {};
    mutable std::atomic<PyObject*> interned_{nullptr};  // kept for the process's life
};

}  // namespace velmor
