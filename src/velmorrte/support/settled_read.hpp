#pragma once
// Lock-free reads of a value that a mutex's holder changes in steps of one or more
// writes. The writer counts each write after its store; a reader takes the count, reads
// the value, asks whether another thread holds the mutex, and takes the count again. A
// value read with the mutex free of others and the count unchanged is one a step ended
// with; otherwise the reader reads again under the mutex. Any thread.
#include <atomic>
#include <cstdint>

namespace velmor {

class _SettledWrites {
public:
    // After each store of the value, by the mutex's holder.
    void Wrote() noexcept { n_.fetch_add(1, std::memory_order_release); }
    // Before the lock-free read of the value.
    [[nodiscard]] std::uint64_t Before() const noexcept { return n_.load(std::memory_order_acquire); }
    // After the read: whether the value read is final. bHeldByOther_ is asked after the
    // read and before the count here: a holder records itself before its first write and
    // frees the record after its last, so with the record seen free either the step had
    // ended before the read, or its writes moved the count.
    [[nodiscard]] bool Settled(std::uint64_t before_, bool bHeldByOther_) const noexcept {
        return !bHeldByOther_ && n_.load(std::memory_order_acquire) == before_;
    }

private:
    std::atomic<std::uint64_t> n_{0};
};

}  // namespace velmor
