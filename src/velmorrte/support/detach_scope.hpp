#pragma once
// _DetachScope: detaches the calling thread from the interpreter for the scope,
// only if it is attached; threads that never ran Python pass through untouched.
// Use it inside every C++ function that can block.

#include <mutex>

struct _ts;

namespace velmor {

class _DetachScope {
public:
    _DetachScope() noexcept;
    ~_DetachScope();
    _DetachScope(const _DetachScope&) = delete;
    _DetachScope& operator=(const _DetachScope&) = delete;

    [[nodiscard]] bool wasAttached() const noexcept { return state_ != nullptr; }

    // Before the scope attaches again, lets a thread preempted on this CPU run on first: a
    // thread that woke this one there most likely still holds the interpreter, and the
    // attach would sleep a second time until it lets go, its hand-over preempting it again.
    // Without an interpreter lock nothing waits for it: no step aside.
    void GiveWayToWaker() const noexcept;

private:
    _ts* state_;  // the detached thread state, or null when the thread was not attached
};

// _AttachScope: attaches the calling thread to the interpreter for the scope, only if
// it is not attached, so C++ threads can call Python. canRun() is false when there is
// no interpreter to attach to (not started or finalizing): then nothing was attached.
class _AttachScope {
public:
    _AttachScope() noexcept;
    ~_AttachScope();
    _AttachScope(const _AttachScope&) = delete;
    _AttachScope& operator=(const _AttachScope&) = delete;

    [[nodiscard]] bool canRun() const noexcept { return canRun_; }

private:
    bool canRun_;
    bool attached_;  // by this scope
    int gilState_;   // PyGILState_STATE when attached_
};

// The wait of _LockDetached once its try found m_ held: a call of its own, so that the
// uncontended take stays a try in line in its caller. lock_ owns m_ on return.
template <class Mutex>
[[gnu::cold]] void _LockDetachedWaiting(std::unique_lock<Mutex>& lock_) {
    while (!lock_.owns_lock()) {
        {
            const _DetachScope detached;
            lock_.lock();
            if (!detached.wasAttached())
                return;
            lock_.unlock();  // it was free: the take follows once attached
        }
        static_cast<void>(lock_.try_lock());
    }
}

// Locks m_, detaching from the interpreter only if it has to wait: a holder that
// calls into Python may need the interpreter this thread would otherwise keep. A thread
// that detached takes m_ only once attached again: taken detached, m_ would be held while
// its taker waits for the interpreter, and every attached taker meanwhile would give the
// interpreter up to that one (docs/lock-order.md).
template <class Mutex>
[[nodiscard]] std::unique_lock<Mutex> _LockDetached(Mutex& m_) {
    std::unique_lock lock(m_, std::try_to_lock);
    if (!lock.owns_lock())
        _LockDetachedWaiting(lock);
    return lock;
}

}  // namespace velmor
