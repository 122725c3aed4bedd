// The application's main task in the shared registry: a Python object, so apart from the
// plain C++ run state and switches.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"

#include "velmorrte/support/annotations.hpp"
#include "velmorrte/support/fork_reset.hpp"

#include <mutex>
#include <utility>

namespace nb = nanobind;

namespace velmor {

namespace {
std::mutex mainXTaskMtx;  // held only to copy or swap the reference below
nb::object* mainXTask VELMOR_GUARDED_BY(mainXTaskMtx) = nullptr;  // kept for the process: one interpreter
[[maybe_unused]] const bool mainXTaskForkReset = (_ResetInForkedChild(mainXTaskMtx), true);
}  // namespace

_object* _FwSSCommon::_GetMainXTask() {
    std::lock_guard lock(mainXTaskMtx);
    return (mainXTask != nullptr ? nb::object(*mainXTask) : nb::none()).release().ptr();
}

void _FwSSCommon::_SetMainXTask(_object* xtask_) {
    nb::object old;
    {
        std::lock_guard lock(mainXTaskMtx);
        if (mainXTask == nullptr)
            mainXTask = new nb::object();
        old = std::exchange(*mainXTask, nb::borrow(xtask_));
    }
}  // the replaced reference is dropped here, after the lock

}  // namespace velmor
