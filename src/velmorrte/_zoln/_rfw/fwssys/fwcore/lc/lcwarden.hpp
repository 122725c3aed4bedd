#pragma once
// _LcWarden: the lifecycle guard, one per process. It owns the lifecycle state behind
// the guard lock (queries and recordings from any thread) and the guard thread, which
// runs the framework's set-up, then the run-cycle loop with the alive supervision of
// the framework main task, and ends with the coordinated shutdown. _LcMonData is the
// alive supervision's record of what the guard saw of the monitor.
//
// Threads: construction and release on the lifecycle manager's thread; _GStart there
// too; the thread steps, _GSetLcMonitorImpl and _GUpdateRunCycleLoopTimespanMS on the
// guard thread; _GJoin on a joining thread; the rest on any thread. Lock order: a
// caller's API lock, the guard lock, the lifecycle state's lock. Failure reports to the
// lifecycle manager are made after the guard lock is given back.
// Its locks in the one lock order: docs/lock-order.md.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcwarden_links.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2.hpp"
#include "velmorrte/support/annotations.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/enum_table.hpp"
#include "velmorrte/support/kept_shared.hpp"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace velmor {

class _LcFrcPanel;
class _LcPhase;

#define VELMOR_LC_WARDEN_STATE_(X) \
    X(eFailed, -1) X(eInitialized, 0) X(ePendingRun, 1) X(eRunning, 2) X(ePendingStop, 3) X(eDone, 4)
VELMOR_ENUM_CLASS(_ELcWardenState, int, VELMOR_LC_WARDEN_STATE_)
#undef VELMOR_LC_WARDEN_STATE_

// No lock: the guard thread alone uses the guard's record; a Python face locks itself.
class _LcMonData : public _AbsSlotsObject {
public:
    explicit _LcMonData(std::optional<long long> lcMonAACThreshold_) noexcept : trsh_(lcMonAACThreshold_) {}

    [[nodiscard]] bool isAliveAlarmOn() const noexcept { return aac_ && trsh_ && *aac_ > *trsh_; }
    [[nodiscard]] std::optional<bool> isShutdownEnabled() const noexcept { return bS_; }
    void isShutdownEnabled(std::optional<bool> val_) noexcept { bS_ = val_; }
    [[nodiscard]] std::optional<long long> aliveAlarmCounter() const noexcept { return aac_; }
    void aliveAlarmCounter(std::optional<long long> val_) noexcept { aac_ = val_; }
    [[nodiscard]] std::optional<long long> aliveCounter() const noexcept { return ac_; }
    void aliveCounter(std::optional<long long> val_) noexcept { ac_ = val_; }
    [[nodiscard]] std::optional<_ELcSDRequest> _hpDivAB() const noexcept { return csdph_; }
    [[nodiscard]] std::optional<long long> _threshold() const noexcept { return trsh_; }

    // Leaves the alarm counter alone.
    void _Update(std::optional<bool> bSDEnabled_, std::optional<_ELcSDRequest> curSDPh_,
                 std::optional<long long> aliveCtr_) noexcept {
        bS_ = bSDEnabled_;
        csdph_ = curSDPh_;
        ac_ = aliveCtr_;
    }

    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override { return hook_ == _EAOHook::eCleanUp; }
    void _CleanUp() override {
        trsh_.reset();
        bS_.reset();
        aac_.reset();
        ac_.reset();
        csdph_.reset();
    }

private:
    std::optional<long long> trsh_;
    std::optional<bool> bS_;
    std::optional<long long> aac_;
    std::optional<long long> ac_;
    std::optional<_ELcSDRequest> csdph_;
};

// A task argument as its caller gave it: bRefused when it was neither none nor a task.
struct _LcWardenTaskArg {
    std::shared_ptr<_AbsCoreTask> task;
    bool bRefused = false;
};

