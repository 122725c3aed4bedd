#pragma once
// The life-sign blocks of tasks: a task's block (_LcTLB) with its static, dynamic and
// cease parts, and the class-wide registration of the lifecycle monitor through which
// blocks are created and answer the coordinated-shutdown predicates, and what a task
// holds of them: its dynamic part (or the shared dummy) and its cease part. Block state
// is read without a lock from any thread (atomics); a block's cease part is set by the
// monitor under its data mutex; the task thread alone counts its life signs.
// Its locks in the one lock order: docs/lock-order.md.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/support/annotations.hpp"
#include "velmorrte/support/enum_table.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace velmor {

class _TaskXSheet;
enum class _ETaskState : int;
enum class _ETaskXPhaseID : int;

// A task's cease state as its runnable and the monitor read it; none: no cease block.
#define VELMOR_LC_CEASE_TLB_STATES_(X) \
    X(eNone, 0) X(eRFTPrepareCeasing, 1) X(eRFTEnterCeasing, 2) X(eRFTCeasing, 3) X(eRFTEndingCease, 4) X(eDeceased, 5)
VELMOR_ENUM_CLASS(_ELcCeaseTLBState, int, VELMOR_LC_CEASE_TLB_STATES_)
#undef VELMOR_LC_CEASE_TLB_STATES_

// The gates of a coordinated shutdown, in the order the coordinator opens them.
#define VELMOR_LC_CEASE_GATE_FLAGS_(X) X(ebfCeasingGate, 1) X(ebfPreShutdownGate, 2) X(ebfShutdownGate, 4)
VELMOR_ENUM_CLASS(_ELcCeaseGateFlag, int, VELMOR_LC_CEASE_GATE_FLAGS_)
#undef VELMOR_LC_CEASE_GATE_FLAGS_

[[nodiscard]] constexpr bool _IsCeasingGate(_ELcCeaseGateFlag f_) noexcept { return f_ == _ELcCeaseGateFlag::ebfCeasingGate; }
[[nodiscard]] constexpr bool _IsPreShutdownGate(_ELcCeaseGateFlag f_) noexcept {
    return f_ == _ELcCeaseGateFlag::ebfPreShutdownGate;
}

// What a block keeps of its task's emblem, as the emblem read at registration.
struct _LcTLBEmblem {
    std::optional<long long> dtaskUID;  // none: the emblem is not valid
    std::string dtaskName;
    long long threadUID = 0;
    bool isFwHub = false;
};

// What a block asks of its task object: the aging store releases finished ones.
class _ILcTLBTask {
public:
    virtual ~_ILcTLBTask() = default;
    [[nodiscard]] virtual bool isValid() const = 0;
    virtual void CleanUp() = 0;
    // The identity the aging store knows the task by: the object behind the link.
    [[nodiscard]] virtual std::uintptr_t _itemID() const noexcept { return reinterpret_cast<std::uintptr_t>(this); }
};

class _LcTLB;
class _LcCeaseTLB;

// Counts the changes a supervision pass reads off its blocks (their table, run states
// and clean-ups), so that a pass that sees no new change since its last one leaves the
// blocks untouched. A monitor shares it with the blocks it made; any thread bumps it
// after its change, the pass reads it before it reads the blocks.
class _LcTLBChangeCount {
public:
    void Bump() noexcept { n_.fetch_add(1, std::memory_order_release); }
    [[nodiscard]] std::uint64_t Read() const noexcept { return n_.load(std::memory_order_acquire); }

private:
    std::atomic<std::uint64_t> n_{0};
};

