#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/hostlocks.hpp"

#include <nanobind/nanobind.h>

#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/owed_wakes.hpp"

#include <cassert>
#include <chrono>
#include <cmath>

namespace nb = nanobind;

namespace velmor {
namespace {

using Clock = std::chrono::steady_clock;

// How often a waiter that may be interrupted looks at the host's signals.
constexpr auto kSignalSlice = std::chrono::milliseconds(100);
// A wait longer than this is a wait without limit: its deadline would not fit the clock.
constexpr double kLongestWaitSec = 1e9;

std::optional<Clock::time_point> DeadlineOf(std::optional<double> timeoutSec_) {
    if (!timeoutSec_)
        return std::nullopt;
    const double seconds = *timeoutSec_ > 0 ? *timeoutSec_ : 0.0;  // NaN too waits not at all
    if (seconds > kLongestWaitSec)
        return std::nullopt;
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// The detachment of one wait, which can re-attach for a moment to run the host's
// signal handlers. A thread that was not attached passes through.
class WaitDetach {
public:
    WaitDetach() noexcept : state_(PyThreadState_GetUnchecked() != nullptr ? PyEval_SaveThread() : nullptr) {
        _MakeOwedWakes();  // before any wait: whoever it waits for may need one
    }
    ~WaitDetach() {
        if (state_ != nullptr)
            PyEval_RestoreThread(state_);
    }
    WaitDetach(const WaitDetach&) = delete;
    WaitDetach& operator=(const WaitDetach&) = delete;

    [[nodiscard]] bool wasAttached() const noexcept { return state_ != nullptr; }

    // False when a handler raised: its exception stays set for the re-attached thread.
    [[nodiscard]] bool RunSignalHandlers() noexcept {
        PyEval_RestoreThread(state_);
        const bool ok = PyErr_CheckSignals() == 0;
        state_ = PyEval_SaveThread();
        return ok;
    }

private:
    PyThreadState* state_;
};

enum class EWaitEnd { eTaken, eTimedOut, eInterrupted };

// Waits, detached, until ready_() holds under mtx_ (it runs with mtx_ held; eTaken then)
// or the deadline passes. The lock is given back before the thread re-attaches.
template <class Ready>
EWaitEnd WaitDetachedUntil(std::mutex& mtx_, std::condition_variable& changed_, std::optional<Clock::time_point> deadline_,
                           bool bInterruptible_, Ready&& ready_) {
    WaitDetach detached;
    const bool watchSignals = bInterruptible_ && detached.wasAttached();
    std::unique_lock lock(mtx_);
    Clock::time_point nextLook = Clock::now() + kSignalSlice;
    for (;;) {
        if (ready_())
            return EWaitEnd::eTaken;
        const Clock::time_point now = Clock::now();
        if (deadline_ && now >= *deadline_)
            return EWaitEnd::eTimedOut;
        if (watchSignals && now >= nextLook) {
            lock.unlock();
            const bool ok = detached.RunSignalHandlers();
            lock.lock();
            if (!ok)
                return EWaitEnd::eInterrupted;
            nextLook = Clock::now() + kSignalSlice;
            continue;  // the state may have changed meanwhile
        }
        std::optional<Clock::time_point> until = deadline_;
        if (watchSignals && (!until || nextLook < *until))
            until = nextLook;
        if (until)
            (void)changed_.wait_until(lock, *until);  // the loop tests what woke it
        else
            changed_.wait(lock);
    }
}

// Waits until take_() succeeds or the deadline passes: detached until free_() says under
// mtx_ that a take would succeed, then the take, attached again and with mtx_ given back
// (take_ takes what it needs itself). Taken detached, the lock would be held while its
// taker waits for the interpreter, and every attached taker meanwhile would give the
// interpreter up to wait for it: a hand-over of the interpreter at each take that, once
// begun, does not end.
template <class Free, class Take>
EWaitEnd WaitToTake(std::mutex& mtx_, std::condition_variable& changed_, std::optional<Clock::time_point> deadline_,
                    bool bInterruptible_, Free&& free_, Take&& take_) {
    for (;;) {
        const EWaitEnd end = WaitDetachedUntil(mtx_, changed_, deadline_, bInterruptible_, free_);
        if (end != EWaitEnd::eTaken || take_())
            return end;
    }
}

// The result of a wait as the caller reports it; the exception of an interrupted one
// is thrown here, on the re-attached thread.
bool Taken(EWaitEnd end_) {
    if (end_ == EWaitEnd::eInterrupted)
        throw nb::python_error();
    return end_ == EWaitEnd::eTaken;
}

}  // namespace

// ---- _PyRLock

std::uintptr_t _PyRLock::_MarkerOfThread() noexcept {
    thread_local const char marker = 0;  // its address is the thread's while the thread lives
    return reinterpret_cast<std::uintptr_t>(&marker);
}

bool _PyRLock::_Wait(std::optional<double> timeoutSec_, bool bInterruptible_) {
    const std::uintptr_t me = _Me();
    // Counted before the last look, so a holder giving back after it wakes this waiter.
    waiters_.fetch_add(1, std::memory_order_seq_cst);
    const EWaitEnd end = WaitToTake(
        mtx_, freed_, DeadlineOf(timeoutSec_), bInterruptible_,
        [this] { return owner_.load(std::memory_order_seq_cst) == 0; }, [this, me] { return _TryTake(me); });
    waiters_.fetch_sub(1, std::memory_order_seq_cst);
    const bool taken = Taken(end);
    if (taken)
        tsanlock::Taken(this, false);
    return taken;
}

void _PyRLock::_WakeWaiter() {
    { std::lock_guard lock(mtx_); }  // a waiter past its last look is waiting by now
    freed_.notify_one();
}

// ---- _PySemaphore

_PySemaphore::_PySemaphore(long long value_, bool bBounded_) : initial_(value_), bBounded_(bBounded_), value_(value_) {
    assert(value_ >= 0);
}

bool _PySemaphore::_Acquire(bool bBlocking_, std::optional<double> timeoutSec_, _UnderLock<void> onTaken_) {
    const auto take = [&] {
        if (value_ <= 0)
            return false;
        --value_;
        onTaken_();
        return true;
    };
    {
        std::unique_lock lock(mtx_, std::try_to_lock);
        if (lock.owns_lock()) {
            if (take())
                return true;
            if (!bBlocking_)
                return false;
        }
    }
    if (!bBlocking_) {
        auto lock = _LockDetached(mtx_);
        return take();
    }
    const auto takeLocked = [this, &take] {
        auto lock = _LockDetached(mtx_);
        return take();
    };
    return Taken(WaitToTake(mtx_, released_, DeadlineOf(timeoutSec_), true, [this] { return value_ > 0; }, takeLocked));
}

bool _PySemaphore::Release(long long n_) {
    assert(n_ >= 1);
    {
        auto lock = _LockDetached(mtx_);
        if (bBounded_ && value_ + n_ > initial_)
            return false;
        value_ += n_;
    }
    if (n_ == 1)
        released_.notify_one();
    else
        released_.notify_all();
    return true;
}

_PySemaphore::_EReleaseIf _PySemaphore::_ReleaseIf(_UnderLock<bool> decide_) {
    {
        auto lock = _LockDetached(mtx_);
        if (!decide_())
            return _EReleaseIf::eDeclined;
        if (bBounded_ && value_ + 1 > initial_)
            return _EReleaseIf::eRefused;
        ++value_;
    }
    released_.notify_one();
    return _EReleaseIf::eReleased;
}

long long _PySemaphore::_value() const {
    auto lock = _LockDetached(mtx_);
    return value_;
}

}  // namespace velmor
