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

bool _PublishTTaskDirector(const std::shared_ptr<_ITTMgr>& ttMgr_) noexcept {
    std::shared_ptr<_ITTMgr> none;
    return Published().compare_exchange_strong(none, ttMgr_, std::memory_order_acq_rel);
}

void _WithdrawTTaskDirector(const _ITTMgr* ttMgr_) noexcept {
    std::shared_ptr<_ITTMgr> current = Published().load(std::memory_order_acquire);
    while (current && current.get() == ttMgr_ &&
           !Published().compare_exchange_weak(current, nullptr, std::memory_order_acq_rel)) {
    }
}

}  // namespace velmor