// What the blocks ask of the registered monitor.
class _ILcTLBMonitor {
public:
    virtual ~_ILcTLBMonitor() = default;
    [[nodiscard]] virtual std::shared_ptr<_LcTLB> _CreateTLB(std::shared_ptr<_ILcTLBTask> tskInst_,
                                                             const std::optional<_LcTLBEmblem>& tskBadg_,
                                                             std::shared_ptr<_TaskXSheet> xcard_, bool bUTask_) = 0;
    [[nodiscard]] virtual std::shared_ptr<_LcCeaseTLB> _CreateCeaseTLB(std::optional<long long> tskID_,
                                                                       std::shared_ptr<_Mutex> md_, bool bEnding_) = 0;
    [[nodiscard]] virtual bool _isCsdsEnabled() const = 0;
    [[nodiscard]] virtual bool _isCsdsRunning() const = 0;
    [[nodiscard]] virtual bool _isCsdsShutdownGateOpened() const = 0;
    // Read only by blocks told to follow the monitor's gates; a monitor that opens none
    // need not answer.
    [[nodiscard]] virtual bool _isCsdsCeasingGateOpened() const { return false; }
    [[nodiscard]] virtual bool _isCsdsPreShutdownGateOpened() const { return false; }
    // Rests up to ms_ as _TaskKit::SleepMS does; a monitor that tells its changes ends the
    // rest once bOver_ (asked detached, after each change) answers true. Whether it did.
    // By default the whole ms_ is rested.
    virtual bool _RestUntil(long long ms_, const std::function<bool()>& bOver_) const;
};

// The task's identity and kind; fixed at construction.
class _LcStaticTLB {
public:
    _LcStaticTLB(_LcTLBEmblem taskEmblem_, bool isXTaskTLB_, std::shared_ptr<_ILcTLBTask> task_);

    [[nodiscard]] bool isValid() const noexcept { return taskEmblem_.dtaskUID.has_value(); }
    [[nodiscard]] const _LcTLBEmblem& taskEmblem() const noexcept { return taskEmblem_; }
    [[nodiscard]] bool isXTaskTLB() const noexcept { return isXTaskTLB_; }
    [[nodiscard]] const std::shared_ptr<_ILcTLBTask>& _taskInstance() const noexcept { return task_; }
    [[nodiscard]] long long startTimeTicksUS() const noexcept { return startUS_; }

private:
    const _LcTLBEmblem taskEmblem_;
    const bool isXTaskTLB_;
    const std::shared_ptr<_ILcTLBTask> task_;
    const long long startUS_;
};

#define VELMOR_LC_TLB_TASK_STATES_(X) X(eNotStarted, 0) X(eRunning, 1) X(eDone, 2)
VELMOR_ENUM_CLASS(_ELcTLBTaskState, int, VELMOR_LC_TLB_TASK_STATES_)
#undef VELMOR_LC_TLB_TASK_STATES_

// What a task last reported to its real block: each value none until first reported.
struct _LcDynTLBRecord {
    std::optional<long long> euRNumber;
    std::optional<_ETaskXPhaseID> xphaseID;
    std::optional<_ETaskState> tskState;
    bool bCleanedUp = false;
    long long updateCount = 0;
};

// The task's run state and life signs, as its thread reports them. Updates come from
// the task's thread (several for each message) and from the threads that change its
// phase; each value of the record is stored on its own, without a lock: a reader sees
// each value's latest report.
class _LcDynamicTLB {
public:
    _LcDynamicTLB() = default;
    // A real block knows its task's static part, from which its cease block is made.
    explicit _LcDynamicTLB(std::shared_ptr<const _LcStaticTLB> lcStaticTLB_,
                           std::shared_ptr<_LcTLBChangeCount> changes_ = nullptr)
        : lcStaticTLB_(std::move(lcStaticTLB_)), changes_(std::move(changes_)) {}

    // The one shared dummy block of threads the monitor does not supervise; created on
    // first use when no monitor made it.
    [[nodiscard]] static std::shared_ptr<_LcDynamicTLB> _GetDummyTLB();
    // A task's real block: the dynamic part of the block the registered monitor made
    // (or, without a monitor, of a block of its own); null when none was made.
    [[nodiscard]] static std::shared_ptr<_LcDynamicTLB> _CreateTLB(std::shared_ptr<_ILcTLBTask> tskInst_,
                                                                   const std::optional<_LcTLBEmblem>& tskBadg_,
                                                                   std::shared_ptr<_TaskXSheet> xcard_, bool bUTask_);

