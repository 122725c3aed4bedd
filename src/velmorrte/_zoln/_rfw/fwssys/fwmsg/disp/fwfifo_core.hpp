#pragma once
// The element store of the framework queue, plain C++: bounded or unbounded, first in
// first out or last in first out, answering full and empty at once. Any thread may push,
// pop, query, wait or wake; one short lock guards the store, and nothing is created,
// dropped or called under it. Every push and pop first asks the published run state.
// Its locks in the one lock order: docs/lock-order.md.
#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/support/annotations.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/futex_word.hpp"
#include "velmorrte/support/owed_wakes.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace velmor {

// Why a push or pop did not move an element.
enum class _EQResult {
    eDone,
    eFull,     // bounded store at its capacity
    eEmpty,    // nothing stored
    eRefused,  // a shutdown is under way, or the store is being cleaned up
};

// Why a wait for an element ended.
enum class _EQWaitEnd { eElement, eTimeout, eWake, eCleanUp, eShutdown };

// True while the published run state reports a shutdown under way; false before one
// is published. Lock-free.
[[nodiscard]] inline bool _IsShutdownUnderWay() noexcept {
    const _HCSLZ* rs = _FwSSCommon::_PeekRunState();
    return rs != nullptr && rs->_HMLZAC();
}

// A store some thread may be waiting on; a shutdown nudges every one of them. A store
// enters the list of the stores to nudge at its first wait and leaves it when it goes,
// so that a wait costs nothing there however many stores have waiters.
class _FwQueueWaitable {
public:
    _FwQueueWaitable() = default;
    virtual ~_FwQueueWaitable() = default;
    _FwQueueWaitable(const _FwQueueWaitable&) = delete;
    _FwQueueWaitable& operator=(const _FwQueueWaitable&) = delete;

    virtual void _Nudge() noexcept = 0;  // wakes the waiters so they look at the run state again

    // Nudges every listed store; the run state's shutdown listener.
    static void NudgeAll() noexcept;

protected:
    // Before a wait's first test of the run state: a shutdown published later nudges it.
    void _ListForShutdown() {
        if (!listed_.load(std::memory_order_acquire))
            ListFirstWait();
    }
    // From the final class's destructor, before the members a nudge uses go.
    void _UnlistForShutdown() noexcept;

private:
    void ListFirstWait();

    std::atomic<bool> listed_{false};  // set once, under the list's lock; read without it
    // The list's links, guarded by the list's lock (fwfifo_core.cpp).
    _FwQueueWaitable* prev_ = nullptr;
    _FwQueueWaitable* next_ = nullptr;
};

template <class T>
class _FwQueue final : public _FwQueueWaitable {
public:
    // capacity_ 0: unbounded. bFIFO_ false: the last element in is the first out.
    _FwQueue(std::size_t capacity_, bool bFIFO_) : capacity_(capacity_), bFIFO_(bFIFO_) {}
    ~_FwQueue() override { _UnlistForShutdown(); }

    [[nodiscard]] std::size_t capacity() const noexcept { return capacity_; }
    [[nodiscard]] bool isFIFO() const noexcept { return bFIFO_; }

    // Moves elem_ in on eDone only; otherwise elem_ stays with the caller, who drops it.
    // A sleeper it wakes is woken when the caller's send ends (owed_wakes.hpp).
    [[nodiscard]] _EQResult Push(T&& elem_) VELMOR_EXCLUDES(mtx_) {
        if (_IsShutdownUnderWay())
            return _EQResult::eRefused;
        bool wakeOne = false;
        {
            auto lock = _LockDetached(mtx_);
            if (bDtor_)
                return _EQResult::eRefused;
            if (capacity_ != 0 && q_.size() >= capacity_)
                return _EQResult::eFull;
            q_.push_back(std::move(elem_));
            Stored();
            wakeOne = MarkChangeLocked(false);
        }
        if (wakeOne)
            _WakeOneOwed(changed_);
        return _EQResult::eDone;
    }

