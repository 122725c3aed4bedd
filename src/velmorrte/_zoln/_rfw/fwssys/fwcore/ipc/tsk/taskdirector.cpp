#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirector.hpp"

#include <atomic>

namespace velmor {
namespace {

std::atomic<std::shared_ptr<_ITTMgr>>& Published() {
    static std::atomic<std::shared_ptr<_ITTMgr>> published;
    return published;
}

}  // namespace

std::shared_ptr<_ITTMgr> _TTaskDirector() noexcept {
    return Published().load(std::memory_order_acquire);
}

void _SetTTaskDirector(std::shared_ptr<_ITTMgr> ttMgr_) noexcept {
    Published().store(std::move(ttMgr_), std::memory_order_release);
}

}  // namespace velmor
