#include "velmorrte/support/fork_reset.hpp"

#include "velmorrte/support/annotations.hpp"

#include <pthread.h>

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

namespace velmor {
namespace {

struct ForkResetRow {
    void* lock;
    detail::_ForkResetFn reset;
};

// Never destroyed: objects register and unregister while statics die.
std::mutex& RegistryMutex() {
    static auto* mtx = new std::mutex();
    return *mtx;
}
std::vector<ForkResetRow>& Registry() VELMOR_REQUIRES(RegistryMutex()) {
    static auto* rows = new std::vector<ForkResetRow>();
    return *rows;
}

// In the child, right after the fork: one thread, so the registry is read unlocked
// once its own mutex is made anew.
void ResetAllInChild() noexcept {
    new (&RegistryMutex()) std::mutex();
    for (const ForkResetRow& row : Registry())
        row.reset(row.lock);
}

void InstallHandlerOnce() noexcept {
    static const bool installed = pthread_atfork(nullptr, nullptr, &ResetAllInChild) == 0;
    (void)installed;  // without the handler a forked child runs as before
}

}  // namespace

namespace detail {

void _RegisterForkReset(void* lock_, _ForkResetFn reset_) noexcept {
    InstallHandlerOnce();
    const std::lock_guard lock(RegistryMutex());
    try {
        Registry().push_back({lock_, reset_});
    } catch (const std::bad_alloc&) {
        // Out of memory: this lock is simply not reset in a forked child.
    }
}

void _UnregisterForkReset(void* lock_) noexcept {
    const std::lock_guard lock(RegistryMutex());
    std::erase_if(Registry(), [lock_](const ForkResetRow& row_) { return row_.lock == lock_; });
}

}  // namespace detail
}  // namespace velmor
