#include "velmorrte/support/detach_scope.hpp"

#include <Python.h>

namespace velmor {

// PyEval_SaveThread() on a thread with no attached state is fatal, hence the check.
_DetachScope::_DetachScope() noexcept
    : state_(PyThreadState_GetUnchecked() != nullptr ? PyEval_SaveThread() : nullptr) {}

_DetachScope::~_DetachScope() {
    if (state_ != nullptr)
        PyEval_RestoreThread(state_);
}

}  // namespace velmor
