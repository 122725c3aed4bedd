#pragma once
// The host's lock types under the names the framework gives them: the re-entrant lock
// _PyRLock and the counting semaphores _PySemaphore and _PyBoundedSemaphore, in C++ with
// the host's rules (a re-entrant lock is released only by its holder, as often as it
// was taken; a bounded semaphore refuses a release above its initial value).
// Any thread may call any operation, attached to the interpreter or not. Every wait
// detaches first, so a holder may call Python meanwhile, and an attached waiter takes
// only once attached again, so no taker holds the lock while it waits for the
// interpreter; an attached thread waiting without limit runs the host's signal handlers
// every 100 ms, and an exception they raise ends the wait as nanobind::python_error, as
// Ctrl-C ends the host's own waits.
// Its locks in the one lock order: docs/lock-order.md.
#include "velmorrte/support/annotations.hpp"
#include "velmorrte/support/pykit/face.hpp"
#include "velmorrte/support/tsan_lock.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace velmor {

// A callable run by reference under a lock, without allocating.
template <class R>
class _UnderLock {
public:
    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, _UnderLock>)
    _UnderLock(F&& f_) noexcept  // refers to f_, which outlives the call it is made for
        : obj_(const_cast<void*>(static_cast<const void*>(std::addressof(f_)))),
          call_([](void* obj) -> R { return (*static_cast<std::remove_reference_t<F>*>(obj))(); }) {}
    R operator()() const { return call_(obj_); }

private:
    void* obj_;
    R (*call_)(void*);
};

// What a lock resource blocks on: a re-entrant lock or a semaphore. A Python instance
// may carry one as its face.
class _HostLock : public _PyFaced {
public:
    _HostLock() = default;
    _HostLock(const _HostLock&) = delete;
    _HostLock& operator=(const _HostLock&) = delete;
    virtual ~_HostLock() = default;

    // Takes the lock or one unit: with bBlocking_ false only when free at once; else
    // waiting at most timeoutSec_ seconds, or without limit when it is none. A time that
    // is no positive number waits not at all. True when taken. Throws
    // nanobind::python_error when a signal handler raises during the wait.
    [[nodiscard]] virtual bool Acquire(bool bBlocking_, std::optional<double> timeoutSec_) = 0;
    // Gives back once; false for the host's refusal (nothing changes then).
    [[nodiscard]] virtual bool Release() = 0;
};

// The holder passes its own lock; anyone else waits. Taking and giving back a lock no one
// waits for is a few atomic steps, inline (the framework's mutex makes two of each per
// hold, and a call apiece cost more than the steps); only waiters use the mutex and the
// condition.
class _PyRLock final : public _HostLock {
public:
    [[nodiscard]] bool Acquire(bool bBlocking_, std::optional<double> timeoutSec_) override
        VELMOR_EXCLUDES(mtx_) {
        if (_TakeNow(bBlocking_))
            return true;
        return bBlocking_ && _Wait(timeoutSec_, true);
    }
    // False when the calling thread does not hold the lock (the host's RuntimeError).
    [[nodiscard]] bool Release() override VELMOR_EXCLUDES(mtx_) {
        if (owner_.load(std::memory_order_acquire) != _Me())
            return false;
        // Told before the lock is free: the next holder tells of its take only after.
        tsanlock::Given(this);
        if (--depth_ > 0)
            return true;
        owner_.store(0, std::memory_order_seq_cst);
        if (waiters_.load(std::memory_order_seq_cst) != 0)
            _WakeWaiter();
        return true;
    }
    // Blocks without limit and never throws: for holds that only do bookkeeping.
    void _AcquireForBookkeeping() VELMOR_EXCLUDES(mtx_) {
        if (!_TakeNow(true))
            (void)_Wait(std::nullopt, false);  // without limit and uninterrupted: always taken
    }

