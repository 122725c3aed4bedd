#pragma once
// The lifecycle delegate: the one object through which the framework's tasks and
// components reach the lifecycle. At most one is valid in the process. Owner-protected:
// only the lifecycle manager releases it, by its pass. The API lock is taken before the
// mode lock, never the other way round.
// Its locks in the one lock order: docs/lock-order.md.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegatedefines.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcifs.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcreclock.hpp"
#include "velmorrte/support/annotations.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velmor {

class _BinarySemaphore;
class _FwHubLink;
class _LcPhase;
class _FwStartupSetup;
class _LcMonitorImpl;
class _LcWarden;
class _Mutex;
class _TaskInfo;
struct _LcWardenTaskArg;

class _LcDelegate final : public _ILcDelegate, public std::enable_shared_from_this<_LcDelegate> {
    struct _Token {};

public:
    // Never fails loudly: a refused construction gives an invalid delegate and records
    // the lifecycle set-up failure. ppass_ none is no pass: the object is refused too.
    [[nodiscard]] static std::shared_ptr<_LcDelegate> _Create(std::optional<long long> ppass_,
                                                              std::optional<_ELcScope> lcScope_,
                                                              std::shared_ptr<_LcWarden> lcWarden_,
                                                              std::shared_ptr<_LcMonitorImpl> lcMon_,
                                                              std::shared_ptr<_FwStartupSetup> startupCfg_);
    _LcDelegate(_Token, long long ppass_) noexcept : _ILcDelegate(ppass_) {}

    // The published delegate, or null.
    [[nodiscard]] static std::shared_ptr<_LcDelegate> _sgltn();

    [[nodiscard]] bool _isInvalid() const noexcept { return !valid_.load(std::memory_order_acquire); }
    [[nodiscard]] bool _isUnavailable() { return _isInvalid() || _PxyIsLcDelegateModeShutdown(); }

    // ---- Operation mode; every read and write of the mode under the mode lock.
    [[nodiscard]] bool _PxyIsLcDelegateModeNormal() override;
    [[nodiscard]] bool _PxyIsLcDelegateModeShutdown() override;
    [[nodiscard]] bool _PxyIsLcMonShutdownEnabled() override;
    // Turns idle or normal into the cease mode once coordinated shutdown is enabled.
    [[nodiscard]] _ELcOperationModeID _PxyGetLcDelegateOperationMode() override;

    // ---- Shutdown requests, for the lifecycle manager.
    // Whether the request opens a later shutdown phase than the monitor's current one;
    // false on a released delegate.
    [[nodiscard]] bool _PxyCheckSDRequest(_ELcSDRequest sdRequest_);
    // A reply (bPrvRequestReply_) is given while the caller holds the API lock: the hold
    // is given back on every way out. The framework main task's answer, or false.
    [[nodiscard]] bool _PxyOnProcSDRequest(_ELcSDRequest sdRequest_, std::optional<_ELcCompID> failedCompID_ = std::nullopt,
                                           std::shared_ptr<_FatalLog> frcError_ = nullptr,
                                           std::shared_ptr<_AbsCoreTask> atask_ = nullptr, bool bPrvRequestReply_ = false);
    void _PxyCheckSetCurSDPhase(_ELcSDRequest sdRequest_, std::optional<_ELcCompID> failedCompID_ = std::nullopt);

    struct _DecodedMode {
        bool bNormal = false;
        bool bPreShutdown = false;
        bool bShutdown = false;
    };
    // None (after a report) for a mask that is no consistent mode.
    [[nodiscard]] std::optional<_DecodedMode> _DecodeCurOpBM();
    // Adds the mode; pre-shutdown and shutdown replace the modes below them. Idle does nothing.
    void _UpdateLcOpBM(_ELcOpModeBitFlag eOpMode_);

