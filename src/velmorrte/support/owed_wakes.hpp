#pragma once
// The wakes a sending thread owes the sleepers of the queues it pushed to. Woken in the
// middle of the send, a receiver finds the interpreter still held by the sender and
// sleeps a second time until the sender gives it up: two more trips into the kernel and
// a second wake-up per message. Kept until the send ends, the wake finds it free.
// A thread makes the wakes it owes when its outermost send scope ends and before it
// waits for anything (each detach from the interpreter), so no wait of its own can
// depend on a wake it still keeps. Any thread; the state is the thread's own.
#include "velmorrte/support/futex_word.hpp"

#include <memory>

namespace velmor {

// Open for the time of one send; nested scopes make the wakes when the outermost ends.
class _OwedWakeScope {
public:
    _OwedWakeScope() noexcept;
    ~_OwedWakeScope();
    _OwedWakeScope(const _OwedWakeScope&) = delete;
    _OwedWakeScope& operator=(const _OwedWakeScope&) = delete;
};

// Wakes one sleeper on word_: at the end of the calling thread's send scope, or now
// outside one. The word is kept alive until then.
void _WakeOneOwed(const std::shared_ptr<_FutexWord>& word_) noexcept;

// Makes every wake the calling thread still owes, now; cheap when it owes none.
void _MakeOwedWakes() noexcept;

}  // namespace velmor
