/*
 * Puts threads to sleep on a 32-bit word and wakes them through the futex system call. The kernel
 * compares the word with seen_ before it sleeps, so a Bump() between the caller's load and the
 * sleep makes the wait return at once. Call results are dropped, so a return says nothing about
 * its cause.
 */
#include "velmorrte/support/futex_word.hpp"

#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace velmor {
namespace {

// The steady clock is CLOCK_MONOTONIC, the clock of a bitset wait's absolute deadline.
timespec MonotonicOf(std::chrono::steady_clock::time_point t_) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t_.time_since_epoch()).count();
    // 2'500'000'000 ns becomes 2 s and 500'000'000 ns.
    return {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

// val_ is the expected word for a wait, but the number of threads to wake for a wake.
long Futex(std::atomic<std::uint32_t>* w_, int op_, std::uint32_t val_, const timespec* deadline_) {
    return syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(w_), op_ | FUTEX_PRIVATE_FLAG, val_, deadline_, nullptr,
                   FUTEX_BITSET_MATCH_ANY);
}

}  // namespace

void _FutexWord::SleepWhile(std::uint32_t seen_, std::chrono::steady_clock::time_point deadline_) noexcept {
    const timespec deadline = MonotonicOf(deadline_);
    (void)Futex(&w_, FUTEX_WAIT_BITSET, seen_, &deadline);
}

void _FutexWord::SleepWhile(std::uint32_t seen_) noexcept {
    (void)Futex(&w_, FUTEX_WAIT_BITSET, seen_, nullptr);
}

void _FutexWord::WakeOne() noexcept {
    (void)Futex(&w_, FUTEX_WAKE_BITSET, 1, nullptr);
}

void _FutexWord::WakeAll() noexcept {
    (void)Futex(&w_, FUTEX_WAKE_BITSET, INT_MAX, nullptr);
}

void _FutexWord::WakeOneStaying() noexcept {
    // Stored before the wake, so the note is not left until after the sleeper may already run.
    wakerCpu_.store(sched_getcpu(), std::memory_order_relaxed);
    WakeOne();
}

bool _FutexWord::WakerStaysHere() const noexcept {
    const int cpu = wakerCpu_.load(std::memory_order_relaxed);
    // The sign test keeps a cleared note (-1) from matching a failed sched_getcpu(), also -1.
    return cpu >= 0 && cpu == sched_getcpu();
}

}  // namespace velmor