    // ---- Lifecycle queries, answered by the guard; neutral on an invalid delegate
    // (operability also in shutdown mode).
    [[nodiscard]] bool _PxyIsLcOperable() override;
    [[nodiscard]] bool _PxyIsLcCoreOperable() override;
    [[nodiscard]] bool _PxyIsMainXTaskStarted() override;
    [[nodiscard]] bool _PxyIsMainXTaskStopped() override;
    [[nodiscard]] bool _PxyIsMainXTaskFailed() override;
    [[nodiscard]] bool _PxyIsTaskDirectorFailed() override;
    [[nodiscard]] bool _PxyHasLcAnyFailureState() override;
    [[nodiscard]] std::shared_ptr<_LcFrcPanel> _PxyGetLcFrcPanel() override;
    [[nodiscard]] bool _PxyHasLcCompAnyFailureState(_ELcCompID lcCID_, std::shared_ptr<_AbsCoreTask> atask_ = nullptr) override;
    [[nodiscard]] std::shared_ptr<_LcFrcPanel> _PxyGetLcCompFrcView(_ELcCompID lcCID_,
                                                                   std::shared_ptr<_AbsCoreTask> atask_ = nullptr) override;

    // The task manager; null when unavailable. Available: the manager says so.
    [[nodiscard]] std::shared_ptr<_ITTMgr> _PxyGetTaskDirector() override;
    [[nodiscard]] std::shared_ptr<_ITTMgr> _PxyGetTTaskDirector() override;
    [[nodiscard]] bool _PxyIsTaskDirectorAvailable() override;

    // ---- Delegate information. Neither calls the host while the framework main task
    // runs and the calling thread's task is known.
    [[nodiscard]] bool _PxyIsLcDelegateInfoAvailable() override;
    // The calling thread's info (the caller releases it), or null; during coordinated
    // shutdown the calling task gets its cease block first.
    [[nodiscard]] std::shared_ptr<_ProxyInfo> _PxyGetCurProxyInfo() override;
    // The last answer on the availability of delegate information; one for the process.
    [[nodiscard]] static bool _bPIA() noexcept { return bPIA_.load(std::memory_order_relaxed); }
    // Test seam, C++ only: how a task gets its cease block; null restores the task's own way.
    using _CeaseTLBMaker = void (*)(const std::shared_ptr<_AbsCoreTask>& task_, bool bEnding_);
    static void _SetCeaseTLBMaker(_CeaseTLBMaker maker_) noexcept;

    // ---- Notifications. The task argument as its caller gave it: refused when it was
    // no framework task. A flag of none was no Boolean; the guard refuses it.
    [[nodiscard]] bool _PxySetLcOperationalState(_ELcCompID lcCID_, bool bStartStopFlag_,
                                                 std::shared_ptr<_AbsCoreTask> atask_) override;
    [[nodiscard]] bool _SetLcOperationalState(std::optional<_ELcCompID> lcCID_, std::optional<bool> bStartStopFlag_,
                                              const _LcWardenTaskArg& atask_);
    // Holds the API lock while the guard records and the lifecycle manager reacts, unless
    // coordinated shutdown is enabled already; the hold is given back exactly once,
    // by the reply on this thread or here, also when either raises.
    void _PxyNotifyLcFailure(_ELcCompID failedCompID_, std::shared_ptr<_FatalLog> frcError_,
                             std::shared_ptr<_AbsCoreTask> atask_ = nullptr) override;
    void _NotifyLcFailure(std::optional<_ELcCompID> failedCompID_, std::shared_ptr<_FatalLog> frcError_,
                          const _LcWardenTaskArg& atask_);

    // ---- The framework main task, for the lifecycle manager on the guard thread.
    // Blocks until the task's start has completed; true when it runs (mode normal then).
    [[nodiscard]] bool _PxyStartFwHub();
    // Blocks until the framework services' custom set-up is over; whether it succeeded.
    [[nodiscard]] bool _PxyFinalizeSetup();
    // Stops the framework main task, records its outcome and the main task's, joins it
    // for at most the per-phase total wait and has every other task stopped: the tasks
    // the caller still has to join. Empty on a released delegate.
    [[nodiscard]] std::vector<std::shared_ptr<_AbsCoreTask>> _PxyJoinFwHub(std::optional<long long> mainXtUID_ = std::nullopt);

    // Takes (true) or gives back (false) the API lock; nothing for none or when invalid.
    // A give by a thread that holds nothing is refused.
    void _LockAPI(std::optional<bool> bLock_, int id_);

