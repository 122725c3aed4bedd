#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/cyclepause.hpp"

#include "velmorrte/support/detach_scope.hpp"

namespace velmor {

void _CyclePause::Rest() {
    (void)RestTill(std::nullopt);
}

bool _CyclePause::RestUntil(std::chrono::steady_clock::time_point deadline_) {
    return RestTill(deadline_);
}

bool _CyclePause::RestTill(std::optional<std::chrono::steady_clock::time_point> deadline_) {
    const _DetachScope detached;
    // The clock is read only after a sleep: a deadline passed before the first one ends it
    // in the kernel at once.
    for (bool slept = false;; slept = true) {
        resting_.fetch_add(1);
        const std::uint32_t seen = changed_.Load();
        const bool woken = woken_.exchange(false);
        if (!woken && (!deadline_ || !slept || std::chrono::steady_clock::now() < *deadline_)) {
            if (deadline_)
                changed_.SleepWhile(seen, *deadline_);
            else
                changed_.SleepWhile(seen);
            resting_.fetch_sub(1);
            continue;  // woken, timed out or ended early: looked at again
        }
        resting_.fetch_sub(1);
        return woken;
    }
}

void _CyclePause::Wake() noexcept {
    woken_.store(true);
    changed_.Bump();
    if (resting_.load() > 0)
        changed_.WakeOne();
}

}  // namespace velmor
