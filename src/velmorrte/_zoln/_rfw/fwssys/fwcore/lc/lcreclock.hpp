#pragma once
// A re-entrant lock that knows its owner thread and how often it took it, so a give
// from a thread that holds nothing is refused instead of corrupting the lock. A take
// that has to wait detaches from the interpreter.
#include "velmorrte/support/annotations.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace velmor {

class _LcRecLock {
public:
    void _Take() VELMOR_EXCLUDES(m_);
    // False when the calling thread does not hold the lock.
    [[nodiscard]] bool _Give() VELMOR_EXCLUDES(m_);
    [[nodiscard]] bool _IsOwnedByCaller() const VELMOR_EXCLUDES(m_);

private:
    mutable std::mutex m_;
    std::condition_variable free_;
    std::thread::id owner_ VELMOR_GUARDED_BY(m_);
    long long count_ VELMOR_GUARDED_BY(m_) = 0;
};

}  // namespace velmor
