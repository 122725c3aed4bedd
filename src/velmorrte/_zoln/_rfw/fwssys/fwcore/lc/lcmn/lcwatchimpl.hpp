#pragma once
// The lifecycle monitor: one per framework run. It keeps the life-sign block of every
// task, supervises them once per main-service cycle, exposes the main task's alive
// counter and holds the coordinated-shutdown state, mirrored into the run state and the
// execution-phase history.
//
// Threads: passes on the main task's thread, alive readings on the guard's, registration
// on task threads, shutdown-state changes on the guard's and the lifecycle manager's,
// the wait for cease blocks on the shutdown coordinator's, predicates on any. Two re-entrant framework mutexes, never held together: ma_ guards
// the shutdown state (m_, cph_, bM_), md_ the block table, the main block and the aging
// store; md_ stays held while blocks are built and their clean-ups run. Lock order: ma_,
// then the run-state lock, then the history lock. The predicates read one atomic copy of
// the state that every change publishes once, with its final value, under ma_. Block
// state is read without a lock: a cease block shares its mutex with its runnable, which
// may hold it while waiting here for md_. The owner's release waits for operations in
// flight; operations that come later answer their neutral result.
// Its locks in the one lock order: docs/lock-order.md.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegatedefines.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcmonflags.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcmongc.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lctlbsummary.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchtlb.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcrunflags.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcxphase.hpp"
#include "velmorrte/support/annotations.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace velmor {

