#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/fwwaitscope.hpp"

#include <nanobind/nanobind.h>

#include "velmorrte/support/thread_record.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace velmor {

// One per thread that ever waited or ran an application task, listed for the thread's life.
struct _FwWaitSlot {
    const unsigned long ident = PyThread_get_thread_ident();  // the host's, as threading's ident
    std::atomic<int> forOthers{0};
    std::atomic<int> byItself{0};
    std::atomic<int> xtaskRuns{0};
    std::atomic<unsigned long long> moves{0};  // bumped after each count changes

    void Step(std::atomic<int>& count_, int by_) noexcept {
        count_.fetch_add(by_, std::memory_order_acq_rel);
        moves.fetch_add(1, std::memory_order_acq_rel);
    }
    std::atomic<int>& CountOf(_EFwWait kind_) noexcept { return kind_ == _EFwWait::eForOthers ? forOthers : byItself; }
    [[nodiscard]] bool WaitsForOthers() const noexcept {
        return forOthers.load(std::memory_order_acquire) > 0 && byItself.load(std::memory_order_acquire) == 0;
    }
};

namespace {

// Guards slots; a leaf, held only to list, unlist or read the slots (docs/lock-order.md).
std::mutex slotsMtx;
std::vector<_FwWaitSlot*> slots;

// Lists the thread's slot at its first scope and unlists it as the thread ends.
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

// Every wait of a task's queue asks it: one word in the static TLS block, where a
// thread-local slot would cost its guard's and its own look-up through the loader.
[[gnu::tls_model("initial-exec")]] thread_local constinit _ThreadRecord<ListedSlot> listed;

_FwWaitSlot& ThisThreadsSlot() noexcept { return listed.Get().slot; }

}  // namespace

_FwWaitScope::_FwWaitScope(_EFwWait kind_) noexcept : slot_(ThisThreadsSlot()), count_(slot_.CountOf(kind_)) {
    slot_.Step(count_, 1);
}

_FwWaitScope::~_FwWaitScope() { slot_.Step(count_, -1); }

std::optional<_FwWaitScope::_Moves> _FwWaitScope::Standstill(const std::vector<unsigned long>& appThreads_) {
    _Moves read;
    const std::lock_guard lock(slotsMtx);
    for (_FwWaitSlot* slot : slots) {
        if (std::ranges::find(appThreads_, slot->ident) == appThreads_.end())
            continue;  // a task's thread, or one of the framework's own
        if (!slot->WaitsForOthers())
            return std::nullopt;
        read.emplace_back(slot->ident, slot->moves.load(std::memory_order_acquire));
    }
    if (read.size() < appThreads_.size())
        return std::nullopt;  // one never waited in the framework
    return read;
}

std::vector<unsigned long> _FwWaitScope::Working(const std::vector<unsigned long>& appThreads_) {
    std::vector<unsigned long> working = appThreads_;
    const std::lock_guard lock(slotsMtx);
    for (_FwWaitSlot* slot : slots)
        if (slot->WaitsForOthers())
            std::erase(working, slot->ident);
    return working;
}

_FwXTaskRunScope::_FwXTaskRunScope(bool bXTask_) noexcept : slot_(bXTask_ ? &ThisThreadsSlot() : nullptr) {
    if (slot_)
        slot_->Step(slot_->xtaskRuns, 1);
}

_FwXTaskRunScope::~_FwXTaskRunScope() {
    if (slot_)
        slot_->Step(slot_->xtaskRuns, -1);
}

std::vector<unsigned long> _FwXTaskRunScope::Running() {
    std::vector<unsigned long> running;
    const std::lock_guard lock(slotsMtx);
    for (const _FwWaitSlot* slot : slots)
        if (slot->xtaskRuns.load(std::memory_order_acquire) > 0)
            running.push_back(slot->ident);
    return running;
}

}  // namespace velmor