    // Puts elems_ back ahead of everything stored, in their order, so that the next pops
    // take them first, as they were taken. The capacity does not refuse them: they held
    // their places before. On eRefused elems_ stays with the caller.
    [[nodiscard]] _EQResult PutBack(std::deque<T>& elems_) VELMOR_EXCLUDES(mtx_) {
        if (elems_.empty())
            return _EQResult::eDone;
        if (_IsShutdownUnderWay())
            return _EQResult::eRefused;
        bool wake = false;
        {
            auto lock = _LockDetached(mtx_);
            if (bDtor_)
                return _EQResult::eRefused;
            if (bFIFO_)
                q_.insert(q_.begin(), std::make_move_iterator(elems_.begin()), std::make_move_iterator(elems_.end()));
            else
                q_.insert(q_.end(), std::make_move_iterator(elems_.rbegin()), std::make_move_iterator(elems_.rend()));
            elems_.clear();
            Stored();
            wake = MarkChangeLocked(true);
        }
        if (wake)
            changed_->WakeAll();
        return _EQResult::eDone;
    }

    // Moves the element out into out_ on eDone only.
    [[nodiscard]] _EQResult Pop(T& out_) VELMOR_EXCLUDES(mtx_) {
        return PopWhile([&out_](T&& elem_) {
            out_ = std::move(elem_);
            return false;
        });
    }

    // Moves every stored element out, appended to out_ in the order the pops would take
    // them: one lock for a whole batch. A caller that keeps out_'s room across calls makes
    // the lock allocate nothing. eEmpty when nothing was stored.
    [[nodiscard]] _EQResult PopAll(std::vector<T>& out_) VELMOR_EXCLUDES(mtx_) {
        return PopWhile([&out_](T&& elem_) {
            out_.push_back(std::move(elem_));
            return true;
        });
    }

    [[nodiscard]] std::size_t qsize() const VELMOR_EXCLUDES(mtx_) {
        auto lock = _LockDetached(mtx_);
        return q_.size();
    }
    // Whether nothing is stored, as the last change left it: no lock, for a look that a
    // change just after could not tell from one just before (a run cycle's).
    [[nodiscard]] bool isEmptyNow() const noexcept { return empty_.load(std::memory_order_acquire); }
    [[nodiscard]] bool isFull() const VELMOR_EXCLUDES(mtx_) { return capacity_ != 0 && qsize() == capacity_; }

    // Refuses every later push and pop and hands out what was stored, oldest first,
    // for the caller to release outside the lock. Ends every wait.
    [[nodiscard]] std::deque<T> _Drain() VELMOR_EXCLUDES(mtx_) {
        std::deque<T> out;
        bool wake = false;
        {
            auto lock = _LockDetached(mtx_);
            bDtor_ = true;
            out.swap(q_);
            Stored();
            wake = MarkChangeLocked(true);
        }
        if (wake)
            changed_->WakeAll();
        return out;
    }

    // Blocks, detached, until an element is stored, the store is cleaned up, a shutdown
    // is under way, Wake() is called, or timeout_ passes; the first of these that holds
    // when the wait begins ends it at once. Nothing is popped.
    [[nodiscard]] _EQWaitEnd WaitForElement(std::chrono::nanoseconds timeout_) VELMOR_EXCLUDES(mtx_) {
        return WaitUntilEnd(timeout_, [this]() VELMOR_REQUIRES(mtx_) { return WaitEndLocked(); });
    }

    // Blocks, detached, until Wake() is called or timeout_ passes: the wait of a waiter
    // whose store no longer serves (a shutdown under way, cleaned up), so that it waits
    // for its own stop or cancel to wake it rather than polling.
    [[nodiscard]] _EQWaitEnd WaitForWake(std::chrono::nanoseconds timeout_) VELMOR_EXCLUDES(mtx_) {
        bool serving = false;
        return WaitForElementThenWake(timeout_, serving);
    }

