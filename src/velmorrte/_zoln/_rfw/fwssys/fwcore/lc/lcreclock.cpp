#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcreclock.hpp"

#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/tsan_lock.hpp"

namespace velmor {

bool _LcRecLock::_TryClaim(std::thread::id me_) noexcept {
    std::thread::id none;
    // Sequentially consistent, as the give and the parking count are: a give that finds
    // no parked taker is then seen free by every taker that parks after it.
    return owner_.compare_exchange_strong(none, me_);
}

void _LcRecLock::_Take() {
    if (host_) {
        host_->_HostTake();
        return;
    }
    const std::thread::id me = std::this_thread::get_id();
    // Only this thread stores its own id: reading it back means it holds the lock.
    if (owner_.load(std::memory_order_relaxed) == me) {
        ++count_;
        tsanlock::Taken(this, false);
        return;
    }
    while (!_TryClaim(me)) {
        // Detached before m_ is taken: re-attaching while holding m_ could wait on a
        // thread that wants m_ to give the lock back. An attached taker claims only once
        // attached again: claimed detached, the lock would be held while its taker waits
        // for the interpreter, and every attached taker meanwhile would give the
        // interpreter up to that one.
        _DetachScope detached;
        const bool attached = detached.wasAttached();
        std::unique_lock lock(m_);
        bool claimed = false;
        waiters_.fetch_add(1);
        free_.wait(lock, [&] { return attached ? owner_.load() == std::thread::id() : (claimed = _TryClaim(me)); });
        waiters_.fetch_sub(1);
        if (claimed)
            break;
    }
    count_ = 1;
    tsanlock::Taken(this, false);
}

bool _LcRecLock::_Give() {
    if (host_)
        return host_->_HostGive();
    if (owner_.load(std::memory_order_relaxed) != std::this_thread::get_id())
        return false;
    // Told before the lock is free: the next holder tells of its take only after.
    tsanlock::Given(this);
    if (--count_ > 0)
        return true;
    owner_.store(std::thread::id());
    if (waiters_.load() > 0) {
        // Through m_: a taker between its count and its wait is then parked already.
        { const std::lock_guard lock(m_); }
        free_.notify_one();
    }
    return true;
}

bool _LcRecLock::_IsOwnedByCaller() const {
    if (host_)
        return host_->_HostIsOwnedByCaller();
    return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

}  // namespace velmor
