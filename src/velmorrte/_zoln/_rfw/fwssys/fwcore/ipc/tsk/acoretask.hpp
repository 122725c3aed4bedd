#pragma once
// _AbsCoreTask: the abstract framework task behind every entry of the task table. It
// holds the task's identity, phase object, error holder, state mutex, host thread,
// app-task link, life-sign blocks and run values, answers every query about the task,
// and turns start, stop, join and self check into calls of its concrete subclass's hooks.
// Every hook and query has a neutral default, so a partial subclass (or a test's fake)
// provides only what it needs.
//
// Threads: queries come from any thread, also while another thread cleans the task up.
// Every field is one atomic unit (the API-context pair included), so a racing query
// sees a field's old value or none, and a held object stays alive for the reader.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value.hpp"
#include "velmorrte/support/kept_shared.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace velmor {

enum class _EExecutionCmdID : int;
enum class _EFwApiBookmarkID : int;
enum class _ELcCeaseTLBState : int;
enum class _ELcCompID : int;
enum class _ETaskApiContextID : int;
enum class _ETaskSelfCheckResultID : int;
enum class _ETaskState : int;
enum class _ETaskXPhaseID : int;
class _AbsFwProfile;
class _AbsRunnable;
class _ATaskActPreCheck;
class _CoreTaskError;
class _LcCeaseTLB;
class _LcDelegateClient;
class _LcDynamicTLB;
class _ILcDelegate;
class _Mutex;
class _SemaphoreBase;
class _TaskEmblem;
class _TaskPhase;
class _TaskXSheet;
class _Timeout;
class _IUTaskConn;
class _VmoBaseException;
struct _LcTLBEmblem;

// What a life-sign block keeps of a task's emblem; none for an emblem that is not valid.
[[nodiscard]] std::optional<_LcTLBEmblem> _LcTLBEmblemOf(const std::shared_ptr<_TaskEmblem>& em_);

// What the exception handling needs of an escaped exception: whether it is a task
// exception of the API, and the wrapped native exception when it is one.
struct _EscapedXcp {
    bool bXTaskXcp = false;
    std::shared_ptr<_VmoBaseException> wrapped;
};

// The task's host thread as the task keeps it: a thread object of the host (created by
// the task, or the thread it encloses). The implementation attaches when it asks it.
class _IHostThread {
public:
    virtual ~_IHostThread() = default;
    [[nodiscard]] virtual bool isAlive() const = 0;
    // Whether the calling thread's own thread object is this one.
    [[nodiscard]] virtual bool isCurrent() const = 0;
    // The thread object's identity; none when it has none.
    [[nodiscard]] virtual std::optional<long long> uid() const = 0;
    [[nodiscard]] virtual std::optional<std::string> name() const = 0;
};

// The locks that act on a task, in the one lock order (docs/lock-order.md): the task's
// data mutex (_tdMtx, taken for one read of the execution phase or API context, and by
// the error handler as its API mutex), then its state mutex (_tstMtx; re-entrant, so a
// phase query under it is fine), then an error entry's mutex, then what the lifecycle
// delegate and the guard behind it lock. The phase update calls the delegate with the
// state mutex held, never with an entry's mutex held. So the guard and the delegate
// must never wait for a task's state mutex (a phase query included) or an entry's mutex
// while they hold a lock of their own: they read what they need of a task first, or
// after giving their lock back. A thread enters a _TaskStateScope before it takes the
// state mutex: what a step logs (a line looks the task up under the task manager's md_,
// which comes before it) runs when its outermost hold has ended.
class _AbsCoreTask : public std::enable_shared_from_this<_AbsCoreTask> {
public:
    _AbsCoreTask() noexcept;
    virtual ~_AbsCoreTask();
    _AbsCoreTask(const _AbsCoreTask&) = delete;
    _AbsCoreTask& operator=(const _AbsCoreTask&) = delete;

