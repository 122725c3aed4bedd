#pragma once
// _CoreTask: the concrete framework task, backed by a host thread of its own (or by an
// existing thread it encloses) that drives one runnable. The task manager creates it
// through _CreateTask; the framework hub builds its own task with bFwHub. It is the C++
// part of a Python task instance (the abstract task's class), which it keeps alive
// from construction until its clean-up, so the task manager may hold the part alone.
//
// Locks, all re-entrant _Mutex objects: ma_ serialises start, stop and join; md_ guards
// the task's data (the hub's run number, the delegate hand-over, the runtime ids) and is
// the _tdMtx the abstract task's readers take; the abstract task's state mutex _tstMtx
// guards the phase and the start hand-over s_. Order: ma_ before _tstMtx and md_
// before _tstMtx, never the reverse; ma_ and md_ are never held together; neither is
// held while the task waits for another subsystem (docs/lock-order.md). No task lock is
// held while the runnable runs.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask_hooks_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretaskerror.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirectorimpl_table.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskphase.hpp"
#include "velmorrte/support/annotations.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace velmor {

class _BinarySemaphore;
class _CoreTaskProfile;

// The constructor's arguments as the caller gave them; a null handle counts as None.
struct _CoreTaskArgs {
    nanobind::handle fwtPrf{};
    nanobind::handle rbl{};
    nanobind::handle taskName{};
    nanobind::handle rmask{};
    nanobind::handle delayedStartMS{};
    nanobind::handle enclHThrd{};
    nanobind::handle bASEnclHThrd{};
    nanobind::handle args{};
    nanobind::handle kwargs{};
    nanobind::handle tpAttrs{};
    bool bFwHub = false;
};

class _CoreTask final : public _AbsCoreTaskPyPart, public _TaskInstHooks {
public:
    // Builds identity, error holder, phase object, mutexes and host thread of the task
    // on its instance self_ (which carries this part), or encloses the profile's thread;
    // an enclosing task whose profile says so then runs to its end. A failure is
    // reported and undone, and leaves the task invalid; nothing detected raises.
    void _Construct(nanobind::handle self_, const _CoreTaskArgs& args_);
    // The task manager's factory: a constructed, not started task, or None after a report.
    [[nodiscard]] static nanobind::object _CreateTask(const _CoreTaskArgs& args_);

