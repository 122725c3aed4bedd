#pragma once
// One word that every writer of what a lifecycle mode answer reads moves on after its
// change: a delegate's mode, mask, validity and monitor, a client's binding and last
// mode, the monitor's published state. A reader that found no mode change while the word
// held a value knows that nothing it read has changed while the word still holds it, so
// the check after each message reads this word alone. Any thread, no lock.
#include <atomic>
#include <cstdint>

namespace velmor {

inline std::atomic<std::uint64_t> lcModeWord{1};

// Read before the reads whose answer is noted with it.
[[nodiscard]] inline std::uint64_t _LcModeWordNow() noexcept { return lcModeWord.load(std::memory_order_acquire); }
// After the change it announces.
inline void _LcModeWordMove() noexcept { lcModeWord.fetch_add(1, std::memory_order_acq_rel); }

}  // namespace velmor
