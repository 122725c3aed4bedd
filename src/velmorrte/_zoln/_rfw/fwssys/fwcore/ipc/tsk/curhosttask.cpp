#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/curhosttask.hpp"

#include <atomic>

namespace velmor {
namespace {
// Written and read by its own thread only; read by every send's sender view, so in the static TLS block.
[[gnu::tls_model("initial-exec")]] thread_local constinit _CurHostTask curHostTask;
std::atomic<_HostRunEndHook> hostRunEndHook{nullptr};
}  // namespace

_CurHostTaskScope::_CurHostTaskScope(_AbsCoreTask& task_, long long threadUID_) noexcept : outer_(curHostTask) {
    curHostTask = {&task_, threadUID_};
}

_CurHostTaskScope::~_CurHostTaskScope() { curHostTask = outer_; }

const _CurHostTask* _CurHostTaskOfThread() noexcept { return curHostTask.task != nullptr ? &curHostTask : nullptr; }

void _SetHostRunEndHook(_HostRunEndHook hook_) noexcept { hostRunEndHook.store(hook_, std::memory_order_release); }

void _HostRunEnded() noexcept {
    if (const _HostRunEndHook hook = hostRunEndHook.load(std::memory_order_acquire))
        hook();
}

}  // namespace velmor
