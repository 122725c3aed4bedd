#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/fwwaitscope.hpp"

#include <nanobind/nanobind.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace velmor {

// One per thread that ever waited, listed for the thread's life.
struct _FwWaitSlot {
    const unsigned long ident = PyThread_get_thread_ident();  // the host's, as threading's ident
    std::atomic<int> depth{0};
};

namespace {

// Guards slots; a leaf, held only to list, unlist or find a slot (docs/lock-order.md).
std::mutex slotsMtx;
std::vector<_FwWaitSlot*> slots;

// Lists the thread's slot at its first wait and unlists it as the thread ends.
struct ListedSlot {
    _FwWaitSlot slot;
    ListedSlot() {
        const std::lock_guard lock(slotsMtx);
        slots.push_back(&slot);
    }
    ~ListedSlot() {
        const std::lock_guard lock(slotsMtx);
        slots.erase(std::remove(slots.begin(), slots.end(), &slot), slots.end());
    }
    ListedSlot(const ListedSlot&) = delete;
    ListedSlot& operator=(const ListedSlot&) = delete;
};

_FwWaitSlot& ThisThreadsSlot() noexcept {
    thread_local ListedSlot listed;
    return listed.slot;
}

}  // namespace

_FwWaitScope::_FwWaitScope() noexcept : slot_(ThisThreadsSlot()) { slot_.depth.fetch_add(1, std::memory_order_release); }

_FwWaitScope::~_FwWaitScope() { slot_.depth.fetch_sub(1, std::memory_order_release); }

bool _FwWaitScope::IsWaiting(unsigned long ident_) noexcept {
    const std::lock_guard lock(slotsMtx);
    return std::any_of(slots.begin(), slots.end(), [ident_](const _FwWaitSlot* slot_) {
        return slot_->ident == ident_ && slot_->depth.load(std::memory_order_acquire) > 0;
    });
}

}  // namespace velmor