    [[nodiscard]] bool _isDummyTLB() const noexcept { return lcStaticTLB_ == nullptr; }
    // The coordinated shutdown for the task: a real block, and the registered monitor
    // says so.
    [[nodiscard]] bool _isCsdsEnabled() const;
    [[nodiscard]] bool _isCsdsRunning() const;
    // Records what the task reports; a value not given is left as it was. The task phase
    // drives the run state the monitor reads; the clean-up ends it.
    void _UpdateDynTLB(std::optional<long long> euRNumber_ = std::nullopt,
                       std::optional<_ETaskXPhaseID> xphaseID_ = std::nullopt,
                       std::optional<_ETaskState> tskState_ = std::nullopt, std::optional<bool> bCleanedUp_ = std::nullopt);
    // The same for one value, as a task's executing thread reports it at every delivery:
    // one store and the update's count, nothing for the dummy.
    void _UpdateXPhase(_ETaskXPhaseID xphaseID_) noexcept { UpdateOne(this->xphaseID_, static_cast<long long>(xphaseID_)); }
    void _UpdateEuRNumber(long long euRNumber_) noexcept { UpdateOne(this->euRNumber_, euRNumber_); }
    [[nodiscard]] _LcDynTLBRecord _lastUpdate() const;
    // The task's cease block, made through the registered monitor; null for the dummy,
    // without a monitor, or when the monitor refuses.
    [[nodiscard]] std::shared_ptr<_LcCeaseTLB> _CreateCeaseTLB(std::shared_ptr<_Mutex> md_, bool bEnding_) const;

    // Keeps the monitor for all blocks (null forgets it).
    static void _SetLcMonitorImpl(std::shared_ptr<_ILcTLBMonitor> m_);
    [[nodiscard]] static std::shared_ptr<_ILcTLBMonitor> _lcMonitor();
    // A task's block: through the registered monitor, else a block of its own.
    [[nodiscard]] static std::shared_ptr<_LcTLB> _CreateTLBFor(std::shared_ptr<_ILcTLBTask> tskInst_,
                                                               const std::optional<_LcTLBEmblem>& tskBadg_,
                                                               std::shared_ptr<_TaskXSheet> xcard_, bool bUTask_);

    [[nodiscard]] bool isValid() const noexcept { return !cleanedUp_.load(std::memory_order_acquire); }
    [[nodiscard]] bool isRunning() const noexcept { return state_.load() == _ELcTLBTaskState::eRunning; }
    [[nodiscard]] bool isTerminated() const noexcept { return state_.load() == _ELcTLBTaskState::eDone; }
    [[nodiscard]] bool hasStarted() const noexcept { return started_.load(); }
    [[nodiscard]] long long aliveCounter() const noexcept { return alive_.load(std::memory_order_relaxed); }

    void _SetTaskState(_ELcTLBTaskState state_) noexcept;
    void IncrementAliveCounter() noexcept { alive_.fetch_add(1, std::memory_order_relaxed); }
    void CleanUp() noexcept;

private:
    void UpdateOne(std::atomic<long long>& field_, long long value_) noexcept {
        if (_isDummyTLB())
            return;
        field_.store(value_, std::memory_order_relaxed);
        updateCount_.fetch_add(1, std::memory_order_release);
    }

    const std::shared_ptr<const _LcStaticTLB> lcStaticTLB_;  // null: the dummy
    const std::shared_ptr<_LcTLBChangeCount> changes_;       // null: no monitor watches
    std::atomic<_ELcTLBTaskState> state_{_ELcTLBTaskState::eNotStarted};
    std::atomic<bool> started_{false};
    std::atomic<long long> alive_{0};
    std::atomic<bool> cleanedUp_{false};
    // The record's values; kUnreported until first reported.
    static constexpr long long kUnreported = std::numeric_limits<long long>::min();
    std::atomic<long long> euRNumber_{kUnreported};
    std::atomic<long long> xphaseID_{kUnreported};
    std::atomic<long long> tskState_{kUnreported};
    std::atomic<bool> recCleanedUp_{false};
    std::atomic<long long> updateCount_{0};
};

