#pragma once
// _FutexWord: a 32-bit word that threads sleep on until it changes. A wake enters the
// kernel only when the caller knows of a sleeper, and a sleeper that wakes leaves no
// state behind for anyone's next call to clear. Linux futex, process-private; any thread.
#include <atomic>
#include <chrono>
#include <cstdint>

namespace velmor {

class _FutexWord {
public:
    [[nodiscard]] std::uint32_t Load() const noexcept { return w_.load(std::memory_order_acquire); }
    // Changes the word, so that a sleeper that saw the old value does not go to sleep.
    void Bump() noexcept { w_.fetch_add(1, std::memory_order_acq_rel); }
    // Sleeps while the word still holds seen_, until a wake or deadline_; may also return
    // early (a signal, a wake meant for an earlier value): the caller tests again.
    void SleepWhile(std::uint32_t seen_, std::chrono::steady_clock::time_point deadline_) noexcept;
    // The same with no deadline: only a wake, a signal or a stale wake ends it.
    void SleepWhile(std::uint32_t seen_) noexcept;
    void WakeOne() noexcept;
    void WakeAll() noexcept;

    // Wakes one sleeper, noting that the waker stays on this CPU with work the sleeper will
    // wait for, until it calls WakerGone(). A sleeper that wakes where the note was made runs
    // while its waker, preempted, has not yet gone on (WakerStaysHere()).
    void WakeOneStaying() noexcept;
    void WakerGone() noexcept { wakerCpu_.store(-1, std::memory_order_relaxed); }
    [[nodiscard]] bool WakerStaysHere() const noexcept;

private:
    std::atomic<std::uint32_t> w_{0};
    std::atomic<int> wakerCpu_{-1};  // the CPU of a staying waker's note, else -1
    static_assert(std::atomic<std::uint32_t>::is_always_lock_free && sizeof(std::atomic<std::uint32_t>) == 4);
};

}  // namespace velmor
