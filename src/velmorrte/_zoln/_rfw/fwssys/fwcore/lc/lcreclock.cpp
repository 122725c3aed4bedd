#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcreclock.hpp"

#include "velmorrte/support/detach_scope.hpp"

namespace velmor {

void _LcRecLock::_Take() {
    if (host_) {
        host_->_HostTake();
        return;
    }
    const std::thread::id me = std::this_thread::get_id();
    {
        std::lock_guard lock(m_);
        if (count_ == 0 || owner_ == me) {
            owner_ = me;
            ++count_;
            return;
        }
    }
    // Detached before m_ is taken again: re-attaching while holding m_ could wait on a
    // thread that wants m_ to give the lock back.
    _DetachScope detached;
    std::unique_lock lock(m_);
    free_.wait(lock, [&]() VELMOR_REQUIRES(m_) { return count_ == 0; });
    owner_ = me;
    ++count_;
}

bool _LcRecLock::_Give() {
    if (host_)
        return host_->_HostGive();
    {
        std::lock_guard lock(m_);
        if (count_ == 0 || owner_ != std::this_thread::get_id())
            return false;
        if (--count_ > 0)
            return true;
        owner_ = {};
    }
    free_.notify_one();
    return true;
}

bool _LcRecLock::_IsOwnedByCaller() const {
    if (host_)
        return host_->_HostIsOwnedByCaller();
    std::lock_guard lock(m_);
    return count_ > 0 && owner_ == std::this_thread::get_id();
}

}  // namespace velmor
