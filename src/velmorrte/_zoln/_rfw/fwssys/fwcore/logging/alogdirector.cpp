#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/alogdirector.hpp"

#include <atomic>
#include <utility>

namespace velmor {
namespace {

// Every report reads the slot; it changes only by compare-and-set, so a publication
// never replaces another director and a withdrawal never empties another's slot.
std::atomic<std::shared_ptr<_AbsLogDirector>>& Slot() {
    static auto* slot = new std::atomic<std::shared_ptr<_AbsLogDirector>>();  // outlives every static that may log at exit
    return *slot;
}

}  // namespace

std::shared_ptr<_AbsLogDirector> _AbsLogDirector::GetInstance() noexcept {
    return Slot().load(std::memory_order_acquire);
}

_LogValue _AbsLogDirector::_AddLog(_ELogType, const _AddLogRequest&) {
    return {};
}

_LogValue _AbsLogDirector::_GetCurrentXTaskErrorEntry(const _LogValue&) {
    return {};
}

void _AbsLogDirector::_PrintSummary(bool) {}

bool _AbsLogDirector::_PublishInstance(std::shared_ptr<_AbsLogDirector> director_) noexcept {
    std::shared_ptr<_AbsLogDirector> empty;
    return Slot().compare_exchange_strong(empty, std::move(director_), std::memory_order_acq_rel);
}

bool _AbsLogDirector::_WithdrawInstance(const _AbsLogDirector* director_) noexcept {
    std::shared_ptr<_AbsLogDirector> current = Slot().load(std::memory_order_acquire);
    while (current && current.get() == director_) {
        if (Slot().compare_exchange_weak(current, nullptr, std::memory_order_acq_rel))
            return true;  // the withdrawn reference goes with current, outside any lock
    }
    return false;
}

}  // namespace velmor
