#include "velmorrte/support/detach_scope.hpp"

#include "velmorrte/support/owed_wakes.hpp"

#include <Python.h>
#include <sched.h>

namespace velmor {

// PyEval_SaveThread() on a thread with no attached state is fatal, hence the check.
// A detached thread may wait for anyone: it owes no wake from then on, and no receiver
// it woke waits for it.
_DetachScope::_DetachScope() noexcept
    : state_(PyThreadState_GetUnchecked() != nullptr ? PyEval_SaveThread() : nullptr) {
    _OwedWakesDetached();
}

_DetachScope::~_DetachScope() {
    if (state_ != nullptr)
        PyEval_RestoreThread(state_);
}

void _DetachScope::GiveWayToWaker() const noexcept {
#ifndef Py_GIL_DISABLED
    if (state_ != nullptr)
        sched_yield();
#endif
}

_AttachScope::_AttachScope() noexcept
    : canRun_(PyThreadState_GetUnchecked() != nullptr), attached_(false), gilState_(0) {
    if (canRun_ || !Py_IsInitialized() || Py_IsFinalizing())
        return;
    gilState_ = static_cast<int>(PyGILState_Ensure());
    attached_ = canRun_ = true;
}

_AttachScope::~_AttachScope() {
    if (attached_)
        PyGILState_Release(static_cast<PyGILState_STATE>(gilState_));
}

}  // namespace velmor
