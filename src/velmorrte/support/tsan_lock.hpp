#pragma once
// Tells ThreadSanitizer of our own re-entrant locks, so that its lock-order detection
// covers them as it does std::mutex. Without -fsanitize=thread every call is empty.
#if defined(__SANITIZE_THREAD__)
#define VELMOR_TSAN_LOCKS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VELMOR_TSAN_LOCKS 1
#endif
#endif

#ifdef VELMOR_TSAN_LOCKS
#include <sanitizer/tsan_interface.h>
#endif

namespace velmor::tsanlock {

#ifdef VELMOR_TSAN_LOCKS
// Our locks have constructors TSan does not see: their kind goes with every call.
inline constexpr unsigned kReentrant = __tsan_mutex_write_reentrant | __tsan_mutex_not_static;

// Reported once the lock is ours and once it is given back, not around the lock's own
// steps: TSan ignores the atomics inside an annotated step, and these are what order a
// holder's writes before the next one's; and a wait may run Python's signal handlers,
// which TSan must keep seeing. A take that never waited (bTry_) adds no order.
inline void Taken(void* lock_, bool bTry_) noexcept {
    const unsigned flags = kReentrant | (bTry_ ? __tsan_mutex_try_lock : 0U);
    __tsan_mutex_pre_lock(lock_, flags);
    __tsan_mutex_post_lock(lock_, flags, 0);
}
inline void Given(void* lock_) noexcept {
    (void)__tsan_mutex_pre_unlock(lock_, 0);
    __tsan_mutex_post_unlock(lock_, 0);
}
#else
inline void Taken(void*, bool) noexcept {}
inline void Given(void*) noexcept {}
#endif

}  // namespace velmor::tsanlock
