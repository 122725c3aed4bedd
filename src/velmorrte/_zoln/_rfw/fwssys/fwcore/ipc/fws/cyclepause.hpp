#pragma once
// _CyclePause: where a service's run cycle rests while it has nothing to do. The cycle's
// thread calls Rest(); any thread calls Wake() when it hands the cycle work or changes
// what the cycle must see (a stop request, the run gate). Plain C++.
// Its locks in the one lock order: docs/lock-order.md.
#include "velmorrte/support/annotations.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace velmor {

class _CyclePause {
public:
    // Blocks, detached, until a Wake() since the last rest; a wake that came while the
    // cycle ran ends the next rest at once, so none is lost. No time bound: whoever hands
    // the cycle work or changes what it must see wakes it.
    void Rest() VELMOR_EXCLUDES(mtx_);
    // The same, ended at deadline_ too. True when woken.
    bool RestUntil(std::chrono::steady_clock::time_point deadline_) VELMOR_EXCLUDES(mtx_);
    void Wake() noexcept VELMOR_EXCLUDES(mtx_);

private:
    std::mutex mtx_;  // guards woken_; leaf: nothing is taken while it is held
    std::condition_variable changed_;
    bool woken_ VELMOR_GUARDED_BY(mtx_) = false;
};

}  // namespace velmor
