#pragma once
// _CoreTask: the concrete framework task, backed by a host thread of its own (or by an
// existing thread it encloses) that drives one runnable. The task manager creates it
// through _CreateTask; the framework hub starts and stops its own task directly.
//
// Locks: ma_ serialises start, stop and join; md_ guards the task's data (the hub's run
// number, the delegate hand-over, steps of start and stop) and is the _tdMtx the
// abstract task's readers take; the abstract task's state mutex is a third one, built
// right after md_. All three are re-entrant _Mutex objects.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask.hpp"

#include <memory>
#include <optional>
#include <string>

namespace velmor {

class _CoreTaskProfile;

class _CoreTask : public _AbsCoreTask {
public:
    // Builds identity, error holder, phase object, mutexes and host thread of a task for
    // rbl_, or encloses the existing thread enclHThrd_; a failed build is undone and
    // leaves the task invalid. bFwHub_ marks the framework hub's own task.
    _CoreTask(std::shared_ptr<_CoreTaskProfile> fwtPrf_, std::shared_ptr<_AbsRunnable> rbl_,
              std::optional<std::string> taskName_, nanobind::handle rmask_, std::optional<long long> delayedStartMS_,
              std::shared_ptr<_IHostThread> enclHThrd_, bool bASEnclHThrd_, bool bFwHub_, nanobind::handle args_,
              nanobind::handle kwargs_, nanobind::handle tpAttrs_);

    // True while md_ is none: never built, or cleaned up.
    [[nodiscard]] bool _isInvalid() override;
    [[nodiscard]] bool _hpKA() override;
    [[nodiscard]] bool _isAutoStartEnclHThrdEnabled() override;
    [[nodiscard]] std::shared_ptr<_AbsRunnable> _dxUnit() override;
    // None for an invalid task.
    [[nodiscard]] std::shared_ptr<_AbsFwProfile> _daprofile() override;
    [[nodiscard]] std::shared_ptr<_TaskXSheet> _xcard() override;
    [[nodiscard]] std::shared_ptr<_Mutex> _tdMtx() override;
    // None when invalid or without runnable; under md_ for the hub task.
    [[nodiscard]] std::optional<long long> _xrNumber() override;
    // The runnable, through which the task sends; null when it or the task is not usable.
    [[nodiscard]] std::shared_ptr<_AbsRunnable> sendOperator();
    [[nodiscard]] std::string _logPrefixCtr() override;
    // -1 when invalid or without runnable; under md_ for the hub task.
    [[nodiscard]] long long _IncEuRNumber() override;
    void _PropagateLcDelegate() override { _PropagateLcDelegate(nullptr); }
    // Under md_, while the task has a delegate: lcDelegate_, or the task's own, to the runnable.
    void _PropagateLcDelegate(std::shared_ptr<_ILcDelegate> lcDelegate_);
    // eMiscComp when the task or its runnable is not usable.
    [[nodiscard]] _ELcCompID _GetLcCompID() override;
    [[nodiscard]] bool _StartTask(std::shared_ptr<_SemaphoreBase> semStart_, std::shared_ptr<_ATaskActPreCheck> tskOpPCheck_,
                                  std::shared_ptr<_AbsCoreTask> curTask_) override;
    [[nodiscard]] bool _StopTask(bool bCancel_, std::shared_ptr<_SemaphoreBase> semStop_,
                                 std::shared_ptr<_ATaskActPreCheck> tskOpPCheck_,
                                 std::shared_ptr<_AbsCoreTask> curTask_) override;
    [[nodiscard]] bool _JoinTask(std::shared_ptr<_Timeout> timeout_, std::shared_ptr<_ATaskActPreCheck> tskOpPCheck_,
                                 std::shared_ptr<_AbsCoreTask> curTask_) override;
    [[nodiscard]] _ETaskSelfCheckResultID _PcSelfCheck() override;
    // The task manager's factory: a new task, or null when the construction failed. The
    // arguments come in another order than the constructor's, without bFwHub_.
    [[nodiscard]] static std::shared_ptr<_CoreTask> _CreateTask(
        std::shared_ptr<_CoreTaskProfile> fwtPrf_, std::shared_ptr<_AbsRunnable> rbl_, std::optional<std::string> taskName_,
        nanobind::handle rmask_, std::shared_ptr<_IHostThread> enclHThrd_, bool bASEnclHThrd_,
        std::optional<long long> delayedStartMS_, nanobind::handle args_, nanobind::handle kwargs_,
        nanobind::handle tpAttrs_);
    [[nodiscard]] std::shared_ptr<_CoreTaskProfile> _dtaskProfile();
    // Releases what the task holds (the lock resources of an enclosing task among them)
    // and runs the abstract clean-up.
    void _CleanUp() override;
    // Asks the runnable for the cease life-sign block, which ends in CreateLcCeaseTLB.
    [[nodiscard]] std::shared_ptr<_LcCeaseTLB> _CreateCeaseTLB(bool bEnding_);

private:
    [[nodiscard]] std::string LogPrefix();
    [[nodiscard]] nanobind::object ResourceTimer();  // the profile's timer resource
    // The host thread's target: eRunning, the dynamic block, eFwHandling, the runnable,
    // the terminal phase.
    void SyncStart();
    void CleanUpOnCtorFailure(std::shared_ptr<_CoreTaskError> tskError_, nanobind::handle terrCIF_,
                              std::shared_ptr<_TaskEmblem> tskBadge_, std::shared_ptr<_CoreTaskProfile> fwtPrf_,
                              std::shared_ptr<_Mutex> ma_, std::shared_ptr<_Mutex> md_);

    std::atomic<std::shared_ptr<_Mutex>> ma_;         // task-API mutex
    std::atomic<std::shared_ptr<_Mutex>> md_;         // task-data mutex; none: invalid
    std::atomic<std::shared_ptr<_CoreTaskProfile>> tp_;  // the profile given, or none
    std::atomic<std::shared_ptr<_AbsRunnable>> r_;    // the runnable driven
    std::atomic<std::shared_ptr<_SemaphoreBase>> s_;  // the start semaphore; none for an enclosing task
    std::atomic<bool> bA_{false};                      // built without a profile
};

}  // namespace velmor
