#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/fwfifo_core.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcrunflags.hpp"

#include <vector>

namespace velmor {

namespace {

// Taken before any store's lock, never under one.
std::mutex waitingMtx;
// One entry per wait under way, so a store appears as often as it has waiters.
std::vector<_FwQueueWaitable*> waiting VELMOR_GUARDED_BY(waitingMtx);
std::once_flag listenerInstalled;

}  // namespace

_FwQueueWaiters::_FwQueueWaiters(_FwQueueWaitable& q_) : q_(q_) {
    std::call_once(listenerInstalled, [] { _HCLZ::_SetShutdownListener(&_FwQueueWaiters::NudgeAll); });
    std::lock_guard lock(waitingMtx);
    waiting.push_back(&q_);
}

_FwQueueWaiters::~_FwQueueWaiters() {
    std::lock_guard lock(waitingMtx);
    waiting.erase(std::find(waiting.begin(), waiting.end(), &q_));
}

void _FwQueueWaiters::NudgeAll() noexcept {
    std::lock_guard lock(waitingMtx);
    for (_FwQueueWaitable* q : waiting)
        q->_Nudge();
}

}  // namespace velmor
