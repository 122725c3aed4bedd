#include "velmorrte/support/pykit/hook_name.hpp"

namespace nb = nanobind;

namespace velmor {

_EPyHookTake _PyHookName::LearnClassTake(PyTypeObject* type_) const {
    // The tag taken before the question: a change meanwhile gives the class a new one.
    const unsigned int assigned = _PyClassVersionTag(type_);
    const _EPyHookTake take = _PyTypeHookTake(type_, name_.text());
    takes_.Keep(assigned, static_cast<std::uint32_t>(take));
    return take;
}

bool _PyHookName::InstanceHolds(nb::handle obj_) const {
    return _PyInstanceHolds(obj_, name_.Get());
}

}  // namespace velmor
