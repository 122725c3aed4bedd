#pragma once
// A re-entrant lock that knows its owner thread and how often it took it, so a give
// from a thread that holds nothing is refused instead of corrupting the lock. A take
// that has to wait detaches from the interpreter. ThreadSanitizer is told of every take
// and give, so its lock-order detection covers the lifecycle's API and stop locks. A
// lock built over a host lock (one handed over from Python) is taken and given through
// that lock's own operations, and is the host's to tell of. Where these locks stand in
// the lock order: docs/lock-order.md.
#include "velmorrte/support/annotations.hpp"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace velmor {

// A lock of the host, taken and given through its own operations; it waits, counts
// and checks its owner itself.
class _ILcHostLock {
public:
    _ILcHostLock() = default;
    _ILcHostLock(const _ILcHostLock&) = delete;
    _ILcHostLock& operator=(const _ILcHostLock&) = delete;
    virtual ~_ILcHostLock() = default;

    virtual void _HostTake() = 0;
    [[nodiscard]] virtual bool _HostGive() = 0;
    [[nodiscard]] virtual bool _HostIsOwnedByCaller() const = 0;
};

class _LcRecLock {
public:
    _LcRecLock() = default;
    explicit _LcRecLock(std::unique_ptr<_ILcHostLock> host_) noexcept : host_(std::move(host_)) {}

    void _Take() VELMOR_EXCLUDES(m_);
    // False when the calling thread does not hold the lock.
    [[nodiscard]] bool _Give() VELMOR_EXCLUDES(m_);
    [[nodiscard]] bool _IsOwnedByCaller() const;
    // The host lock this one is built over; null for a lock of its own.
    [[nodiscard]] const _ILcHostLock* _hostLock() const noexcept { return host_.get(); }

private:
    // Claims the lock for me_ when it is free; answers whether it did.
    [[nodiscard]] bool _TryClaim(std::thread::id me_) noexcept;

    const std::unique_ptr<_ILcHostLock> host_;  // fixed at construction: no lock
    // The owner, claimed by compare-exchange and given back by a store, so a take and
    // give that find no contention touch no mutex; none while free.
    std::atomic<std::thread::id> owner_{};
    long long count_ = 0;              // the owner's own: written after a claim, read by it
    std::atomic<int> waiters_{0};      // takers parked on free_
    std::mutex m_;                     // orders a parking taker against the last give
    std::condition_variable free_;     // signalled by the last give while a taker is parked
};

// Holds a _LcRecLock for a scope; a null lock is not held. The give at the end is
// refused only when the holder released the lock behind the scope's back.
class _LcRecLockHold {
public:
    explicit _LcRecLockHold(std::shared_ptr<_LcRecLock> lock_) : lock_(std::move(lock_)) {
        if (this->lock_)
            this->lock_->_Take();
    }
    ~_LcRecLockHold() {
        if (lock_)
            (void)lock_->_Give();
    }
    _LcRecLockHold(const _LcRecLockHold&) = delete;
    _LcRecLockHold& operator=(const _LcRecLockHold&) = delete;

private:
    std::shared_ptr<_LcRecLock> lock_;
};

}  // namespace velmor