    // ---- Hooks of the abstract task; neutral for an invalid task or one without runnable.
    // True once md_ is gone: never built, or cleaned up.
    [[nodiscard]] bool _isInvalid() override { return !bMd_.load(std::memory_order_acquire); }
    // dtaskPhaseID() in line: the class is final and keeps that hook, so the answer is the
    // same without its two virtual calls. A task view reads it a dozen times per message.
    [[nodiscard]] std::optional<_ETaskState> _PlainPhaseID() const {
        const int code = _PlainPhaseCode();
        if (code == _TaskPhase::kNoStateCode)
            return std::nullopt;
        return static_cast<_ETaskState>(code);
    }
    // The same as the state's value, _TaskPhase::kNoStateCode for none: a task view keeps
    // it as an integer. In line at each check point (the compiler is told, as it
    // otherwise keeps it a call).
    [[nodiscard, gnu::always_inline]] int _PlainPhaseCode() const {
        _TaskPhase* const ph = bMd_.load(std::memory_order_acquire) ? _tskPhase() : nullptr;
        return ph != nullptr ? ph->_StateCode() : _TaskPhase::kNoStateCode;
    }
    [[nodiscard]] bool _announcesItsEnd() const override { return true; }
    // Every delivery asks it: the holder read without its count (the class keeps taskError()).
    [[nodiscard]] bool _isErrorHolderFree() override {
        _CoreTaskError* const te = _tskErrorPtr();
        return te == nullptr || te->isErrorFree();
    }
    [[nodiscard]] bool _holdsTaskEmblem() override { return _tskBadgePtr() != nullptr; }
    [[nodiscard]] bool _hpKA() override;
    [[nodiscard]] bool _isAutoStartEnclHThrdEnabled() override;
    [[nodiscard]] std::shared_ptr<_AbsRunnable> _dxUnit() override;
    [[nodiscard]] std::shared_ptr<_AbsFwProfile> _daprofile() override;
    [[nodiscard]] std::shared_ptr<_TaskXSheet> _xcard() override;
    [[nodiscard]] std::shared_ptr<_Mutex> _tdMtx() override { return md_.load(); }
    // Read under md_ for the hub's task.
    [[nodiscard]] std::optional<long long> _xrNumber() override;
    [[nodiscard]] std::string _logPrefixCtr() override;
    // -1 when invalid or without runnable; counted under md_ for the hub's task.
    [[nodiscard]] long long _IncEuRNumber() override { return _PlainIncEuRNumber(); }
    // _IncEuRNumber() and _SetTaskXPhase() without their virtual calls, for the delivery
    // that holds this part of a task whose class keeps them (the class is final).
    [[nodiscard]] long long _PlainIncEuRNumber() {
        if (!bMd_.load(std::memory_order_acquire) || !bRbl_.load(std::memory_order_acquire))
            return -1;
        return bHubTask_.load(std::memory_order_relaxed) ? HubIncEuRNumber() : StepEuRNumber();
    }
    void _PlainSetTaskXPhase(_ETaskXPhaseID xphaseID_) {
        if (bMd_.load(std::memory_order_acquire))
            StoreXPhase(xphaseID_);
    }
    void _PropagateLcDelegate() override { _PropagateLcDelegate(nullptr); }
    // Under md_, while the task has a delegate: lcDelegate_, or the task's own, to the runnable.
    void _PropagateLcDelegate(const std::shared_ptr<_ILcDelegate>& lcDelegate_);
    [[nodiscard]] _ELcCompID _GetLcCompID() override;
    [[nodiscard]] _ETaskSelfCheckResultID _PcSelfCheck() override;

    // Start: a new host thread needs semStart_ (a _BinarySemaphore), which the runnable
    // gives once its start checks are done; an enclosing task takes none and runs to
    // its end on the calling thread. False when refused; an ignorable start gives
    // semStart_ back and answers true. Never waits for the semaphore itself.
    [[nodiscard]] bool _StartTask(std::shared_ptr<_SemaphoreBase> semStart_, std::shared_ptr<_ATaskActPreCheck> tskOpPCheck_,
                                  std::shared_ptr<_AbsCoreTask> curTask_) override {
        const bool given = semStart_ != nullptr;
        return StartGiven(given, std::move(semStart_), std::move(tskOpPCheck_), std::move(curTask_));
    }
    // The same for a caller who may have given something that is no semaphore
    // (bSemGiven_ with semStart_ null): refused as a semaphore of the wrong kind.
    [[nodiscard]] bool StartGiven(bool bSemGiven_, std::shared_ptr<_SemaphoreBase> semStart_,
                                  std::shared_ptr<_ATaskActPreCheck> tskOpPCheck_, std::shared_ptr<_AbsCoreTask> curTask_);
    // A request, never a wait: a running task gets its pending stop or cancel and its
    // runnable's message wait is woken. A request during a pending start is kept and
    // placed by the host thread once the task runs.
    [[nodiscard]] bool _StopTask(bool bCancel_, std::shared_ptr<_SemaphoreBase> semStop_,
                                 std::shared_ptr<_ATaskActPreCheck> tskOpPCheck_,
                                 std::shared_ptr<_AbsCoreTask> curTask_) override;
    // Waits in steps, detached, until the task ends (true), the time-out runs out, the
    // coordinated shutdown runs for the task or the wait is interrupted (false).
    [[nodiscard]] bool _JoinTask(std::shared_ptr<_Timeout> timeout_, std::shared_ptr<_ATaskActPreCheck> tskOpPCheck_,
                                 std::shared_ptr<_AbsCoreTask> curTask_) override;