// The shared dummy dynamic block of threads the monitor does not supervise.
class _LcDummyDynamicTLB {
public:
    static void _CreateDummyTLB();
    static void _CleanUpDummyTLB();
    [[nodiscard]] static std::shared_ptr<_LcDynamicTLB> _dummyTLB();
};

// The course of a task through a coordinated shutdown, as its hops move it: each hop
// goes one step on; the ceasing step passes the pre-shutdown point only while that gate
// is open and the shutdown still runs.
#define VELMOR_LC_CEASE_STEPS_(X) \
    X(ePrepareCeasing, 0) X(eEnterCeasing, 1) X(eCeasing, 2) X(eCeasingPastPreShutdown, 3) X(eEndingCease, 4) X(eDeceased, 5)
VELMOR_ENUM_CLASS(_ELcCeaseStep, int, VELMOR_LC_CEASE_STEPS_)
#undef VELMOR_LC_CEASE_STEPS_

// A task's block in cease mode: its cease course, its gates and its cease life signs.
// The task's thread hops and counts; the coordinator opens the gates from its own thread
// and waits, detached, for the task to move past each. Any thread reads.
class _LcCeaseTLB {
public:
    // An ending block (the task is aborting) starts in the ending step: nothing is left
    // to coordinate with it, and its ending wait ends at once.
    _LcCeaseTLB(std::shared_ptr<const _LcStaticTLB> lcStaticTLB_, std::shared_ptr<_Mutex> md_, bool bEnding_);

    static void _SetLcMonitorImpl(std::shared_ptr<_ILcTLBMonitor> m_);
    [[nodiscard]] static std::shared_ptr<_ILcTLBMonitor> _lcMonitor();
    // A runnable's cease block: through the registered monitor; none without one, as
    // there is no registered block to attach it to.
    [[nodiscard]] static std::shared_ptr<_LcCeaseTLB> _CreateCeaseTLBFor(std::optional<long long> tskID_,
                                                                         std::shared_ptr<_Mutex> md_, bool bEnding_);

    [[nodiscard]] bool isValid() const noexcept { return lcStaticTLB_ && !cleanedUp_.load(); }
    [[nodiscard]] const std::shared_ptr<const _LcStaticTLB>& lcStaticTLB() const noexcept { return lcStaticTLB_; }
    [[nodiscard]] _ELcCeaseTLBState ceaseState() const noexcept;
    [[nodiscard]] bool _isDeceased() const noexcept { return _ceaseStep() == _ELcCeaseStep::eDeceased; }
    [[nodiscard]] bool _isNone() const noexcept { return false; }  // a block exists
    [[nodiscard]] bool _isEndingCease() const noexcept { return _ceaseStep() == _ELcCeaseStep::eEndingCease; }
    [[nodiscard]] bool _isPrepareCeasing() const noexcept { return _ceaseStep() == _ELcCeaseStep::ePrepareCeasing; }
    [[nodiscard]] long long ceaseAliveCounter() const noexcept { return alive_.load(std::memory_order_relaxed); }
    [[nodiscard]] const std::shared_ptr<_Mutex>& _dataMutex() const noexcept { return md_; }

    void IncrementCeaseAliveCounter() noexcept { alive_.fetch_add(1, std::memory_order_relaxed); }
    // The course always shows where the hops brought the task; forcing makes the block
    // follow the gates the coordinator opened on the monitor as well, so a task that no
    // coordinator pass reaches (one the wait for cease blocks gave up on) still passes
    // all three and ends deceased.
    void UpdateCeaseState(bool bForce_) noexcept;
    void CleanUp() noexcept;