    // ---- Hooks of the concrete task; the defaults fit a task with no concrete part.
    // True while the task cannot be used: queries answer neutrally, operations refuse.
    [[nodiscard]] virtual bool _isInvalid() { return false; }
    [[nodiscard]] virtual bool _isAutoStartEnclHThrdEnabled() { return false; }
    [[nodiscard]] virtual std::shared_ptr<_AbsFwProfile> _daprofile() { return nullptr; }
    [[nodiscard]] virtual std::shared_ptr<_AbsRunnable> _dxUnit() { return nullptr; }
    [[nodiscard]] virtual std::shared_ptr<_TaskXSheet> _xcard() { return nullptr; }
    // Taken around the reads of the execution phase and the API context; none: no lock.
    [[nodiscard]] virtual std::shared_ptr<_Mutex> _tdMtx() { return nullptr; }
    [[nodiscard]] virtual _ELcCompID _GetLcCompID();
    [[nodiscard]] virtual bool _StartTask(std::shared_ptr<_SemaphoreBase> semStart_,
                                          std::shared_ptr<_ATaskActPreCheck> tskOpPCheck_,
                                          std::shared_ptr<_AbsCoreTask> curTask_);
    [[nodiscard]] virtual bool _StopTask(bool bCancel_, std::shared_ptr<_SemaphoreBase> semStop_,
                                         std::shared_ptr<_ATaskActPreCheck> tskOpPCheck_,
                                         std::shared_ptr<_AbsCoreTask> curTask_);
    [[nodiscard]] virtual bool _JoinTask(std::shared_ptr<_Timeout> timeout_, std::shared_ptr<_ATaskActPreCheck> tskOpPCheck_,
                                         std::shared_ptr<_AbsCoreTask> curTask_);
    // Passes the delegate just set on the task on to the objects that need it.
    virtual void _PropagateLcDelegate() {}
    // The task's own self check, asked on its host thread only; the default is the
    // lifecycle client's base check.
    [[nodiscard]] virtual _ETaskSelfCheckResultID _PcSelfCheck();
    // Whether the command last returned by the task's API callbacks was Abort.
    [[nodiscard]] virtual bool _hpKA() { return false; }
    [[nodiscard]] virtual std::string _logPrefixCtr() { return {}; }
    // The error handler's part: true when the task is to abort.
    [[nodiscard]] virtual bool _ProcUnhandledXcp(const std::shared_ptr<_VmoBaseException>& xcp_) {
        (void)xcp_;
        return false;
    }
    // The command the task's pending errors call for.
    [[nodiscard]] virtual _EExecutionCmdID _ProcErrors();
    // The client through which the task reaches the lifecycle (its error handler); null:
    // the reactions find the lifecycle unbound.
    [[nodiscard]] virtual _LcDelegateClient* _lcClient() noexcept { return nullptr; }

    // ---- Identity and kind: none or false for an invalid task.
    // isValid() is the negation of the hook _isInvalid(); replace the hook, not this.
    [[nodiscard]] virtual bool isValid() const { return !Invalid(); }
    // Whether the task notes its end (_TaskEndNotices) once it is no longer valid and once
    // its application task is no longer connected, so that the task table need not ask it
    // between such notices.
    [[nodiscard]] virtual bool _announcesItsEnd() const { return false; }
    [[nodiscard]] virtual std::optional<long long> dtaskUID() const;
    [[nodiscard]] virtual std::optional<std::string> dtaskName() const;
    [[nodiscard]] virtual bool isCoreTask() const;
    [[nodiscard]] virtual std::optional<long long> dHThrdUID() const;
    [[nodiscard]] virtual std::optional<std::string> dHThrdName() const;
    [[nodiscard]] virtual bool _isCoreThread();
    [[nodiscard]] virtual std::shared_ptr<_CoreTaskError> taskError() { return _tskError(); }
    // Whether the task holds no error holder, or one free of errors; no validity test.
    [[nodiscard]] virtual bool _isErrorHolderFree();
    [[nodiscard]] virtual std::shared_ptr<_TaskEmblem> taskEmblem() { return _tskBadge(); }
    // Whether taskEmblem() holds one.
    [[nodiscard]] virtual bool _holdsTaskEmblem() { return taskEmblem() != nullptr; }
    [[nodiscard]] std::optional<long long> threadUID() const;
    [[nodiscard]] std::optional<long long> threadNID() const;
    [[nodiscard]] bool isFwHub();
    [[nodiscard]] bool isCCoreThread();
    [[nodiscard]] bool isEnclosingPyThread();
    [[nodiscard]] bool isEnclosingStartupThread();
    [[nodiscard]] bool isAutoEnclosed();
    [[nodiscard]] bool isAutoStartEnclHThrdEnabled();
    [[nodiscard]] bool isErrorFree();
    [[nodiscard]] bool isErrorHandlingAvailable();
    [[nodiscard]] bool isCurrentTask();
    // The host thread is alive, after the phase was brought up to date; no validity test.
    [[nodiscard]] bool isAlive() { return _isAlive(); }
    [[nodiscard]] bool _isAlive();
    [[nodiscard]] std::shared_ptr<_AbsFwProfile> daprofile();
    [[nodiscard]] std::shared_ptr<_IHostThread> dHThrd() const { return _dHThrd(); }
    [[nodiscard]] std::shared_ptr<_AbsRunnable> dxUnit() { return _dxUnit(); }
    [[nodiscard]] std::shared_ptr<_TaskXSheet> xCard() { return _xcard(); }