    // Blocks, detached, until an element is stored, Wake() is called or timeout_ passes.
    // A store that no longer serves (a shutdown under way, cleaned up) clears bServing_,
    // and the wait goes on for the wake alone, still detached: the shutdown's nudge of
    // every store takes no waiter back into the interpreter. Called again with bServing_
    // false, it waits for the wake alone from the start. With taken_, every element
    // stored when the wait ends is appended to it in pop order, under the lock that saw
    // the end (nothing while the store no longer serves): a waiter that pops next takes
    // no second lock, and a wait that finds elements stored does not detach.
    [[nodiscard]] _EQWaitEnd WaitForElementThenWake(std::chrono::nanoseconds timeout_, bool& bServing_,
                                                    std::vector<T>* taken_ = nullptr) VELMOR_EXCLUDES(mtx_) {
        return WaitUntilEnd(timeout_, [this, &bServing_, taken_]() VELMOR_REQUIRES(mtx_) -> std::optional<_EQWaitEnd> {
            std::optional<_EQWaitEnd> end;
            if (bServing_) {
                end = WaitEndLocked();
                if (end == _EQWaitEnd::eShutdown || end == _EQWaitEnd::eCleanUp)
                    bServing_ = false;
            }
            if (!bServing_)
                end = TakeWakeLocked();
            if (end && bServing_ && taken_ != nullptr)
                TakeLocked([taken_](T&& elem_) {
                    taken_->push_back(std::move(elem_));
                    return true;
                });
            return end;
        });
    }

    // Ends the current waits or, when none runs, the next one.
    void Wake() VELMOR_EXCLUDES(mtx_) {
        bool wake = false;
        {
            auto lock = _LockDetached(mtx_);
            wakePending_ = true;
            wake = MarkChangeLocked(true);
        }
        if (wake)
            changed_->WakeAll();
    }

    void _Nudge() noexcept override {
        bool wake = false;
        {
            std::lock_guard lock(mtx_);  // a waiter between its test and its sleep sees the word change
            wake = MarkChangeLocked(true);
        }
        if (wake)
            changed_->WakeAll();
    }

private:
    // Hands take_ the elements in pop order while the store takes them (TakeLocked).
    template <class Take>
    [[nodiscard]] _EQResult PopWhile(Take take_) VELMOR_EXCLUDES(mtx_) {
        if (_IsShutdownUnderWay())
            return _EQResult::eRefused;
        auto lock = _LockDetached(mtx_);
        if (bDtor_)
            return _EQResult::eRefused;
        if (q_.empty())
            return _EQResult::eEmpty;
        TakeLocked(take_);
        return _EQResult::eDone;
    }

    // Hands take_ the elements in pop order, one by one, while it answers true and some
    // remain (a batch is mostly one element: no range move, no clear). Moved-from
    // elements: nothing is dropped under the lock.
    template <class Take>
    void TakeLocked(Take&& take_) VELMOR_REQUIRES(mtx_) {
        for (bool more = true; more && !q_.empty();) {
            if (bFIFO_) {
                more = take_(std::move(q_.front()));
                q_.pop_front();
            } else {
                more = take_(std::move(q_.back()));
                q_.pop_back();
            }
        }
        Stored();
    }
    // Every change of q_ ends with its emptiness told to isEmptyNow.
    void Stored() VELMOR_REQUIRES(mtx_) { empty_.store(q_.empty(), std::memory_order_release); }

    // Longer waits are waits of a year: their deadline must fit the clock.
    static constexpr std::chrono::hours kLongestWait{24 * 365};

