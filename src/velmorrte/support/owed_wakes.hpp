#pragma once
// The wakes a sending thread owes the sleepers of the queues it pushed to. Woken in the
// middle of the send, a receiver finds the interpreter still held by the sender and
// sleeps a second time until the sender gives it up: two more trips into the kernel and
// a second wake-up per message. Kept until the send ends, the wake comes as near the
// sender's letting go as the send can place it.
// A wake is kept only across the send's own C++ steps: the thread makes the wakes it owes
// when a send scope ends, before it waits for anything (each detach from the interpreter)
// and before the send runs Python code it does not own (an override, a payload class),
// whose waits are the host's own and make none. Any thread; the state is the thread's own.
// A kept wake notes that its waker stays on, holding the interpreter, until the waker's
// next detach: a receiver that wakes on the waker's CPU meanwhile gives way to it first
// (fwfifo_core.hpp), rather than sleep again until the waker lets go.
#include "velmorrte/support/futex_word.hpp"
#include "velmorrte/support/thread_record.hpp"

#include <array>
#include <cstddef>
#include <memory>

namespace velmor {

namespace detail {
// A send reaches one receiver, a broadcast a few: more than fit are woken at once.
inline constexpr std::size_t kOwedWakesKept = 8;
struct _OwedWakes {
    _OwedWakes() = default;
    ~_OwedWakes() { WakersGone(); }
    _OwedWakes(const _OwedWakes&) = delete;
    _OwedWakes& operator=(const _OwedWakes&) = delete;
    void WakersGone() noexcept;  // withdraws every note the first noted words carry

    int depth = 0;  // open send scopes
    std::size_t count = 0;  // the first count of words are owed
    std::size_t noted = 0;  // the first noted of words carry this thread's staying note
    // Each word stays held once woken, so that a thread owing the same receivers send after
    // send moves no count: a held word's address is no other word's. Memory only: a queue
    // gone leaves its word here until a wake to another takes the place, or the thread ends.
    std::array<std::shared_ptr<_FutexWord>, kOwedWakesKept> words;
};
// Every send and every wait asks the calling thread's record: its questions are read in line,
// and its word is in the static TLS block (as thread_spare.hpp's), one load off the thread pointer.
[[gnu::tls_model("initial-exec")]] inline thread_local constinit _ThreadRecord<_OwedWakes> owedWakes;
// Makes the wakes kept_ holds, now.
void _MakeKeptWakes(_OwedWakes& kept_) noexcept;
}  // namespace detail

// Makes every wake the calling thread still owes, now; cheap when it owes none.
inline void _MakeOwedWakes() noexcept {
    detail::_OwedWakes* kept = detail::owedWakes.IfMade();
    if (kept != nullptr && kept->count > 0)  // none made: the thread never opened a send scope
        detail::_MakeKeptWakes(*kept);
}

// The calling thread, detached, no longer stays on with work its receivers wait for: makes
// what it owes and withdraws the notes of its wakes.
inline void _OwedWakesDetached() noexcept {
    detail::_OwedWakes* kept = detail::owedWakes.IfMade();
    if (kept == nullptr)
        return;
    if (kept->count > 0)
        detail::_MakeKeptWakes(*kept);
    if (kept->noted > 0)
        kept->WakersGone();
}

// Open for the time of one send. A send opened inside another runs inside Python code of
// that one: each scope makes the wakes owed when it ends.
class _OwedWakeScope {
public:
    _OwedWakeScope() noexcept { ++detail::owedWakes->depth; }
    ~_OwedWakeScope() {
        --detail::owedWakes->depth;
        _MakeOwedWakes();
    }
    _OwedWakeScope(const _OwedWakeScope&) = delete;
    _OwedWakeScope& operator=(const _OwedWakeScope&) = delete;
};

// Open around Python code a send runs that is not the runtime's own: the wakes owed so far
// are made first, a push inside wakes at once, and a send inside keeps its wakes only to
// its own end. The send's keeping resumes when it closes.
class _OwedWakesBeforePython {
public:
    _OwedWakesBeforePython() noexcept;
    ~_OwedWakesBeforePython();
    _OwedWakesBeforePython(const _OwedWakesBeforePython&) = delete;
    _OwedWakesBeforePython& operator=(const _OwedWakesBeforePython&) = delete;

private:
    int depth_ = 0;  // the send scopes open when it opened
};

// Wakes one sleeper on word_: at the end of the calling thread's send scope, or now
// outside one. The word is kept alive until then.
void _WakeOneOwed(const std::shared_ptr<_FutexWord>& word_) noexcept;

}  // namespace velmor