class _LcWarden final : public _ProtAbsSlotsObject, public std::enable_shared_from_this<_LcWarden> {
    struct _Token {};

public:
    static constexpr long long kDefaultRunCycleLoopTimespanMS = 20;
    static constexpr long long kLcMonAliveAlarmCounterThreshold = 20;
    static constexpr long long kGateWaitStepMS = 20;
    static constexpr bool kSetLcFailureUponAliveAlarm = true;
    static constexpr bool kIgnoreMainRunnerStateUponAliveAlarm = false;

    // A new guard, registered as the process's one. Refused, it comes back invalid and
    // unregistered, with the refusal logged and recorded as a set-up failure: another
    // guard registered (FE_LCSF_039; bOtherRegistered_: one the host registered), no
    // lifecycle manager (FE_LCSF_040), a lifecycle state that is not idle or a failure
    // recorded already (FE_LCSF_041, only while error free). A pass that is no integer
    // (none) releases the new object at once (VFE_00486).
    // made_ sees the new object before any check can report (and raise, in the
    // system-exit mode): a face attaches there.
    [[nodiscard]] static std::shared_ptr<_LcWarden> _Create(
        std::optional<long long> ppass_, std::shared_ptr<_ILcWardenMgr> lcDirectorTIF_, bool bOtherRegistered_ = false,
        const std::function<void(const std::shared_ptr<_LcWarden>&)>& made_ = {});
    _LcWarden(_Token, long long ppass_) noexcept : _ProtAbsSlotsObject(ppass_) {}

    // The registered guard, or null.
    [[nodiscard]] static std::shared_ptr<_LcWarden> _sgltn();

    // The lifecycle state itself; null once invalid. Unless bypassing, it is taken under
    // the guard lock, after any recording in progress.
    [[nodiscard]] std::shared_ptr<_LcPhase> _GGetLcPhase(bool bBypassApiLock_ = false) VELMOR_EXCLUDES(l_);

    // ---- Recording: false once invalid, for a refused argument (reported fatal, first
    // one only, in argument order) or when the state refuses. A recorded failure goes to
    // the lifecycle manager after the guard lock, unless bSkipReply_.
    [[nodiscard]] bool _GSetLcOperationalState(std::optional<_ELcCompID> lcCID_, std::optional<bool> bStartStopFlag_,
                                               const _LcWardenTaskArg& atask_ = {}) VELMOR_EXCLUDES(l_);
    [[nodiscard]] bool _GSetLcFailure(std::optional<_ELcCompID> failedCompID_, std::shared_ptr<_FatalLog> frcError_,
                                      const _LcWardenTaskArg& atask_ = {}, bool bSkipReply_ = false,
                                      bool bInternalCall_ = false) VELMOR_EXCLUDES(l_);

    // ---- Read-through queries of the lifecycle state under the guard lock; neutral
    // (false, null) once invalid.
    [[nodiscard]] bool isLcOperable() const;
    [[nodiscard]] bool isLcCoreOperable() const;
    [[nodiscard]] bool isLcStarted() const;
    [[nodiscard]] bool isTaskManagerStarted() const;
    [[nodiscard]] bool isFwHubStarted() const;
    [[nodiscard]] bool isMainXTaskStarted() const;
    [[nodiscard]] bool isLcStopped() const;
    [[nodiscard]] bool isTaskManagerStopped() const;
    [[nodiscard]] bool isFwHubStopped() const;
    [[nodiscard]] bool isMainXTaskStopped() const;
    [[nodiscard]] bool isLcFailed() const;
    [[nodiscard]] bool isTaskManagerFailed() const;
    [[nodiscard]] bool isFwCompFailed() const;
    [[nodiscard]] bool isFwHubFailed() const;
    [[nodiscard]] bool isXTaskFailed() const;
    [[nodiscard]] bool isMainXTaskFailed() const;
    [[nodiscard]] bool isMiscCompFailed() const;
    // Without a lock while the state has no failure and no transition under way: the
    // answer under the locks would be false too.
    [[nodiscard]] bool hasLcAnyFailureState() const;
    // The same without the guard's and the state's locks (a message send asks it), from the
    // state's mask as its last transition published it.
    [[nodiscard]] bool _hasLcAnyFailureStateNow() const;
    [[nodiscard]] std::shared_ptr<_LcFrcPanel> lcFrcPanel() const;
    [[nodiscard]] bool HasLcCompFRC(std::optional<_ELcCompID> lcCID_, const _AbsCoreTask* atask_ = nullptr);
    [[nodiscard]] std::shared_ptr<_LcFrcPanel> GetLcCompFrcView(std::optional<_ELcCompID> lcCID_,
                                                                const _AbsCoreTask* atask_ = nullptr);
    // The guard lock, taken detached when it has to wait; for a face that reads the
    // state itself under it.
    [[nodiscard]] std::unique_lock<std::recursive_mutex> _TakeGuardLock() const { return _LockDetached(l_); }
    // One of the Boolean queries by the state's member; the guard's own neutral false.
    [[nodiscard]] bool _ReadThrough(bool (_LcPhase::*query_)() const) const VELMOR_EXCLUDES(l_);