    // ---- Phase: false for an invalid task, else the predicate of the current phase.
    // The current phase; none when the task has no phase object.
    [[nodiscard]] virtual std::optional<_ETaskState> dtaskPhaseID();
    [[nodiscard]] bool isStarted();
    [[nodiscard]] bool isPendingRun();
    [[nodiscard]] bool isRunning();
    [[nodiscard]] bool isDone();
    [[nodiscard]] bool isCanceled();
    [[nodiscard]] bool isFailed();
    [[nodiscard]] bool isTerminated();
    [[nodiscard]] bool isTerminating();
    [[nodiscard]] bool isPendingStopRequest();
    [[nodiscard]] bool isPendingCancelRequest();
    [[nodiscard]] bool isStopping();
    [[nodiscard]] bool isCanceling();
    [[nodiscard]] bool isAborting();

    // ---- Run values: eNA / eDontCare for an invalid task.
    [[nodiscard]] _ETaskXPhaseID _GetTaskXPhase();
    [[nodiscard]] virtual _ETaskApiContextID _GetTaskApiContext();
    [[nodiscard]] virtual std::optional<_ETaskXPhaseID> taskXPhase() { return _GetTaskXPhase(); }
    [[nodiscard]] _ETaskApiContextID taskApiContext() { return _GetTaskApiContext(); }
    // The run number; a concrete task may read it its own way. None after the clean-up.
    [[nodiscard]] virtual std::optional<long long> _xrNumber() { return _xrNum(); }
    [[nodiscard]] virtual _LogValue xrNumber();
    [[nodiscard]] std::optional<_EFwApiBookmarkID> fwApiBookmarkID() const { return _fwapiBM(); }
    [[nodiscard]] std::shared_ptr<_LcDynamicTLB> lcDynamicTLB() const { return _lcDynTLB(); }
    [[nodiscard]] std::shared_ptr<_LcCeaseTLB> lcCeaseTLB() const { return _lcCeaseTLB(); }
    // No validity test: a cleaned-up task has no cease block. Until a first block is
    // stored the answer is eNone (the enumeration's zero) without reading ctlb_, whose
    // read locks its control word: every delivery asks.
    [[nodiscard]] _ELcCeaseTLBState ceaseTLBState() const {
        return bCtlbEver_.load(std::memory_order_acquire) ? HeldCeaseTLBState() : _ELcCeaseTLBState{};
    }
    [[nodiscard]] virtual bool isInLcCeaseMode();
    // The text form; the bare class name of an invalid task.
    [[nodiscard]] virtual std::string _ToString();
    // The name of the most-derived class as the text form shows it.
    [[nodiscard]] virtual std::string _ClassName() const { return "_AbsCoreTask"; }

    // ---- Life-sign blocks.
    // Makes the dynamic block once: the shared dummy for an auto-enclosed task or a C
    // framework thread, a real block once the task runs. Answers the block held.
    std::shared_ptr<_LcDynamicTLB> CreateLcTLB();
    // Makes the cease block once, only beside a real dynamic block.
    std::shared_ptr<_LcCeaseTLB> CreateLcCeaseTLB(std::shared_ptr<_Mutex> md_, bool bEnding_);
    // The lifecycle component id, or none for a task that has none.
    [[nodiscard]] virtual std::optional<_ELcCompID> GetLcCompID() { return _GetLcCompID(); }

    // ---- Templates: false for an invalid task without asking the hook.
    [[nodiscard]] bool StartTask(std::shared_ptr<_SemaphoreBase> semStart_ = nullptr,
                                 std::shared_ptr<_ATaskActPreCheck> tskOpPCheck_ = nullptr,
                                 std::shared_ptr<_AbsCoreTask> curTask_ = nullptr);
    [[nodiscard]] bool StopTask(bool bCancel_ = false, std::shared_ptr<_SemaphoreBase> semStop_ = nullptr,
                                std::shared_ptr<_ATaskActPreCheck> tskOpPCheck_ = nullptr,
                                std::shared_ptr<_AbsCoreTask> curTask_ = nullptr);
    [[nodiscard]] bool JoinTask(std::shared_ptr<_Timeout> timeout_ = nullptr,
                                std::shared_ptr<_ATaskActPreCheck> tskOpPCheck_ = nullptr,
                                std::shared_ptr<_AbsCoreTask> curTask_ = nullptr);
    // An invalid task answers eScrStop, like the check itself: a result that is not OK,
    // never one that reads as "not checked yet".
    [[nodiscard]] _ETaskSelfCheckResultID SelfCheckTask() { return _SelfCheckTask(); }
    // The stored result while it is not OK; otherwise the lifecycle client's base check
    // and, on the host thread of a started task, the task's own check. Stores the answer.
    [[nodiscard]] _ETaskSelfCheckResultID _SelfCheckTask();

