#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirector.hpp"

#include <atomic>

namespace velmor {
namespace {

std::atomic<std::shared_ptr<_ITTMgr>>& Published() noexcept { return detail::_TTaskDirectorRef(); }

std::atomic<std::uint64_t> publishedGen{0};

// Writers may race: each writer's last note matches the reference as it reads it after
// that note, so the last note of all matches the last write.
void Republished() noexcept {
    publishedGen.fetch_add(1, std::memory_order_acq_rel);
    for (bool now = Published().load() != nullptr;; now = Published().load() != nullptr) {
        detail::tdirPublishedNow.store(now, std::memory_order_release);
        if ((Published().load() != nullptr) == now)
            return;
    }
}

}  // namespace

std::uint64_t _TTaskDirectorGeneration() noexcept { return publishedGen.load(std::memory_order_acquire); }

void _SetTTaskDirector(std::shared_ptr<_ITTMgr> ttMgr_) noexcept {
    Published().store(std::move(ttMgr_), std::memory_order_release);
    Republished();
}

bool _PublishTTaskDirector(const std::shared_ptr<_ITTMgr>& ttMgr_) noexcept {
    std::shared_ptr<_ITTMgr> none;
    if (!Published().compare_exchange_strong(none, ttMgr_, std::memory_order_acq_rel))
        return false;
    Republished();
    return true;
}

void _WithdrawTTaskDirector(const _ITTMgr* ttMgr_) noexcept {
    std::shared_ptr<_ITTMgr> current = Published().load(std::memory_order_acquire);
    while (current && current.get() == ttMgr_) {
        if (Published().compare_exchange_weak(current, nullptr, std::memory_order_acq_rel)) {
            Republished();
            return;
        }
    }
}

}  // namespace velmor