    // ---- The guard thread and its settings; none of these takes the guard lock.
    [[nodiscard]] bool isValid() const noexcept { return valid_.load(std::memory_order_acquire); }
    [[nodiscard]] bool _isGRunning() const noexcept { return isValid() && _mst() == _ELcWardenState::eRunning; }
    // None once invalid.
    [[nodiscard]] std::optional<_ELcWardenState> _threadState() const noexcept;
    // The thread is pending its run, running or pending its stop.
    [[nodiscard]] bool _isThreadRunning() const noexcept;
    // Rests up to ms_ as _TaskKit::SleepMS does (slices and signal checks on the main
    // thread), ending once the thread no longer runs: the look after it finds the
    // thread's end. Whether it ended early.
    bool _RestWhileThreadRuns(long long ms_) const;
    // Kept only for a valid monitor that is no dummy; anything else changes nothing.
    void _GSetLcMonitorImpl(const std::shared_ptr<_LcMonitorImpl>& lcWatchImpl_);
    // The monitor as the guard reads it, for hosts that bring their own view.
    void _GSetLcMonitor(std::shared_ptr<_ILcWardenMon> lcMon_) { m_.store(std::move(lcMon_)); }
    // A value that is no integer above 0 (none) is refused with VFE_00347.
    void _GUpdateRunCycleLoopTimespanMS(std::optional<long long> rclTSMS_);
    [[nodiscard]] long long _runCycleLoopTimespanMS() const noexcept { return f_.load(std::memory_order_relaxed); }

    // Starts the guard thread made by makeThread_; a null semaphore or runner stands for
    // an argument of the wrong kind. Refused (false, no thread): a thread exists already
    // (FE_LCSF_042), no semaphore (FE_LCSF_043), no runner (FE_LCSF_044), or a lifecycle
    // failure recorded already. False too when the host cannot start the thread; true
    // once it runs. Takes no lock.
    [[nodiscard]] bool _GStart(std::shared_ptr<_ILcWardenSem> semStartStop_,
                               std::shared_ptr<_ILcWardenRunner> lcDirectorSetupRunner_,
                               const _LcWardenThreadMaker& makeThread_);
    // Ends the run-cycle loop at its next test, releasing semStartStop_ (may be null)
    // after it; only while the thread runs and no start semaphore is pending.
    void _GStop(std::shared_ptr<_ILcWardenSem> semStartStop_);
    // Blocks, detached, until the guard thread has ended; at once when it never started.
    // A done or failed guard's thread is joined too: its host thread may not have left yet.
    void _GJoin();

    // ---- The guard thread's steps, public for the owner's tests; guard thread only.
    void _RunAliveSupervision();
    void _RunShutdown();
    // The gate wait: the pre-shutdown gate, or the shutdown gate with bPendingShutdownGate_.
    void _WaitForGate(bool bPendingShutdownGate_);
    [[nodiscard]] std::shared_ptr<_LcMonData> _monData() const { return md_.load(); }

