#include "velmorrte/support/pykit/hook_name.hpp"

#include "velmorrte/support/pykit/names.hpp"

namespace nb = nanobind;

namespace velmor {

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

bool _PyHookName::InstanceHolds(nb::handle obj_) const {
    PyObject* name = interned_.load(std::memory_order_acquire);
    if (name == nullptr) {
        name = _PyName(name_).ptr();  // the same string for every thread: a race stores it twice
        interned_.store(name, std::memory_order_release);
    }
    return _PyInstanceHolds(obj_, name);
}

}  // namespace velmor