    // The monitor that made the block answers, as long as it lives.
    [[nodiscard]] bool _isCsdsEnabled() const;
    [[nodiscard]] bool _isCsdsRunning() const;
    [[nodiscard]] bool _isCsdsShutdownGateOpened() const;

    // The three gates, opened by the coordinator in this order (a later one opens the
    // earlier ones too). Each returns once the task has moved past the gate, its block
    // was cleaned up, or bound_ has passed (none: no wait); true when the task moved
    // past it. Blocks detached from the interpreter; any thread but the task's. On the
    // main thread a signal handler's exception ends the wait (nanobind::python_error).
    bool _OpenCeasingGate(std::optional<std::chrono::nanoseconds> bound_ = std::nullopt);
    bool _OpenPreShutdownGate(std::optional<std::chrono::nanoseconds> bound_ = std::nullopt);
    bool _OpenShutdownGate(std::optional<std::chrono::nanoseconds> bound_ = std::nullopt);
    [[nodiscard]] bool _isCeasingGateOpened() const noexcept { return (OpenedGates() & kCeasingGate) != 0; }
    [[nodiscard]] bool _isPreShutdownGateOpened() const noexcept { return (OpenedGates() & kPreShutdownGate) != 0; }
    [[nodiscard]] bool _isShutdownGateOpened() const noexcept { return (OpenedGates() & kShutdownGate) != 0; }
    // The gates opened on this block so far, as a mark for _WaitGatesBeyond.
    [[nodiscard]] unsigned _openedGatesMark() const noexcept { return gates_.load(); }
    // Waits, at most to until_, until a gate beyond mark_ opens on this block or the block
    // is cleaned up; true when one of them came. The task's thread rests in it between
    // two looks at its block, detached; gates the block follows from the monitor do not
    // end it.
    bool _WaitGatesBeyond(unsigned mark_, std::chrono::steady_clock::time_point until_);
    // The ending step's rest: up to ms_, ended by the monitor that made the block once its
    // shutdown gate is open or its coordinated shutdown no longer runs.
    void _RestWhileCsdsEnds(long long ms_) const;

    // Where the task's hops have brought it; only the task's thread hops.
    [[nodiscard]] _ELcCeaseStep _ceaseStep() const noexcept { return step_.load(); }
    [[nodiscard]] bool _isEnterCeasing() const noexcept { return _ceaseStep() == _ELcCeaseStep::eEnterCeasing; }
    // In the ceasing step while the coordinated shutdown still runs (no monitor: nobody
    // has stopped it).
    [[nodiscard]] bool _isCeasing() const noexcept;
    // An aborting task's ending wait ends at once: nothing is left to coordinate with it.
    [[nodiscard]] bool _hpDivAA() const noexcept { return abortingEnd_.load(); }
    void HopToNextCeaseState(bool bEnding_) noexcept;

private:
    static constexpr unsigned kCeasingGate = 1, kPreShutdownGate = 2, kShutdownGate = 4;
    [[nodiscard]] unsigned OpenedGates() const noexcept;
    // Opens gates_ and waits until the course reaches past_.
    bool OpenAndAwait(unsigned gates_, _ELcCeaseStep past_, std::optional<std::chrono::nanoseconds> bound_);
    void NotifyMoved() noexcept;

    std::atomic<unsigned> gates_{0};
    std::atomic<bool> followsMonitor_{false};
    std::atomic<_ELcCeaseStep> step_;
    std::atomic<bool> abortingEnd_;
    const std::shared_ptr<const _LcStaticTLB> lcStaticTLB_;
    const std::shared_ptr<_Mutex> md_;  // shared with the task's runnable
    // The monitor registered when the block was made, which answers its predicates: the
    // task polls them every cycle, and the class-wide slot is a lock that every task of
    // a large shutdown would contend for.
    const std::weak_ptr<_ILcTLBMonitor> monitor_;
    std::atomic<long long> alive_{0};
    std::atomic<bool> cleanedUp_{false};
    std::mutex movedMtx_;               // orders a hop's or a gate's notification against a wait for it
    std::condition_variable moved_;     // signalled by every hop, every opening of a gate and the clean-up
};