    // The minimum advance of the alive counter per cycle: computed once per process.
    [[nodiscard]] static std::optional<long long> _minOffset() noexcept;
    static void _ResetMinOffset() noexcept;  // for tests that need a fresh process

    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override {
        return hook_ == _EAOHook::eToString || hook_ == _EAOHook::eCleanUpByOwnerRequest;
    }
    // The state's compact name in the guard's text; none once invalid.
    [[nodiscard]] std::optional<std::string> _Render() const VELMOR_EXCLUDES(l_);
    [[nodiscard]] std::string _ToString() override { return _Render().value_or(std::string()); }
    // Releases the state, the record and the runner; neither stops nor joins the thread.
    void _CleanUpByOwnerRequest() override;

private:
    [[nodiscard]] _ELcWardenState _mst() const noexcept {
        return static_cast<_ELcWardenState>(mst_.load(std::memory_order_acquire));
    }
    void _mst(_ELcWardenState s_) noexcept;
    [[nodiscard]] bool _isGStarted() const noexcept;
    [[nodiscard]] bool _isGStopped() const noexcept { return isValid() && _mst() == _ELcWardenState::eDone; }
    [[nodiscard]] bool _isGFailed() const noexcept { return isValid() && _mst() == _ELcWardenState::eFailed; }
    // Takes the semaphore out of s_ and releases it, when one is there.
    void _ReleaseHeldSem();
    void _ThreadBody();
    [[nodiscard]] bool _RunSetup();
    void _RunCycleLoop();
    // The loop's cycles until a shutdown is asked (true) or the guard stops (false).
    [[nodiscard]] bool _SuperviseUntilShutdown();
    // One escalation of the alive alarm.
    void _EscalateAliveAlarm(const std::shared_ptr<_ILcWardenMon>& mon_, long long elapsedMS_);
    static void _Refuse(_EFwErrorCode code_);

    // The guard lock: re-entrant, living as long as the guard, so a query overlapping
    // the release still takes and gives back a real lock. Guards the calls into st_.
    mutable std::recursive_mutex l_;
    std::atomic<bool> valid_{false};                    // false: the guard's "no lock"
    // Read under l_ by the queries but the lock-free ones, which take the plain pointer:
    // the field keeps the state alive for the guard's life.
    _KeptShared<_LcPhase> st_;
    std::atomic<std::shared_ptr<_ILcWardenMgr>> mi_;
    std::atomic<std::shared_ptr<_LcMonData>> md_;       // used on the guard thread only
    std::atomic<std::shared_ptr<_ILcWardenMon>> m_;
    std::atomic<std::shared_ptr<_ILcWardenThread>> h_;
    std::atomic<std::shared_ptr<_ILcWardenSem>> s_;
    std::atomic<std::shared_ptr<_ILcWardenRunner>> msr_;
    std::atomic<long long> f_{kDefaultRunCycleLoopTimespanMS};
    std::atomic<int> mst_{static_cast<int>(_ELcWardenState::eInitialized)};
    mutable std::mutex mstMtx_;                 // a leaf: orders a state change's signal against a rest's wait
    mutable std::condition_variable mstChanged_;  // signalled after every change of mst_
};

// The stop coordinator maker the guard's monitor views use; installed by the host.
void _SetLcWardenGatesMaker(_LcWardenGatesMaker maker_);
[[nodiscard]] _LcWardenGatesMaker _LcWardenGatesMakerGet();

// Told of every completed release, after it: the host's face forgets its registration.
using _LcWardenReleaseHook = void (*)(_LcWarden& guard_);
void _SetLcWardenReleaseHook(_LcWardenReleaseHook hook_) noexcept;

// What the guard thread does with an exception that escaped one of its calls: logged
// with its traceback; the caller goes on.
void _ReportLcWardenEscape(std::exception_ptr xcp_) noexcept;

}  // namespace velmor