    // Asks the runnable for the cease life-sign block, which ends in CreateLcCeaseTLB.
    [[nodiscard]] std::shared_ptr<_LcCeaseTLB> _CreateCeaseTLB(bool bEnding_);
    // The clean-up in its fixed order (the handler's clean-up reaches it): runnable
    // detached, timer and owned profile released, the abstract task's release, the
    // mutexes, the lock holds of an enclosing task. Once; needs an attached thread.
    void _OwnerCleanUp() override;

    // ---- The Python objects the task holds; None when it holds none.
    [[nodiscard]] nanobind::object _runnablePy() const VELMOR_EXCLUDES(refsMtx_);
    [[nodiscard]] nanobind::object _profilePy() const VELMOR_EXCLUDES(refsMtx_);
    [[nodiscard]] std::string _logPrefix();

    // ---- What the task manager asks beyond the seam. Start, stop and join share their
    // names with the hooks above, which stay reachable beside them.
    [[nodiscard]] bool _isHostAlive() const override;
    [[nodiscard]] std::optional<_EFwApiBookmarkID> _fwApiBookmark() const override { return fwApiBookmarkID(); }
    [[nodiscard]] bool _hasSupervisedTLB() const override;
    [[nodiscard]] bool _isCeaseBlockNone() const override { return lcCeaseTLB() == nullptr; }
    void _ReleaseTask() override;
    [[nodiscard]] _EATaskActCTID _JudgeTaskOp(_EATaskActID taskOpID_, const std::shared_ptr<_ATaskActPreCheck>& given_) override;
    [[nodiscard]] bool _StartTask(const std::shared_ptr<_BinarySemaphore>& semStart_, const std::shared_ptr<_ATaskActPreCheck>& given_,
                                  const std::shared_ptr<_AbsCoreTask>& curTask_) override;
    [[nodiscard]] bool _StopTask(bool bCancel_, const std::shared_ptr<_BinarySemaphore>& semStop_,
                                 const std::shared_ptr<_ATaskActPreCheck>& given_, const std::shared_ptr<_AbsCoreTask>& curTask_) override;
    [[nodiscard]] bool _JoinTask(const _Timeout* timeout_, const std::shared_ptr<_ATaskActPreCheck>& given_,
                                 const std::shared_ptr<_AbsCoreTask>& curTask_) override;
    [[nodiscard]] _ETaskSelfCheckResultID _SelfCheckTask() override { return _AbsCoreTask::_SelfCheckTask(); }
    void _SetFwApiBookmark(_EFwApiBookmarkID eFwApiBookmarkID_) override { _AbsCoreTask::_SetFwApiBookmark(eFwApiBookmarkID_); }
    [[nodiscard]] bool _isAutoStartEnclHThrdEnabled() const override {
        return const_cast<_CoreTask*>(this)->_isAutoStartEnclHThrdEnabled();
    }

