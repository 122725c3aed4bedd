#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirector.hpp"

#include <atomic>

namespace velmor {
namespace {

std::atomic<std::shared_ptr<_ITTMgr>>& Published() {
    static std::atomic<std::shared_ptr<_ITTMgr>> published;
    return published;
}

std::atomic<std::uint64_t> publishedGen{0};
// Whether one is published, noted after every write.
std::atomic<bool> publishedNow{false};

// Writers may race: each writer's last note matches the reference as it reads it after
// that note, so the last note of all matches the last write.
void Republished() noexcept {
    publishedGen.fetch_add(1, std::memory_order_acq_rel);
    for (bool now = Published().load() != nullptr;; now = Published().load() != nullptr) {
        publishedNow.store(now, std::memory_order_release);
        if ((Published().load() != nullptr) == now)
            return;
    }
}

}  // namespace

std::shared_ptr<_ITTMgr> _TTaskDirector() noexcept {
    return Published().load(std::memory_order_acquire);
}

std::uint64_t _TTaskDirectorGeneration() noexcept { return publishedGen.load(std::memory_order_acquire); }

bool _TTaskDirectorPublished() noexcept { return publishedNow.load(std::memory_order_acquire); }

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
