#pragma once
// _LockResGuard: the process-wide record of which task has taken which lock resource how
// often and not yet given it back, so that what a task still holds is given back when it
// ends. The lock resources report their takes and gives; an ending task asks for its
// release on its own thread; dependency injection creates and cleans up the singleton.
// Any thread may call; the guard lock serialises every change of the record and comes
// before any lock of a resource (the release gives back through the resource's API lock).
// Its locks in the one lock order: docs/lock-order.md.
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2.hpp"
#include "velmorrte/support/annotations.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace velmor {

class _LockResourceBase;

class _LockResGuard : public _AbsSlotsObject {
public:
    // One task's holds of one resource. Used under the guard lock only.
    class _TaskEntry : public _AbsSlotsObject {
    public:
        _TaskEntry(std::optional<long long> taskID_, bool lock_) : uid_(taskID_), numLocks_(lock_ ? 1 : 0) {}

        [[nodiscard]] std::optional<long long> dtaskUID() const noexcept { return uid_; }
        [[nodiscard]] std::optional<long long> numLocks() const noexcept { return numLocks_; }
        std::optional<long long> IncNumLocks() noexcept;
        std::optional<long long> DecNumLocks() noexcept;  // no lower bound
        [[nodiscard]] bool operator==(const _TaskEntry& other_) const noexcept { return uid_ == other_.uid_; }

        [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override { return hook_ == _EAOHook::eCleanUp; }
        // An entry recorded under no task id keeps its fields.
        void _CleanUp() override;

    private:
        std::optional<long long> uid_;
        std::optional<long long> numLocks_;
    };

    // One recorded resource with the tasks that hold it. Used under the guard lock only.
    class _SResEntry : public _AbsSlotsObject {
    public:
        explicit _SResEntry(std::shared_ptr<_LockResourceBase> sres_) : sres_(std::move(sres_)), tasks_(std::in_place) {}

        [[nodiscard]] const std::shared_ptr<_LockResourceBase>& sres() const noexcept { return sres_; }
        // The task list itself; empty once the entry is cleaned up.
        [[nodiscard]] std::vector<std::shared_ptr<_TaskEntry>>& tasks() noexcept { return tasks_ ? *tasks_ : noTasks_; }
        [[nodiscard]] std::optional<long long> numLocks() const noexcept { return numLocks_; }
        [[nodiscard]] long long numTasks() const noexcept;
        // Nothing when cleaned up or when decVal_ exceeds the lock total.
        void DecNumLocks(long long decVal_) noexcept;
        // The task entry that now holds the update, or none.
        std::shared_ptr<_TaskEntry> UpdateTask(std::optional<long long> taskID_, bool bAdding_);
        [[nodiscard]] bool operator==(const _SResEntry& other_) const noexcept { return sres_ == other_.sres_; }

        [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override { return hook_ == _EAOHook::eCleanUp; }
        void _CleanUp() override;

    private:
        friend class _LockResGuard;
        // UpdateTask that keeps its reports for the caller to make after the guard lock.
        std::shared_ptr<_TaskEntry> _UpdateTask(std::optional<long long> taskID_, bool bAdding_,
                                                std::vector<_EFwErrorCode>& reports_);

        std::shared_ptr<_LockResourceBase> sres_;
        std::optional<std::vector<std::shared_ptr<_TaskEntry>>> tasks_;
        std::optional<long long> numLocks_ = 0;
        std::vector<std::shared_ptr<_TaskEntry>> noTasks_;  // stays empty
    };

    // A new guard, which becomes the singleton; while another guard is the singleton it
    // is reported (VFE_00175), cleaned up at once and invalid.
    [[nodiscard]] static std::shared_ptr<_LockResGuard> _New();
    [[nodiscard]] static std::shared_ptr<_LockResGuard> _GetInstance() noexcept;
    // Makes a guard; the singleton afterwards (the existing one when there was one).
    [[nodiscard]] static std::shared_ptr<_LockResGuard> _CreateInstance();
    // De-inject cleans up the singleton (true); any other command creates it (true when
    // there is a guard afterwards, else VFE_00956 and false).
    [[nodiscard]] static bool _ClsDepInjection(_EDepInjCmd dinjCmd_);

    [[nodiscard]] bool _isValid() const noexcept { return bValid_.load(std::memory_order_acquire); }
    [[nodiscard]] long long numResources() const VELMOR_EXCLUDES(mtx_);

    void GuardLockResource(const std::shared_ptr<_LockResourceBase>& sres_, std::optional<long long> taskID_,
                           const std::shared_ptr<_LockResourceBase>& syncPeer_ = nullptr) VELMOR_EXCLUDES(mtx_);
    void DisregardLockResource(const std::shared_ptr<_LockResourceBase>& sres_, std::optional<long long> taskID_)
        VELMOR_EXCLUDES(mtx_);
    // Gives back, through each resource's _TryRelease, what the task still holds, and
    // forgets the task. Resources already cleaned up are skipped and stay recorded.
    void ReleaseAcquiredLockResources(std::optional<long long> taskID_) VELMOR_EXCLUDES(mtx_);

    // A copy of the table, in order; for diagnosis and tests.
    [[nodiscard]] std::vector<std::shared_ptr<_SResEntry>> _Table() const VELMOR_EXCLUDES(mtx_);

    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override { return hook_ == _EAOHook::eCleanUp; }
    void _CleanUp() override VELMOR_EXCLUDES(mtx_);

    _LockResGuard() = default;  // use _New: a guard becomes the singleton only through it

private:
    void _UpdateLockRes(const std::shared_ptr<_LockResourceBase>& sres_, std::optional<long long> taskID_,
                        bool bAdding_, const std::shared_ptr<_LockResourceBase>& syncPeer_) VELMOR_EXCLUDES(mtx_);

    static std::atomic<std::shared_ptr<_LockResGuard>> sgltn_;  // defined once in the core library

    std::atomic<bool> bValid_{false};  // the guard lock is present: set by _New, cleared by clean-up
    // The guard lock. Held while a resource's _TryRelease runs, which takes that
    // resource's API lock: the guard lock always comes first.
    mutable std::recursive_mutex mtx_;
    std::vector<std::shared_ptr<_SResEntry>> table_ VELMOR_GUARDED_BY(mtx_);
};

}  // namespace velmor