    // ---- Setters of the run values: nothing on an invalid task.
    virtual void _SetTaskXPhase(_ETaskXPhaseID xphaseID_);
    void _SetTaskApiContext(_ETaskApiContextID eApiCtxID_);
    void _SetFwApiBookmark(_EFwApiBookmarkID eFwApiBookmarkID_);
    // The new run number (the first is 0); -1 for an invalid task.
    [[nodiscard]] virtual long long _IncEuRNumber();
    // Sets or clears the lifecycle delegate through the lifecycle client and passes a
    // delegate that is set afterwards on; clearing is not passed on.
    void _PcSetLcDelegate(std::shared_ptr<_ILcDelegate> lcPxy_, bool bForceUnset_ = false);

    // ---- Phase changes.
    // Writes the phase and answers the phase held afterwards, which may differ;
    // eInitialized for an invalid task, none without a phase object.
    [[nodiscard]] virtual std::optional<_ETaskState> _SetGetTaskPhase(_ETaskState newSt_);

    // The framework task that drives this one: a framework task drives itself. Null for
    // a task not owned by a shared pointer.
    [[nodiscard]] std::shared_ptr<_AbsCoreTask> _dTask() { return weak_from_this().lock(); }

    // The task-side reactions of the lifecycle on this task (see _LcDelegateClient).
    // They need the task owned by a shared pointer: otherwise none, false and Abort.
    [[nodiscard]] std::optional<_ETaskState> _CheckSetTaskPhase(_ETaskState newState_, bool bSetOnly_ = false);
    [[nodiscard]] bool _CheckNotifyLcFailure();
    [[nodiscard]] _EExecutionCmdID _HandleXcp(const _EscapedXcp& xcp_, bool bCaughtByApiXtor_ = true);

    // ---- Clean-up: runs _CleanUp() once, whichever thread asks first.
    void CleanUp();
    [[nodiscard]] bool _isCleanedUp() const noexcept { return cleanedUp_.load(std::memory_order_acquire); }

