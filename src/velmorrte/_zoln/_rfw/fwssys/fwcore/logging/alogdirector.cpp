#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/alogdirector.hpp"

#include "velmorrte/support/annotations.hpp"

#include <atomic>
#include <mutex>
#include <utility>

namespace velmor {
namespace {

// Every report reads the slot, so an empty slot is told by one atomic read; the
// mutex guards only the pointer, never a call of the director.
std::atomic<bool> published{false};
std::mutex slotMtx;
std::shared_ptr<_AbsLogDirector>& Slot() VELMOR_REQUIRES(slotMtx) {
    static auto* slot = new std::shared_ptr<_AbsLogDirector>();  // outlives every static that may log at exit
    return *slot;
}

}  // namespace

std::shared_ptr<_AbsLogDirector> _AbsLogDirector::GetInstance() noexcept {
    if (!published.load(std::memory_order_acquire))
        return nullptr;
    std::lock_guard lock(slotMtx);
    return Slot();
}

_LogValue _AbsLogDirector::_AddLog(_ELogType, const _AddLogRequest&) {
    return {};
}

_LogValue _AbsLogDirector::_GetCurrentXTaskErrorEntry(const _LogValue&) {
    return {};
}

void _AbsLogDirector::_PrintSummary(bool) {}

void _AbsLogDirector::_PublishInstance(std::shared_ptr<_AbsLogDirector> director_) noexcept {
    std::shared_ptr<_AbsLogDirector> previous;
    {
        std::lock_guard lock(slotMtx);
        previous = std::exchange(Slot(), std::move(director_));
        published.store(Slot() != nullptr, std::memory_order_release);
    }
}  // a replaced director is let go after the lock

bool _AbsLogDirector::_WithdrawInstance(const _AbsLogDirector* director_) noexcept {
    std::shared_ptr<_AbsLogDirector> withdrawn;
    std::lock_guard lock(slotMtx);
    if (Slot().get() != director_)
        return false;
    withdrawn = std::move(Slot());
    Slot().reset();
    published.store(false, std::memory_order_release);
    return true;
}

}  // namespace velmor