class _LcMonitorImpl final : public _LcXPhaseDriver,
                             public _ILcTLBMonitor,
                             public std::enable_shared_from_this<_LcMonitorImpl> {
    struct _Token {};

public:
    // The new monitor becomes the singleton (replacing an older one) and is installed
    // into the block classes. The arguments are not tested; either may be null.
    [[nodiscard]] static std::shared_ptr<_LcMonitorImpl> Create(long long ppass_, std::shared_ptr<_HCLZ> rst_,
                                                                std::shared_ptr<_LcXPhaseHistory> xhist_);
    _LcMonitorImpl(_Token, long long ppass_, std::shared_ptr<_HCLZ> rst_, std::shared_ptr<_LcXPhaseHistory> xhist_);

    [[nodiscard]] static std::shared_ptr<_LcMonitorImpl> _theLcMon() { return theLcMon_.load(); }

    // The wait timespans in milliseconds. Tests shorten them through _SetWaitTimespans;
    // everyone else reads the fixed values.
    [[nodiscard]] static long long _GetPerSingleStepWaitTimespanMS() noexcept;
    [[nodiscard]] static long long _GetPerOpenGateWaitTimespanMS() noexcept;
    [[nodiscard]] static long long _GetPerShutdownRequestWaitTimespanMS() noexcept;
    [[nodiscard]] static long long _GetPerShutdownPhaseWaitTimespanMS() noexcept;
    [[nodiscard]] static long long _GetPerShutdownPhaseFwcWaitTimespanMS() noexcept;
    [[nodiscard]] static long long _GetPerShutdownPhaseTotalWaitTimespanMS() noexcept {
        return _GetPerShutdownPhaseWaitTimespanMS() + _GetPerShutdownPhaseFwcWaitTimespanMS();
    }
    struct _WaitTimespans {  // the defaults are the fixed values
        long long singleStepMS = 20;
        long long openGateMS = 200;
        long long shutdownRequestMS = 1000;
        long long shutdownPhaseMS = 10000;
        long long shutdownPhaseFwcMS = 1000;
    };
    // Test seam, C++ only: replaces the timespans process-wide and returns the ones before.
    static _WaitTimespans _SetWaitTimespans(const _WaitTimespans& spans_) noexcept;

    [[nodiscard]] bool isValid() const noexcept { return !released_.load(); }
    [[nodiscard]] static constexpr bool _isDummyMonitor() noexcept { return false; }
    // The main runner's run-phase period; none until it activated coordinated shutdown.
    [[nodiscard]] std::optional<long long> _lcMonRunPhaseFreqMS() const noexcept;
    // Null when invalid; takes md_.
    [[nodiscard]] std::shared_ptr<_LcTLB> _mainTLB() const;

    // ---- Coordinated-shutdown state: predicates answer without a lock; false (none)
    // once released.
    [[nodiscard]] bool _isCsdsIdle() const noexcept;
    [[nodiscard]] bool _isCsdsByMR() const noexcept;
    [[nodiscard]] bool _isCsdsEnabled() const noexcept override;
    [[nodiscard]] bool _isCsdsRunning() const noexcept override;
    [[nodiscard]] bool _isCsdsCeasingGateOpened() const noexcept override;
    [[nodiscard]] bool _isCsdsPreShutdownGateOpened() const noexcept override;
    [[nodiscard]] bool _isCsdsShutdownGateOpened() const noexcept override;
    [[nodiscard]] std::optional<_ELcSDRequest> _hpDivAC() const noexcept;
    [[nodiscard]] bool _isCsdsManagedByMR() const noexcept;
    // The published mask; none once released.
    [[nodiscard]] std::optional<_ELcMonStateFlag> _stateMask() const noexcept;
    // Ends the rest once bOver_ answers true, asked detached at once and after every
    // publication of the state above (a gate, the request phase, the start or end of the
    // coordinated shutdown); the slices and signal checks of _TaskKit::SleepMS.
    bool _RestUntil(long long ms_, const std::function<bool()>& bOver_) const override;

    // An integer period: the main runner takes charge (the period is kept even by a
    // released monitor); none gives the charge up.
    void _ActivateCsdsByMR(std::optional<long long> runPhaseFreqMS_);
    void _HMDivCD(_ELcSDRequest sdPhase_);
    // Once per monitor: later calls change nothing. The main runner manages the gates
    // only when it took charge and the caller did not pass false.
    void _EnableCoordinatedShutdown(std::optional<bool> bManagedByMR_ = std::nullopt);
    // A value that is no flag member is reported (FE_00425) and leaves the mask alone.
    void _OpenCoordinatedGate(_ELcMonStateFlag bfLcMonState_);
    void _StopCoordinatedShutdown(bool bDueToUnexpectedError_ = false);

    // ---- Supervision.
    struct _AliveReading {
        bool bSDEnabled;
        std::optional<_ELcSDRequest> curSDPh;
        long long aliveCtr;
    };
    // None when invalid or no main block was registered. Takes ma_, gives it, then md_.
    [[nodiscard]] std::optional<_AliveReading> _GetAliveCounter() const;
    // One pass over the blocks; nothing while coordinated shutdown is enabled. A pass
    // that follows no change of the blocks (and no life-sign alarm is set) takes the
    // counts of the last full one and visits only the finished blocks, whose release is
    // not told.
    void _Update(_TlbSummary* tlbSum_ = nullptr);

    // ---- Block registry.
    [[nodiscard]] std::shared_ptr<_LcTLB> _CreateTLB(std::shared_ptr<_ILcTLBTask> tskInst_,
                                                     const std::optional<_LcTLBEmblem>& tskBadg_,
                                                     std::shared_ptr<_TaskXSheet> xcard_, bool bUTask_) override;
    [[nodiscard]] std::shared_ptr<_LcCeaseTLB> _CreateCeaseTLB(std::optional<long long> tskID_,
                                                               std::shared_ptr<_Mutex> md_, bool bEnding_) override;
    [[nodiscard]] std::shared_ptr<_LcTLB> _GetCurrentTLB() const;

    // The cease blocks of framework tasks and of application tasks that reached cstate_
    // (none: a state no block is in), latest start first when bRSorted_, else in
    // collection order. Waits first, in steps, for every live task's cease block: until
    // none is missing, until the coordinated shutdown stops running (then both lists
    // are none) or until the total shutdown-phase timespan. A task whose block turns
    // invalid, cleaned up or terminated, or leaves the table, is not waited for any
    // longer. Takes md_ per scan, never while it sleeps (detached) or logs.
    struct _CeaseTLBLists {
        std::vector<std::shared_ptr<_LcCeaseTLB>> fwTasks;  // empty: none
        std::vector<std::shared_ptr<_LcCeaseTLB>> xTasks;
    };
    [[nodiscard]] std::optional<_CeaseTLBLists> _GetCeaseTLBLists(std::optional<_ELcCeaseTLBState> cstate_,
                                                                  bool bRSorted_ = true) const;
    [[nodiscard]] bool _isCurThreadAttachedToFW() const;
    [[nodiscard]] std::size_t _tlbCount() const;
    // The aging store's entries (age per item id); none once released.
    [[nodiscard]] std::optional<std::vector<_LcMonGCItem>> _agingItems() const;

    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override {
        return hook_ == _EAOHook::eToString || hook_ == _EAOHook::eCleanUpByOwnerRequest;
    }
    [[nodiscard]] std::string _ToString() override { return {}; }
    // Waits for the operations in flight on other threads, then releases everything.
    void _CleanUpByOwnerRequest() override;

private:
    // An operation in flight: its validity test and everything after it happen before
    // the owner's release goes on, or the operation answers as on a released monitor.
    class _OpScope {
    public:
        explicit _OpScope(const _LcMonitorImpl& mon_) : mon_(mon_), entered_(_EnterOp(mon_)) {}
        ~_OpScope() { _LeaveOp(mon_); }
        _OpScope(const _OpScope&) = delete;
        _OpScope& operator=(const _OpScope&) = delete;
        explicit operator bool() const noexcept { return entered_; }

    private:
        const _LcMonitorImpl& mon_;
        const bool entered_;
    };
    [[nodiscard]] static bool _EnterOp(const _LcMonitorImpl& mon_);  // false: released
    static void _LeaveOp(const _LcMonitorImpl& mon_) noexcept;
    struct _TlbEntry {
        long long uid;
        std::shared_ptr<_LcTLB> tlb;
    };

    void _Publish() VELMOR_REQUIRES(ma_);
    void _SetStateMask(_ELcMonStateFlag m_) VELMOR_REQUIRES(ma_);
    [[nodiscard]] std::uint32_t _Snap() const noexcept { return snap_.load(std::memory_order_acquire); }

    static inline std::atomic<std::shared_ptr<_LcMonitorImpl>> theLcMon_;

    std::atomic<bool> released_{false};
    mutable std::atomic<int> inFlight_{0};  // operations between their validity test and their end

    // Fixed at construction, dropped by the release after the operations in flight.
    std::shared_ptr<_Mutex> ma_;  // guards m_, cph_, bM_ and the run state and history calls
    std::shared_ptr<_Mutex> md_;  // guards tt_, mt_, gc_; re-entrant for block hooks
    std::shared_ptr<_HCLZ> rs_;
    std::shared_ptr<_LcXPhaseHistory> xh_;

    _ELcMonStateFlag m_ VELMOR_GUARDED_BY(ma_) = _ELcMonStateFlag::ebfIdle;
    std::optional<_ELcSDRequest> cph_ VELMOR_GUARDED_BY(ma_);
    bool bM_ VELMOR_GUARDED_BY(ma_) = false;
    std::atomic<std::uint32_t> snap_;  // m_, cph_ and bM_ as last published, and validity
    mutable std::mutex publishedMtx_;   // a leaf: orders a publication's signal against a rest's wait for it
    mutable std::condition_variable published_;  // signalled after every publication

    static constexpr long long kNoPeriod = std::numeric_limits<long long>::min();
    std::atomic<long long> ts_{kNoPeriod};  // written by the main runner only

    std::vector<_TlbEntry> tt_ VELMOR_GUARDED_BY(md_);
    std::shared_ptr<_LcTLB> mt_ VELMOR_GUARDED_BY(md_);
    _LcMonGC gc_ VELMOR_GUARDED_BY(md_);

    // What the last full pass found, valid while changes_ reads seenChanges_.
    const std::shared_ptr<_LcTLBChangeCount> changes_ = std::make_shared<_LcTLBChangeCount>();
    std::optional<std::uint64_t> seenChanges_ VELMOR_GUARDED_BY(md_);  // none: no full pass yet
    _TlbSummary counted_ VELMOR_GUARDED_BY(md_);
    std::vector<_TlbEntry> finishedTT_ VELMOR_GUARDED_BY(md_);  // the blocks terminated after their start
};

}  // namespace velmor
