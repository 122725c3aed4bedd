#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/curhosttask.hpp"

namespace velmor {
namespace {
// Written and read by its own thread only.
thread_local _CurHostTask curHostTask;
}  // namespace

_CurHostTaskScope::_CurHostTaskScope(_AbsCoreTask& task_, long long threadUID_) noexcept : outer_(curHostTask) {
    curHostTask = {&task_, threadUID_};
}

_CurHostTaskScope::~_CurHostTaskScope() { curHostTask = outer_; }

const _CurHostTask* _CurHostTaskOfThread() noexcept { return curHostTask.task != nullptr ? &curHostTask : nullptr; }

}  // namespace velmor
