#pragma once
// Locks a forked child must find free. A thread of the parent may hold one when another
// thread forks, and no thread of the child would ever give it back; so each registered
// lock is made anew in the child right after the fork, where only the forking thread
// runs. The forking thread itself must hold none of them across the fork. Register a
// process-wide lock once (_ResetInForkedChild); a member lock registers for its
// object's life (_ForkResetEntry beside it). Any thread.
#include <mutex>
#include <shared_mutex>

namespace velmor {

namespace detail {
using _ForkResetFn = void (*)(void*) noexcept;
void _RegisterForkReset(void* lock_, _ForkResetFn reset_) noexcept;
void _UnregisterForkReset(void* lock_) noexcept;

template <class M>
void _RemakeLock(void* lock_) noexcept {
    new (lock_) M();  // the old state belongs to threads the child does not have
}
}  // namespace detail

template <class M>
void _ResetInForkedChild(M& lock_) noexcept {
    detail::_RegisterForkReset(&lock_, &detail::_RemakeLock<M>);
}

class _ForkResetEntry {
public:
    template <class M>
    explicit _ForkResetEntry(M& lock_) noexcept : lock_(&lock_) {
        detail::_RegisterForkReset(this->lock_, &detail::_RemakeLock<M>);
    }
    ~_ForkResetEntry() { detail::_UnregisterForkReset(lock_); }
    _ForkResetEntry(const _ForkResetEntry&) = delete;
    _ForkResetEntry& operator=(const _ForkResetEntry&) = delete;

private:
    void* const lock_;
};

}  // namespace velmor
