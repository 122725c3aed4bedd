#include "velmorrte/support/pykit/hook_name.hpp"

#include "velmorrte/support/pykit/names.hpp"

namespace nb = nanobind;

namespace velmor {

// The hit alone, in line in both questions: a miss is the exception.
inline _EPyHookTake _PyHookName::ClassTake(PyTypeObject* type_) const {
    const unsigned int tag = __atomic_load_n(&type_->tp_version_tag, __ATOMIC_ACQUIRE);
    const std::atomic<std::uint64_t>* pair = known_ + 2 * (tag & (kKnown / 2 - 1));
    for (int i = 0; tag != 0 && i < 2; ++i)
        if (const std::uint64_t answer = pair[i].load(std::memory_order_relaxed); answer >> 32 == tag)
            return static_cast<_EPyHookTake>(answer & 0xFFu);
    return LearnClassTake(type_);
}

_EPyHookTake _PyHookName::LearnClassTake(PyTypeObject* type_) const {
    // The tag taken before the question: a change meanwhile gives the class a new one.
    const unsigned int assigned = _PyClassVersionTag(type_);
    const _EPyHookTake take = _PyTypeHookTake(type_, name_);
    if (assigned == 0)
        return take;
    // The newest answer first, the one before it kept beside it.
    std::atomic<std::uint64_t>* pair = known_ + 2 * (assigned & (kKnown / 2 - 1));
    pair[1].store(pair[0].load(std::memory_order_relaxed), std::memory_order_relaxed);
    pair[0].store(std::uint64_t{assigned} << 32 | static_cast<std::uint64_t>(take), std::memory_order_relaxed);
    return take;
}

PyObject* _PyHookName::Interned() const {
    PyObject* name = interned_.load(std::memory_order_acquire);
    if (name == nullptr) {
        name = _PyName(name_).ptr();  // the same string for every thread: a race stores it twice
        interned_.store(name, std::memory_order_release);
    }
    return name;
}

bool _PyHookName::TakesBody(nb::handle obj_) const {
    switch (ClassTake(Py_TYPE(obj_.ptr()))) {
        case _EPyHookTake::eBody: return true;
        case _EPyHookTake::eUnlessInstanceHolds: return !_PyInstanceHolds(obj_, Interned());
        case _EPyHookTake::eOther: break;
    }
    return false;
}

bool _PyHookName::ClassTakesBody(nb::handle cls_) const {
    return PyType_Check(cls_.ptr()) && ClassTake(reinterpret_cast<PyTypeObject*>(cls_.ptr())) != _EPyHookTake::eOther;
}

}  // namespace velmor