    // The wait's body: the first test without detaching, which registers the waiter and
    // reads the word in the same hold when it finds no end; then sleeps on the word
    // detached, with the lock given back, so that the lock is left as plain as any other
    // holder leaves it. A change after the hold moves the word, so the sleep does not
    // begin. The lock is given back before the thread attaches again. A timeout of the
    // longest duration waits without end: no clock is read and the kernel arms no timer
    // for its sleeps, which a task thread waiting for its next message would otherwise do
    // at every message. A waiter woken on the CPU of a waker that stays on gives way to it
    // before attaching.
    template <class EndTest>
    [[nodiscard]] _EQWaitEnd WaitUntilEnd(std::chrono::nanoseconds timeout_, EndTest endOf_) VELMOR_EXCLUDES(mtx_) {
        using Clock = std::chrono::steady_clock;
        _ListForShutdown();
        auto lock = _LockDetached(mtx_);
        std::optional<_EQWaitEnd> end = endOf_();
        if (end)
            return *end;
        if (timeout_ <= std::chrono::nanoseconds::zero())
            return _EQWaitEnd::eTimeout;
        const bool bEndless = timeout_ == std::chrono::nanoseconds::max();
        const Clock::time_point deadline =
            bEndless ? Clock::time_point::max() : Clock::now() + std::min<Clock::duration>(timeout_, kLongestWait);
        ++waiters_;
        std::uint32_t seen = changed_->Load();
        lock.unlock();
        const _DetachScope detached;
        for (;;) {
            if (bEndless)
                changed_->SleepWhile(seen);
            else
                changed_->SleepWhile(seen, deadline);
            lock.lock();
            if (signaled_ > 0)
                --signaled_;  // this waiter, or one the signal did not reach, looks again now
            if ((end = endOf_()))
                break;
            if (!bEndless && Clock::now() >= deadline) {
                end = _EQWaitEnd::eTimeout;
                break;
            }
            seen = changed_->Load();
            lock.unlock();
        }
        --waiters_;
        signaled_ = std::min(signaled_, waiters_);
        lock.unlock();
        if (changed_->WakerStaysHere())
            detached.GiveWayToWaker();
        return *end;
    }

    // Records a change a waiter may be waiting for; whether one is to be woken (bAll_: every
    // waiter, else one). A waiter signaled before looks again anyway: while every waiter
    // is, no wake is made (a receiver woken by one push and not yet run takes the next
    // ones too, without one more trip into the kernel each).
    [[nodiscard]] bool MarkChangeLocked(bool bAll_) VELMOR_REQUIRES(mtx_) {
        if (signaled_ >= waiters_)
            return false;
        signaled_ = bAll_ ? waiters_ : signaled_ + 1;
        changed_->Bump();
        return true;
    }

    [[nodiscard]] std::optional<_EQWaitEnd> TakeWakeLocked() VELMOR_REQUIRES(mtx_) {
        if (!wakePending_)
            return std::nullopt;
        wakePending_ = false;
        return _EQWaitEnd::eWake;
    }

    [[nodiscard]] std::optional<_EQWaitEnd> WaitEndLocked() VELMOR_REQUIRES(mtx_) {
        if (bDtor_)
            return _EQWaitEnd::eCleanUp;
        if (_IsShutdownUnderWay())
            return _EQWaitEnd::eShutdown;
        if (wakePending_) {
            wakePending_ = false;
            return _EQWaitEnd::eWake;
        }
        if (!q_.empty())
            return _EQWaitEnd::eElement;
        return std::nullopt;
    }

    const std::size_t capacity_;  // fixed at construction: no lock
    const bool bFIFO_;            // fixed at construction: no lock

    mutable std::mutex mtx_;             // guards the members below
    // Bumped, under mtx_, by an element, clean-up, wake or shutdown while waiters sleep;
    // shared with the wakes a pusher still owes, which may outlive the store.
    const std::shared_ptr<_FutexWord> changed_ = std::make_shared<_FutexWord>();
    std::deque<T> q_ VELMOR_GUARDED_BY(mtx_);
    std::atomic<bool> empty_{true};  // q_.empty(), written under mtx_ by each change, read without it
    bool bDtor_ VELMOR_GUARDED_BY(mtx_) = false;
    bool wakePending_ VELMOR_GUARDED_BY(mtx_) = false;
    int waiters_ VELMOR_GUARDED_BY(mtx_) = 0;
    // Of the waiters, as many as changes were signaled to since they last looked (each
    // signal wakes one sleeper, or keeps one from sleeping, and each waiter that wakes
    // counts one off); never more than there are waiters.
    int signaled_ VELMOR_GUARDED_BY(mtx_) = 0;
};

}  // namespace velmor