    // The host thread's target and the synchronous run of an enclosing task (on the
    // enclosed thread): eRunning, the dynamic block, the runnable's run, the final phase.
    void _HostThreadEntry();
    void _SyncStart();

private:
    // The hub's task counts its run number under md_.
    [[nodiscard]] long long HubIncEuRNumber();
    // The pre-check of taskOpID_ for this task: given_ updated, or a new one.
    [[nodiscard]] std::shared_ptr<_ATaskActPreCheck> PreCheck(_EATaskActID taskOpID_, const std::shared_ptr<_ATaskActPreCheck>& given_);
    // The emblem's thread ids, filled in from the host thread where missing; under md_.
    void RefreshRuntimeIDs();
    // eFailed, eCanceled or eDone, by how the run ended.
    void SetFinalPhase();
    // The bookmark of curTask_ to restore, when this task drives an application task.
    [[nodiscard]] std::optional<_EFwApiBookmarkID> SavedBookmark(const std::shared_ptr<_AbsCoreTask>& curTask_);
    // How a join ended: the task seen ended within the limit, not seen so, or released
    // before the join looked at it.
    enum class JoinEnd { eJoined, eNotJoined, eReleased };
    [[nodiscard]] JoinEnd Join(std::shared_ptr<_Timeout> timeout_, std::shared_ptr<_ATaskActPreCheck> tskOpPCheck_,
                               std::shared_ptr<_AbsCoreTask> curTask_);
    [[nodiscard]] bool JoinWait(std::optional<_Timeout> tout_);
    // Whether the running coordinated shutdown decides this task's end, so that a join
    // stops waiting for it.
    [[nodiscard]] bool IsEndLeftToShutdown();
    void CleanUpOnCtorFailure(nanobind::handle tskError_, nanobind::handle terrCIF_, nanobind::handle tskBadge_,
                              nanobind::handle fwtPrf_);
    // Drops the Python references; the instance may go once the caller lets it.
    void DropRefs() VELMOR_EXCLUDES(refsMtx_);
    // Whether this task drives an application task's runnable and has run to its end.
    [[nodiscard]] bool IsEndedXTaskDriver();
    // The clean-up of that runnable once the task is released; a failure is unraisable.
    static void ReleaseEndedXTaskRunnable(nanobind::handle rbl_);

    std::atomic<std::shared_ptr<_Mutex>> ma_;  // task-API mutex
    std::atomic<std::shared_ptr<_Mutex>> md_;  // task-data mutex; none: invalid
    // Whether md_ holds a mutex, written with it: the validity test of every state read
    // then copies no shared pointer, whose count both sender and receiver threads touch.
    std::atomic<bool> bMd_{false};
    // The start semaphore between the start and the host thread's take-over; written
    // and taken under _tstMtx (atomic for the readers of the stop).
    std::atomic<std::shared_ptr<_BinarySemaphore>> s_;
    // A stop (ePendingStopRequest) or cancel asked while the start was pending, placed
    // by the host thread; -1: none. Under _tstMtx.
    std::atomic<int> pendingReq_{-1};
    std::atomic<bool> bA_{false};        // the task built its profile and owns it
    std::atomic<bool> bHubTask_{false};  // fixed at construction
    std::atomic<std::shared_ptr<_CoreTaskProfile>> tpCpp_;
    std::atomic<std::shared_ptr<_AbsRunnable>> rCpp_;
    // Whether rCpp_ holds a runnable, written with it: the run number's test reads it.
    std::atomic<bool> bRbl_{false};
    mutable std::mutex refsMtx_;  // guards the references below; held only to copy or swap them
    nanobind::object tp_ VELMOR_GUARDED_BY(refsMtx_);    // the profile
    nanobind::object r_ VELMOR_GUARDED_BY(refsMtx_);     // the runnable
    nanobind::object selfRef_ VELMOR_GUARDED_BY(refsMtx_);  // the instance, kept until the clean-up
};

// The task a Python instance of _CoreTask carries, or null.
[[nodiscard]] std::shared_ptr<_CoreTask> _CoreTaskOf(nanobind::handle task_) noexcept;
// The Python class; imports coretask first when needed.
[[nodiscard]] nanobind::handle _CoreTaskClass();
// Whether task_ is of exactly the Python class or another framework task class kept as
// built (_KeepPlainTaskClass), which still answers every member with what it was built
// with: a C++ caller may then read the task on its C++ part rather than through its
// attributes. A class changed since is judged once per version of it. Needs an
// attached thread.
[[nodiscard]] bool _IsPlainCoreTask(nanobind::handle task_);
// Keeps cls_, a framework subclass of _CoreTask made at its module's load that changes
// none of the members C++ readers of a task ask, as built: call before any instance exists.
void _KeepPlainTaskClass(nanobind::handle cls_);

// The set-up of the module coretask: the class, and the task manager's factory.
void _BindCoreTask(nanobind::module_& m_);

}  // namespace velmor
