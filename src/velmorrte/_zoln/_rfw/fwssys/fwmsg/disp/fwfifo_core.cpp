#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/fwfifo_core.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcrunflags.hpp"

namespace velmor {

namespace {

// Taken before any store's lock, never under one.
std::mutex listMtx;
// The stores that ever had a waiter and still exist, linked through their own members.
_FwQueueWaitable* listHead VELMOR_GUARDED_BY(listMtx) = nullptr;
std::once_flag listenerInstalled;

}  // namespace

void _FwQueueWaitable::ListFirstWait() {
    std::call_once(listenerInstalled, [] { _HCLZ::_SetShutdownListener(&_FwQueueWaitable::NudgeAll); });
    std::lock_guard lock(listMtx);
    if (listed_.load(std::memory_order_relaxed))
        return;
    next_ = listHead;
    if (listHead != nullptr)
        listHead->prev_ = this;
    listHead = this;
    listed_.store(true, std::memory_order_release);
}

void _FwQueueWaitable::_UnlistForShutdown() noexcept {
    if (!listed_.load(std::memory_order_acquire))
        return;  // never waited on: no nudge can reach it
    std::lock_guard lock(listMtx);
    if (prev_ != nullptr)
        prev_->next_ = next_;
    else
        listHead = next_;
    if (next_ != nullptr)
        next_->prev_ = prev_;
    prev_ = next_ = nullptr;
    listed_.store(false, std::memory_order_release);
}

void _FwQueueWaitable::NudgeAll() noexcept {
    std::lock_guard lock(listMtx);
    for (_FwQueueWaitable* q = listHead; q != nullptr; q = q->next_)
        q->_Nudge();
}

}  // namespace velmor
