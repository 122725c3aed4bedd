#pragma once
// _CyclePause: where a service's run cycle rests while it has nothing to do. The cycle's
// thread calls Rest(); any thread calls Wake() when it hands the cycle work or changes
// what the cycle must see (a stop request, the run gate). Plain C++, lock-free: a rest
// sleeps on a futex word, and a wake enters the kernel only while a rest sleeps.
#include "velmorrte/support/futex_word.hpp"

#include <atomic>
#include <chrono>
#include <optional>

namespace velmor {

class _CyclePause {
public:
    // Blocks, detached, until a Wake() since the last rest; a wake that came while the
    // cycle ran ends the next rest at once, so none is lost. No time bound: whoever hands
    // the cycle work or changes what it must see wakes it.
    void Rest();
    // The same, ended at deadline_ too. True when woken.
    bool RestUntil(std::chrono::steady_clock::time_point deadline_);
    void Wake() noexcept;

private:
    bool RestTill(std::optional<std::chrono::steady_clock::time_point> deadline_);

    // Every member is sequentially consistent: a rest counts itself in and reads the word
    // before it looks at woken_, a wake sets woken_ and moves the word before it counts the
    // rests, so either the rest sees the wake or the wake sees the rest, whose sleep then
    // ends at once or is woken.
    std::atomic<bool> woken_{false};
    std::atomic<int> resting_{0};
    _FutexWord changed_;
};

}  // namespace velmor