// A task's life-sign block.
class _LcTLB {
public:
    // changes_: bumped by the block's changes that its monitor's pass reads.
    _LcTLB(std::shared_ptr<_ILcTLBTask> tskInst_, const std::optional<_LcTLBEmblem>& tskBadg_,
           std::shared_ptr<_TaskXSheet> xcard_, bool bUTask_, std::shared_ptr<_LcTLBChangeCount> changes_ = nullptr);

    // Passes in a row without a new life sign that put a running task in alarm; 0 (the
    // default) never does.
    static void _SetAliveAlarmPasses(int passes_) noexcept;
    [[nodiscard]] static bool _isAliveAlarmOn() noexcept;

    [[nodiscard]] bool isValid() const noexcept;
    [[nodiscard]] bool isCleanedUp() const noexcept { return cleanedUp_.load(); }
    [[nodiscard]] bool isTerminated() const noexcept { return lcDynamicTLB_->isTerminated(); }
    [[nodiscard]] bool isTerminatedAfterStart() const noexcept {
        return lcDynamicTLB_->hasStarted() && lcDynamicTLB_->isTerminated();
    }
    [[nodiscard]] bool isRunning() const noexcept { return lcDynamicTLB_->isRunning(); }
    [[nodiscard]] std::shared_ptr<_ILcTLBTask> _taskInstance() const { return lcStaticTLB_->_taskInstance(); }
    [[nodiscard]] const std::shared_ptr<const _LcStaticTLB>& lcStaticTLB() const noexcept { return lcStaticTLB_; }
    [[nodiscard]] const std::shared_ptr<_LcDynamicTLB>& lcDynamicTLB() const noexcept { return lcDynamicTLB_; }
    [[nodiscard]] std::shared_ptr<_LcCeaseTLB> lcCeaseTLB() const noexcept { return cease_.load(); }
    [[nodiscard]] long long startTimeTicksUS() const noexcept { return lcStaticTLB_->startTimeTicksUS(); }
    [[nodiscard]] long long aliveCounter() const noexcept { return lcDynamicTLB_->aliveCounter(); }
    // The cease block's counter; 0 without one.
    [[nodiscard]] long long ceaseAliveCounter() const noexcept;
    // Milliseconds since the last refresh (since construction before the first).
    [[nodiscard]] long long elapsedTimeSinceLastUpdate() const noexcept;

    // An earlier cease block is cleaned up: the task has one cease block at a time.
    void _SetCeaseTLB(std::shared_ptr<_LcCeaseTLB> c_);
    // Refreshes the life-sign state and adds this block's entry to report_ while its life
    // sign is in alarm.
    void _UpdateTLB(bool bCeaseMode_, std::string& report_);
    // The counts stay readable after the clean-up.
    void CleanUp() noexcept;

    [[nodiscard]] bool _isCsdsEnabled() const;
    [[nodiscard]] bool _isCsdsRunning() const;
    [[nodiscard]] bool _isCsdsShutdownGateOpened() const;

private:
    const std::shared_ptr<const _LcStaticTLB> lcStaticTLB_;
    const std::shared_ptr<_LcDynamicTLB> lcDynamicTLB_;
    const bool xcardValid_;
    const std::shared_ptr<_LcTLBChangeCount> changes_;  // null: no monitor watches
    std::atomic<std::shared_ptr<_LcCeaseTLB>> cease_;
    std::atomic<bool> cleanedUp_{false};
    // Refreshes come from one thread at a time (the monitor's pass, under its data mutex).
    std::atomic<long long> lastUpdateUS_;
    long long lastAlive_ = -1;
    int quietPasses_ = 0;
};

}  // namespace velmor
