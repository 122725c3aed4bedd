#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/cyclepause.hpp"

#include "velmorrte/support/detach_scope.hpp"

namespace velmor {

void _CyclePause::Rest() {
    const _DetachScope detached;
    std::unique_lock lock(mtx_);
    changed_.wait(lock, [this] { return woken_; });
    woken_ = false;
}

bool _CyclePause::RestUntil(std::chrono::steady_clock::time_point deadline_) {
    const _DetachScope detached;
    std::unique_lock lock(mtx_);
    const bool woken = changed_.wait_until(lock, deadline_, [this] { return woken_; });
    woken_ = false;
    return woken;
}

void _CyclePause::Wake() noexcept {
    {
        const std::lock_guard lock(mtx_);
        woken_ = true;
    }
    changed_.notify_one();
}

}  // namespace velmor