    // The failure notification's hold handed to its reply on the same thread: the
    // notification marks its thread as it takes the hold; a reply consumes the innermost
    // mark (true) and then owns that hold. Marks nest; the unmark tells whether the
    // mark was consumed.
    void _MarkHandOver();
    [[nodiscard]] bool _ConsumeHandOverMark();
    [[nodiscard]] bool _UnmarkHandOver();

    // The framework main task's error-impact mutex; null once released.
    [[nodiscard]] std::shared_ptr<_Mutex> _fwHubMutex() const { return me_.load(); }
    // The framework main task's own task; null once released.
    [[nodiscard]] std::shared_ptr<_AbsCoreTask> _fwHubTask() const;

    // Runs at the end of the release of a published delegate, on the releasing thread;
    // the face forgets the delegate there. Set once at load.
    using _ReleaseHook = void (*)(_LcDelegate& d_);
    static void _SetReleaseHook(_ReleaseHook hook_) noexcept;

    // ---- Object protocol hooks.
    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override {
        return hook_ == _EAOHook::eCleanUpByOwnerRequest || hook_ == _EAOHook::eToString;
    }
    [[nodiscard]] std::string _ToString() override;
    void _CleanUpByOwnerRequest() override;

private:
    struct _HubParts {
        std::shared_ptr<_FwHubLink> hub;
        std::shared_ptr<_TaskInfo> info;
        std::shared_ptr<_Mutex> mtx;
    };
    [[nodiscard]] static std::optional<_HubParts> _CreateFwHubParts(const std::shared_ptr<_ITTMgr>& tmgr_,
                                                                    const std::shared_ptr<_LcMonitorImpl>& lcMon_);
    void _Publish(_ELcScope lcScope_, std::shared_ptr<_LcWarden> lcWarden_, std::shared_ptr<_LcMonitorImpl> lcMon_,
                  std::shared_ptr<_ITTMgr> tmgr_, _HubParts parts_);
    void _InstallInTaskManager(const std::shared_ptr<_FwStartupSetup>& startupCfg_);
    void _Refuse();
    // The guard while the delegate is valid (and, with bAvailable_, not in shutdown mode).
    [[nodiscard]] std::shared_ptr<_LcWarden> _GuardIfValid(bool bAvailable_ = false);
    // The framework main task's record while the task runs, else null.
    [[nodiscard]] std::shared_ptr<_TaskInfo> _RunningHubInfo();
    // A stop or start semaphore for the hub's task: none when it encloses the calling thread.
    [[nodiscard]] static std::shared_ptr<_BinarySemaphore> _HandshakeSemFor(_AbsCoreTask& task_);
    void _RecordJoinOutcome(_LcWarden& guard_, _LcPhase& phase_, std::optional<long long> mainXtUID_,
                            const std::shared_ptr<_AbsCoreTask>& hubTask_);
    void _JoinHubTask(_AbsCoreTask& hubTask_);

    // Written only when the answer changes: every log line asks, so its line stays shared.
    static void _NoteInfoAvailable(bool bAvailable_) noexcept {
        if (bPIA_.load(std::memory_order_relaxed) != bAvailable_)
            bPIA_.store(bAvailable_, std::memory_order_relaxed);
    }
    static std::atomic<bool> bPIA_;

    // The slots are set once before the delegate is published and cleared after it
    // turned invalid; readers load them atomically.
    std::atomic<bool> valid_{false};
    _LcRecLock la_;
    std::recursive_mutex lm_;
    std::atomic<std::shared_ptr<_LcWarden>> g_;
    std::atomic<std::shared_ptr<_ITTMgr>> tm_;
    std::atomic<std::shared_ptr<_FwHubLink>> m_;
    std::atomic<std::shared_ptr<_TaskInfo>> mi_;
    std::atomic<std::shared_ptr<_Mutex>> me_;
    std::atomic<std::shared_ptr<_LcMonitorImpl>> mni_;
    std::atomic<int> s_{-1};  // the scope's value; -1 when unset
    // Both changed under lm_, one whole store per change; the mode queries of every send and
    // delivery load them without lm_.
    std::atomic<_ELcOpModeBitFlag> mm_{_ELcOpModeBitFlag::ebfIdle};
    std::atomic<_ELcOperationModeID> mid_{_ELcOperationModeID::eIdle};
};

}  // namespace velmor