    [[nodiscard]] bool _IsOwned() const noexcept { return owner_.load(std::memory_order_acquire) == _Me(); }
    [[nodiscard]] bool _IsLocked() const noexcept { return owner_.load(std::memory_order_acquire) != 0; }

private:
    // The calling thread's token, never 0, and no other live thread's. The thread pointer
    // where the compiler reads it directly: a thread-local's address costs a call into the
    // loader per take and give in a shared library.
    [[nodiscard]] static std::uintptr_t _Me() noexcept {
#if defined(__x86_64__) || defined(__aarch64__)
        return reinterpret_cast<std::uintptr_t>(__builtin_thread_pointer());
#else
        return _MarkerOfThread();
#endif
    }
    [[nodiscard]] static std::uintptr_t _MarkerOfThread() noexcept;
    [[nodiscard]] bool _TryTake(std::uintptr_t me_) noexcept {
        const std::uintptr_t owner = owner_.load(std::memory_order_acquire);
        if (owner == me_) {
            ++depth_;
            return true;
        }
        std::uintptr_t expected = 0;
        if (owner != 0 || !owner_.compare_exchange_strong(expected, me_, std::memory_order_seq_cst))
            return false;
        depth_ = 1;
        return true;
    }
    // The take of a lock that is free or the caller's already. A blocking take tells
    // ThreadSanitizer of a lock, not a try, though it did not wait: its order matters.
    [[nodiscard]] bool _TakeNow(bool bBlocking_) noexcept {
        if (!_TryTake(_Me()))
            return false;
        tsanlock::Taken(this, !bBlocking_);
        return true;
    }
    // The wait of a take that found the lock held by another thread; true when taken.
    [[nodiscard]] bool _Wait(std::optional<double> timeoutSec_, bool bInterruptible_) VELMOR_EXCLUDES(mtx_);
    void _WakeWaiter() VELMOR_EXCLUDES(mtx_);

    std::atomic<std::uintptr_t> owner_{0};  // the holder's token; 0 while free
    long long depth_ = 0;                   // read and written by the holder only
    std::atomic<int> waiters_{0};           // threads in the slow path
    std::mutex mtx_;                        // orders a waiter's last look against the holder's wake-up
    std::condition_variable freed_;
};

// Holds a _PyRLock for a scope of bookkeeping; gives it back at the end.
class _RLockHold {
public:
    explicit _RLockHold(_PyRLock& lock_) : lock_(lock_) { lock_._AcquireForBookkeeping(); }
    ~_RLockHold() { (void)lock_.Release(); }  // held by this thread: cannot be refused
    _RLockHold(const _RLockHold&) = delete;
    _RLockHold& operator=(const _RLockHold&) = delete;

private:
    _PyRLock& lock_;
};

class _PySemaphore : public _HostLock {
public:
    // value_ is at least 0: the host refuses a negative count before one is made.
    explicit _PySemaphore(long long value_) : _PySemaphore(value_, false) {}

    [[nodiscard]] bool Acquire(bool bBlocking_, std::optional<double> timeoutSec_) override {
        return AcquireThen(bBlocking_, timeoutSec_, [] {});
    }
    [[nodiscard]] bool Release() override { return Release(1); }
    // Releases n_ units (n_ at least 1); a bounded semaphore refuses, releasing none, when
    // they would raise it above its initial value.
    [[nodiscard]] bool Release(long long n_) VELMOR_EXCLUDES(mtx_);

    // Acquire, running onTaken_ under the semaphore's lock in the same step as the take,
    // so no one sees the unit gone before onTaken_ has run.
    template <class F>
    [[nodiscard]] bool AcquireThen(bool bBlocking_, std::optional<double> timeoutSec_, F&& onTaken_) {
        return _Acquire(bBlocking_, timeoutSec_, _UnderLock<void>(onTaken_));
    }

    enum class _EReleaseIf { eDeclined, eReleased, eRefused };
    // Under the semaphore's lock: asks decide_, and releases one unit when it agrees. An
    // agreed release that a bounded semaphore refuses keeps what decide_ did.
    template <class F>
    [[nodiscard]] _EReleaseIf ReleaseIf(F&& decide_) {
        return _ReleaseIf(_UnderLock<bool>(decide_));
    }

    [[nodiscard]] long long _value() const VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] bool _isBounded() const noexcept { return bBounded_; }
    [[nodiscard]] long long _initialValue() const noexcept { return initial_; }

protected:
    _PySemaphore(long long value_, bool bBounded_);

private:
    [[nodiscard]] bool _Acquire(bool bBlocking_, std::optional<double> timeoutSec_, _UnderLock<void> onTaken_)
        VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] _EReleaseIf _ReleaseIf(_UnderLock<bool> decide_) VELMOR_EXCLUDES(mtx_);

    const long long initial_;
    const bool bBounded_;
    mutable std::mutex mtx_;         // held for bookkeeping only, never while waiting
    std::condition_variable released_;
    long long value_ VELMOR_GUARDED_BY(mtx_);
};

class _PyBoundedSemaphore final : public _PySemaphore {
public:
    explicit _PyBoundedSemaphore(long long value_) : _PySemaphore(value_, true) {}
};

}  // namespace velmor
