/*
 * Keeps a table of resource entries, each with a list of task entries that count how often a task
 * holds that resource. Takes and gives both end in _UpdateLockRes, which finds or makes the
 * resource entry and lets its _UpdateTask move the task's count; a resource entry left without
 * tasks leaves the table. ReleaseAcquiredLockResources walks the same table to give back what one
 * task still holds. Codes to report are gathered in a local list under the guard lock and logged
 * after it. A guard works from _New, which publishes it as the singleton, until _CleanUp, which
 * withdraws it.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockresg.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockresb.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/support/detach_scope.hpp"

#include <algorithm>
#include <ranges>

namespace velmor {

// Written in two places: _New fills it only when it is null, and _CleanUp sets it back to null. It
// owns a reference, so a guard lives until it is withdrawn and the last caller has dropped its own
// pointer.
std::atomic<std::shared_ptr<_LockResGuard>> _LockResGuard::sgltn_;

namespace {

using Reports = std::vector<_EFwErrorCode>;

// The internal-check reports an operation found under the guard lock, made once the
// lock is given back.
void Report(const Reports& reports_) {
    for (const _EFwErrorCode code : reports_)
        vlogapi::_LogOEC(true, code);
}

// The first entry of the table whose resource is sres_, with a report when there are more.
std::shared_ptr<_LockResGuard::_SResEntry> FindEntry(const std::vector<std::shared_ptr<_LockResGuard::_SResEntry>>& table_,
                                                    const std::shared_ptr<_LockResourceBase>& sres_, _EFwErrorCode code_,
                                                    Reports& reports_) {
    std::shared_ptr<_LockResGuard::_SResEntry> first;
    // The scan goes on after the first match so that duplicates are noticed; three matches still
    // give the first entry and a single report.
    int found = 0;
    for (const auto& entry : table_) {
        if (entry->sres() != sres_)
            continue;
        if (found++ == 0)
            first = entry;
    }
    if (found > 1)
        reports_.push_back(code_);
    return first;
}

// The first task entry of taskID_, with a report when there are more.
std::shared_ptr<_LockResGuard::_TaskEntry> FindTask(const std::vector<std::shared_ptr<_LockResGuard::_TaskEntry>>& tasks_,
                                                   std::optional<long long> taskID_, _EFwErrorCode code_,
                                                   Reports& reports_) {
    std::shared_ptr<_LockResGuard::_TaskEntry> first;
    int found = 0;
    for (const auto& entry : tasks_) {
        // Two empty ids compare equal, so holds taken without a task id share one entry, and an
        // empty id does not match a numbered task.
        if (entry->dtaskUID() != taskID_)
            continue;
        if (found++ == 0)
            first = entry;
    }
    if (found > 1)
        reports_.push_back(code_);
    return first;
}

// Removes the first entry equal to entry_ (entries compare by their identity field).
template <class Entry>
void RemoveFirstEqual(std::vector<std::shared_ptr<Entry>>& list_, const Entry& entry_) {
    // Must run before the entry's CleanUp: that empties the id or resource compared here, and the
    // search could then stop at an earlier entry whose field is also empty.
    const auto found = std::ranges::find_if(list_, [&](const auto& other) { return *other == entry_; });
    if (found != list_.end())
        list_.erase(found);
}

}  // namespace

// ---- _TaskEntry

std::optional<long long> _LockResGuard::_TaskEntry::IncNumLocks() noexcept {
    // An emptied count stays empty: the call returns nothing instead of starting again from 1.
    if (numLocks_)
        ++*numLocks_;
    return numLocks_;
}

std::optional<long long> _LockResGuard::_TaskEntry::DecNumLocks() noexcept {
    if (numLocks_)
        --*numLocks_;
    return numLocks_;
}

void _LockResGuard::_TaskEntry::_CleanUp() {
    if (!uid_)
        return;
    numLocks_.reset();
    uid_.reset();
}

// ---- _SResEntry

long long _LockResGuard::_SResEntry::numTasks() const noexcept {
    return sres_ && tasks_ ? static_cast<long long>(tasks_->size()) : 0;
}

void _LockResGuard::_SResEntry::DecNumLocks(long long decVal_) noexcept {
    // With a total of 3, taking off 2 leaves 1; taking off 2 again is ignored, so this method
    // cannot bring the total below zero.
    if (!sres_ || !numLocks_ || decVal_ > *numLocks_)
        return;
    *numLocks_ -= decVal_;
}

std::shared_ptr<_LockResGuard::_TaskEntry> _LockResGuard::_SResEntry::UpdateTask(std::optional<long long> taskID_,
                                                                                 bool bAdding_) {
    Reports reports;
    std::shared_ptr<_TaskEntry> entry = _UpdateTask(taskID_, bAdding_, reports);
    Report(reports);
    return entry;
}

std::shared_ptr<_LockResGuard::_TaskEntry> _LockResGuard::_SResEntry::_UpdateTask(std::optional<long long> taskID_,
                                                                                  bool bAdding_, Reports& reports_) {
    if (!sres_ || !tasks_)
        return nullptr;
    std::vector<std::shared_ptr<_TaskEntry>>& tasks = *tasks_;
    std::shared_ptr<_TaskEntry> entry;
    bool bNewFirst = false;
    if (tasks.empty()) {
        // A give on a resource without a recorded holder changes nothing.
        if (!bAdding_)
            return nullptr;
        // The first holder's entry starts at 1 and skips the increment below; a later task's entry
        // starts at 0 and is incremented there. Both stand at 1 after their first take.
        entry = std::make_shared<_TaskEntry>(taskID_, true);
        tasks.push_back(entry);
        bNewFirst = true;
    } else {
        entry = FindTask(tasks, taskID_, _EFwErrorCode::VFE_00174, reports_);
        if (!entry && bAdding_) {
            entry = std::make_shared<_TaskEntry>(taskID_, false);
            tasks.push_back(entry);
        } else if (!entry) {
            entry = tasks.front();  // a give by a task without an entry consumes the earliest holder's count
        }
    }
    if (!bNewFirst) {
        if (bAdding_) {
            (void)entry->IncNumLocks();
        } else if (entry->DecNumLocks().value_or(0) <= 0) {
            // A task that took twice goes from 2 to 1 on its first give and keeps its entry; the
            // second give brings 0 and ends here. The null returned tells the caller that this
            // entry is gone.
            RemoveFirstEqual(tasks, *entry);
            entry->CleanUp();
            entry = nullptr;
        }
    }
    if (entry && numLocks_)
        *numLocks_ += bAdding_ ? 1 : -1;
    return entry;
}

void _LockResGuard::_SResEntry::_CleanUp() {
    // The null resource marks an entry already cleaned up, so a second call does nothing. That is
    // why sres_ is reset last.
    if (!sres_)
        return;
    if (tasks_) {
        for (const auto& task : *tasks_)
            task->CleanUp();
        tasks_->clear();
    }
    numLocks_.reset();
    tasks_.reset();
    sres_.reset();
}

// ---- _LockResGuard

std::shared_ptr<_LockResGuard> _LockResGuard::_New() {
    auto guard = std::make_shared<_LockResGuard>();
    // Set before the guard is published, so that no thread can fetch a singleton that still
    // ignores its calls.
    guard->bValid_.store(true, std::memory_order_release);
    std::shared_ptr<_LockResGuard> expected;
    if (sgltn_.compare_exchange_strong(expected, guard, std::memory_order_acq_rel))
        return guard;
    // Cleared before CleanUp, because _CleanUp of a valid guard sets the singleton to null and
    // would withdraw the other guard, which is in use.
    guard->bValid_.store(false, std::memory_order_release);
    vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00175);
    guard->CleanUp();  // finds no guard lock: nothing more happens
    return guard;
}

std::shared_ptr<_LockResGuard> _LockResGuard::_GetInstance() noexcept {
    return sgltn_.load(std::memory_order_acquire);
}

// When a guard already exists, the attempt still logs VFE_00175 through _New.
std::shared_ptr<_LockResGuard> _LockResGuard::_CreateInstance() {
    (void)_New();  // a second guard is refused: the singleton stays the one there is
    return _GetInstance();
}

bool _LockResGuard::_ClsDepInjection(_EDepInjCmd dinjCmd_) {
    if (IsDeInject(dinjCmd_)) {
        // Without a guard there is nothing to clean up, and the command still succeeds.
        if (const std::shared_ptr<_LockResGuard> guard = _GetInstance())
            guard->CleanUp();
        return true;
    }
    if (_CreateInstance())
        return true;
    vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00956);
    return false;
}

long long _LockResGuard::numResources() const {
    if (!_isValid())
        return 0;
    auto lock = _LockDetached(mtx_);
    return static_cast<long long>(table_.size());
}

void _LockResGuard::GuardLockResource(const std::shared_ptr<_LockResourceBase>& sres_, std::optional<long long> taskID_,
                                      const std::shared_ptr<_LockResourceBase>& syncPeer_) {
    _UpdateLockRes(sres_, taskID_, true, syncPeer_);
}

void _LockResGuard::DisregardLockResource(const std::shared_ptr<_LockResourceBase>& sres_,
                                          std::optional<long long> taskID_) {
    _UpdateLockRes(sres_, taskID_, false, nullptr);
}

void _LockResGuard::_UpdateLockRes(const std::shared_ptr<_LockResourceBase>& sres_, std::optional<long long> taskID_,
                                   bool bAdding_, const std::shared_ptr<_LockResourceBase>& syncPeer_) {
    // A give for a resource that is no longer valid stops here too, so its entry stays in the
    // table.
    if (!_isValid() || !sres_ || !sres_->_isValid())
        return;
    Reports reports;
    {
        auto lock = _LockDetached(mtx_);
        std::shared_ptr<_SResEntry> entry = FindEntry(table_, sres_, _EFwErrorCode::VFE_00177, reports);
        if (!entry && bAdding_) {
            entry = std::make_shared<_SResEntry>(sres_);
            table_.push_back(entry);
        }
        if (entry) {
            std::shared_ptr<_TaskEntry> added = entry->_UpdateTask(taskID_, bAdding_, reports);
            if (!syncPeer_ || !bAdding_)
                added = nullptr;
            // Reached with no tasks after the last give. Removing the entry also drops the guard's
            // reference, which kept the resource alive while it was held.
            if (entry->numTasks() <= 0) {
                RemoveFirstEqual(table_, *entry);
                entry->CleanUp();
            }
            if (added) {
                // The peer is counted only if it is already in the table; no entry is made for it.
                // A take of A by task 7 with peer B adds one to task 7 on B when B is recorded,
                // and otherwise touches A alone.
                if (const auto peer = FindEntry(table_, syncPeer_, _EFwErrorCode::VFE_00178, reports))
                    (void)peer->_UpdateTask(taskID_, true, reports);
            }
        }
    }
    Report(reports);
}

void _LockResGuard::ReleaseAcquiredLockResources(std::optional<long long> taskID_) {
    if (!_isValid())
        return;
    Reports reports;
    {
        auto lock = _LockDetached(mtx_);
        // Entries to remove are collected first, since erasing from table_ inside the loop over it
        // would invalidate the loop's iterators.
        std::vector<std::shared_ptr<_SResEntry>> dropped;
        for (const auto& entry : table_) {
            if (!entry->sres() || !entry->sres()->_isValid())
                continue;
            std::vector<std::shared_ptr<_TaskEntry>>& tasks = entry->tasks();
            if (const auto task = FindTask(tasks, taskID_, _EFwErrorCode::VFE_00176, reports)) {
                // Read before the clean-up below, which empties the count.
                const long long held = task->numLocks().value_or(0);
                (void)entry->sres()->_TryRelease(held);  // fewer given back still forgets the task
                // If this task holds 2 and another holds 1, the total goes from 3 to 1 and the
                // resource stays recorded for the other task.
                entry->DecNumLocks(held);
                RemoveFirstEqual(tasks, *task);
                task->CleanUp();
            }
            if (entry->numTasks() <= 0)
                dropped.push_back(entry);
        }
        for (const auto& entry : dropped) {
            RemoveFirstEqual(table_, *entry);
            entry->CleanUp();
        }
    }
    Report(reports);
}

std::vector<std::shared_ptr<_LockResGuard::_SResEntry>> _LockResGuard::_Table() const {
    // Only the pointers are copied: the entries are the live ones, and later changes show through
    // them.
    auto lock = _LockDetached(mtx_);
    return table_;
}

void _LockResGuard::_CleanUp() {
    if (!_isValid())
        return;
    // Withdrawn first, so that _GetInstance stops handing out this guard before its table is
    // emptied. The entries are only forgotten: no _TryRelease is called for what tasks still hold.
    sgltn_.store(nullptr, std::memory_order_release);
    {
        auto lock = _LockDetached(mtx_);
        for (const auto& entry : table_)
            entry->CleanUp();
        table_.clear();
    }
    bValid_.store(false, std::memory_order_release);
}

}  // namespace velmor