    // ---- Protected accessors: one field each, no check, no lock, no report. Set by the
    // concrete task's constructor (state mutex first, then host thread, app-task link,
    // emblem, error holder and phase object) and by the operations above.
    [[nodiscard]] std::shared_ptr<_TaskPhase> _tskState() const { return tst_.load(); }
    void _tskState(std::shared_ptr<_TaskPhase> vv_) { tst_.store(std::move(vv_)); }
    [[nodiscard]] std::optional<_ETaskXPhaseID> _tskXPhase() const;
    void _tskXPhase(std::optional<_ETaskXPhaseID> vv_);
    // The current context, or the previous one while the current is eDontCare.
    [[nodiscard]] std::optional<_ETaskApiContextID> _tskApiCtx() const;
    // The current context becomes the previous one, in the same step.
    void _tskApiCtx(std::optional<_ETaskApiContextID> vv_);
    [[nodiscard]] std::shared_ptr<_TaskEmblem> _tskBadge() const { return tb_.load(); }
    // The emblem, or null, without touching its count: it stays valid for the task's life.
    [[nodiscard]] _TaskEmblem* _tskBadgePtr() const noexcept { return tb_.get(); }
    // A new emblem may enclose where the old one did not: the phase asks again.
    void _tskBadge(std::shared_ptr<_TaskEmblem> vv_);
    [[nodiscard]] std::shared_ptr<_CoreTaskError> _tskError() const { return te_.load(); }
    // The error holder, or null, without touching its count: it stays valid for the task's life.
    [[nodiscard]] _CoreTaskError* _tskErrorPtr() const noexcept { return te_.get(); }
    void _tskError(std::shared_ptr<_CoreTaskError> vv_) { te_.store(std::move(vv_)); }
    [[nodiscard]] std::shared_ptr<_IHostThread> _dHThrd() const { return dht_.load(); }
    void _dHThrd(std::shared_ptr<_IHostThread> vv_) { dht_.store(std::move(vv_)); }
    [[nodiscard]] virtual std::shared_ptr<_IUTaskConn> _utConn() { return uc_.load(); }
    void _utConn(std::shared_ptr<_IUTaskConn> vv_) { uc_.store(std::move(vv_)); }
    [[nodiscard]] std::optional<long long> _xrNum() const;
    void _xrNum(std::optional<long long> vv_);
    [[nodiscard]] std::optional<_EFwApiBookmarkID> _fwapiBM() const;
    void _fwapiBM(std::optional<_EFwApiBookmarkID> vv_);
    [[nodiscard]] std::shared_ptr<_LcDynamicTLB> _lcDynTLB() const { return dtlb_.load(); }
    void _lcDynTLB(std::shared_ptr<_LcDynamicTLB> vv_) { dtlb_.store(std::move(vv_)); }
    [[nodiscard]] std::shared_ptr<_LcCeaseTLB> _lcCeaseTLB() const { return ctlb_.load(); }
    void _lcCeaseTLB(std::shared_ptr<_LcCeaseTLB> vv_);
    // The state mutex guarding the phase; null without one.
    [[nodiscard]] virtual std::shared_ptr<_Mutex> _tstMtx() { return mst_.load(); }
    void _tstMtx(std::shared_ptr<_Mutex> mtxTST_) { mst_.store(std::move(mtxTST_)); }
    [[nodiscard]] _ETaskSelfCheckResultID _selfCheckResult() const { return static_cast<_ETaskSelfCheckResultID>(sr_.load()); }
    void _selfCheckResult(_ETaskSelfCheckResultID scr_);

protected:
    // The execution phase and the next run number, as the hooks set them once the task is
    // judged valid: each one store, reported to the life-sign block. The run number stays
    // -1 once dropped.
    void StoreXPhase(_ETaskXPhaseID xphaseID_) noexcept;
    [[nodiscard]] long long StepEuRNumber() noexcept;
    // The phase object, or null; it stays valid for the task's life.
    [[nodiscard]] _TaskPhase* _tskPhase() const noexcept { return tst_.get(); }
    // Releases what the task owns (phase object, error holder, emblem, state mutex) and
    // drops the rest; the self-check result stays. A concrete task that replaces it
    // calls it.
    virtual void _CleanUp();
    // The error handler's part of the clean-up; by default the lifecycle client's own.
    virtual void _CleanUpFaultHandler();

private:
    [[nodiscard]] bool Invalid() const { return const_cast<_AbsCoreTask*>(this)->_isInvalid(); }
    // ceaseTLBState() once a cease block was stored.
    [[nodiscard]] _ELcCeaseTLBState HeldCeaseTLBState() const;
    [[nodiscard]] bool PhaseIs(bool (*pred_)(_ETaskState));
    [[nodiscard]] bool EmblemIs(bool (*pred_)(const _TaskEmblem&));
    [[nodiscard]] bool IsUnsupervised();
    void UpdateDynTLB(std::optional<long long> euRNumber_, std::optional<_ETaskXPhaseID> xphaseID_,
                      std::optional<_ETaskState> tskState_, std::optional<bool> bCleanedUp_);

    static constexpr long long kNoNumber = INT64_MIN;  // the run number dropped

    std::atomic<std::shared_ptr<_Mutex>> mst_;
    // The phase query reads the plain pointer: the field keeps every phase it held alive.
    _KeptShared<_TaskPhase> tst_;
    // Read on every message (the ids, the error check, the run values' record): their
    // readers take the plain pointer, the fields keeping each object they held alive.
    _KeptShared<_TaskEmblem> tb_;
    _KeptShared<_CoreTaskError> te_;
    std::atomic<std::shared_ptr<_IHostThread>> dht_;
    std::atomic<std::shared_ptr<_IUTaskConn>> uc_;
    std::atomic<int> sr_;
    std::atomic<long long> xrn_;
    std::atomic<int> abm_;
    _KeptShared<_LcDynamicTLB> dtlb_;
    std::atomic<std::shared_ptr<_LcCeaseTLB>> ctlb_;
    // Set before the first cease block is stored, never cleared: until then the cease
    // state query answers eNone without reading ctlb_, whose read locks its control word.
    std::atomic<bool> bCtlbEver_{false};
    std::atomic<std::uint64_t> ctx_;  // the current API context in the low half, the previous in the high
    std::atomic<int> tphid_;
    std::atomic<bool> cleanedUp_{false};
};

// Whether task_ is valid and its emblem encloses no host thread: an answer that holds
// until its emblem is replaced.
[[nodiscard]] bool _EmblemNeverEncloses(_AbsCoreTask& task_);

}  // namespace velmor
