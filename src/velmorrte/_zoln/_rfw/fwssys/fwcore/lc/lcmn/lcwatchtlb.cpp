/*
 * Keeps the life signs of tasks and leads a ceasing task through the gates of a coordinated
 * shutdown. Blocks are made through a monitor registered in a process-wide slot; without one a
 * task gets a block of its own, but no cease block. Tasks report into atomics, and run-state
 * changes and clean-ups bump a counter shared with the monitor's pass. In a shutdown the
 * coordinator opens a gate and waits while the task's thread hops from step to step, both
 * signalling one condition variable. A cease block keeps the monitor registered when it was made,
 * so registration must come first; the other blocks ask the slot afresh each time.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchtlb.hpp"

#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_thread.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskphase.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskxsheet.hpp"
#include "velmorrte/support/detach_scope.hpp"

#include <mutex>

namespace velmor {
namespace {

// The steady clock does not jump when the wall clock is set; its values mean something only as
// differences.
long long NowUS() noexcept {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One registration slot per block class: read by every block creation and predicate.
struct MonitorSlot {
    // A load hands out a reference of its own, so a monitor replaced in the slot meanwhile stays
    // alive until the caller is done with it.
    std::atomic<std::shared_ptr<_ILcTLBMonitor>> m;
};
MonitorSlot& CeaseSlot() {
    static MonitorSlot slot;
    return slot;
}
MonitorSlot& DynamicSlot() {
    static MonitorSlot slot;
    return slot;
}

std::atomic<std::shared_ptr<_LcDynamicTLB>>& DummySlot() {
    static std::atomic<std::shared_ptr<_LcDynamicTLB>> slot;
    return slot;
}

std::atomic<int> aliveAlarmPasses{0};

// The longest stretch OpenAndAwait waits before it looks for signals: a bound of 250 ms is waited
// as 100, 100 and 50 ms.
constexpr std::chrono::milliseconds kGateWaitSlice{100};

// No monitor answers false. The caller's pointer keeps the monitor alive while the query runs.
template <class Query>
bool AskMonitor(const std::shared_ptr<_ILcTLBMonitor>& m_, Query query_) {
    return m_ && query_(*m_);
}

// Asked of finished tasks only, whose answer no longer changes back.
bool IsReleased(const _ILcTLBTask& task_) noexcept {
    // isValid() of a task may throw, and the caller, _LcTLB::isValid(), is noexcept: an exception
    // let through would terminate the process.
    try {
        return !task_.isValid();
    } catch (...) {
        return false;  // a task that cannot answer now is asked again by the next pass
    }
}

}  // namespace

_LcStaticTLB::_LcStaticTLB(_LcTLBEmblem taskEmblem_, bool isXTaskTLB_, std::shared_ptr<_ILcTLBTask> task_)
    : taskEmblem_(std::move(taskEmblem_)), isXTaskTLB_(isXTaskTLB_), task_(std::move(task_)), startUS_(NowUS()) {}

void _LcDynamicTLB::_SetLcMonitorImpl(std::shared_ptr<_ILcTLBMonitor> m_) { DynamicSlot().m.store(std::move(m_)); }
std::shared_ptr<_ILcTLBMonitor> _LcDynamicTLB::_lcMonitor() { return DynamicSlot().m.load(); }

std::shared_ptr<_LcTLB> _LcDynamicTLB::_CreateTLBFor(std::shared_ptr<_ILcTLBTask> tskInst_,
                                                     const std::optional<_LcTLBEmblem>& tskBadg_,
                                                     std::shared_ptr<_TaskXSheet> xcard_, bool bUTask_) {
    if (const auto m = _lcMonitor())
        return m->_CreateTLB(std::move(tskInst_), tskBadg_, std::move(xcard_), bUTask_);
    // A block made here has no change counter, as no monitor reads it. It is dropped unless it has
    // a task, an emblem with a dtaskUID and a valid xcard_.
    auto block = std::make_shared<_LcTLB>(std::move(tskInst_), tskBadg_, std::move(xcard_), bUTask_);
    return block->isValid() ? block : nullptr;
}

std::shared_ptr<_LcDynamicTLB> _LcDynamicTLB::_GetDummyTLB() {
    _LcDummyDynamicTLB::_CreateDummyTLB();
    return _LcDummyDynamicTLB::_dummyTLB();
}

std::shared_ptr<_LcDynamicTLB> _LcDynamicTLB::_CreateTLB(std::shared_ptr<_ILcTLBTask> tskInst_,
                                                         const std::optional<_LcTLBEmblem>& tskBadg_,
                                                         std::shared_ptr<_TaskXSheet> xcard_, bool bUTask_) {
    // Without a monitor the whole block dies on return; its dynamic part lives on by itself,
    // because it shares ownership of the static part.
    const std::shared_ptr<_LcTLB> tlb = _CreateTLBFor(std::move(tskInst_), tskBadg_, std::move(xcard_), bUTask_);
    return tlb ? tlb->lcDynamicTLB() : nullptr;
}

void _LcDynamicTLB::_UpdateDynTLB(std::optional<long long> euRNumber_, std::optional<_ETaskXPhaseID> xphaseID_,
                                  std::optional<_ETaskState> tskState_, std::optional<bool> bCleanedUp_) {
    if (euRNumber_)
        this->euRNumber_.store(*euRNumber_, std::memory_order_relaxed);
    if (xphaseID_)
        this->xphaseID_.store(static_cast<long long>(*xphaseID_), std::memory_order_relaxed);
    if (tskState_)
        this->tskState_.store(static_cast<long long>(*tskState_), std::memory_order_relaxed);
    if (bCleanedUp_)
        recCleanedUp_.store(*bCleanedUp_, std::memory_order_relaxed);
    // The count goes up after the values, with release order, and _lastUpdate reads it first, with
    // acquire. A reader that sees count 5 therefore sees the values of update 5 or newer ones,
    // never older.
    updateCount_.fetch_add(1, std::memory_order_release);
    // The clean-up outranks the reported phase: given together with a running phase it still
    // yields eDone. A phase that is neither running nor terminated leaves the run state alone.
    if (bCleanedUp_.value_or(false) || (tskState_ && IsTerminated(*tskState_)))
        _SetTaskState(_ELcTLBTaskState::eDone);
    else if (tskState_ && IsRunning(*tskState_))
        _SetTaskState(_ELcTLBTaskState::eRunning);
}

_LcDynTLBRecord _LcDynamicTLB::_lastUpdate() const {
    // The smallest long long stands for "not reported", so a reported 0 stays distinct from no
    // report.
    const auto reported = [](const std::atomic<long long>& v_) -> std::optional<long long> {
        const long long v = v_.load(std::memory_order_relaxed);
        return v == kUnreported ? std::nullopt : std::optional(v);
    };
    _LcDynTLBRecord rec;
    rec.updateCount = updateCount_.load(std::memory_order_acquire);
    rec.euRNumber = reported(euRNumber_);
    if (const std::optional<long long> x = reported(xphaseID_))
        rec.xphaseID = static_cast<_ETaskXPhaseID>(*x);
    if (const std::optional<long long> t = reported(tskState_))
        rec.tskState = static_cast<_ETaskState>(*t);
    rec.bCleanedUp = recCleanedUp_.load(std::memory_order_relaxed);
    return rec;
}

std::shared_ptr<_LcCeaseTLB> _LcDynamicTLB::_CreateCeaseTLB(std::shared_ptr<_Mutex> md_, bool bEnding_) const {
    // This test must come first: the dummy has no static part, and the next step dereferences it.
    if (_isDummyTLB())
        return nullptr;
    return _LcCeaseTLB::_CreateCeaseTLBFor(lcStaticTLB_->taskEmblem().dtaskUID, std::move(md_), bEnding_);
}

bool _LcDynamicTLB::_isCsdsEnabled() const {
    // Loaded once, so that the null test and the call concern the same monitor even if the slot
    // changes in between.
    const std::shared_ptr<_ILcTLBMonitor> m = _lcMonitor();
    return !_isDummyTLB() && m && m->_isCsdsEnabled();
}

bool _LcDynamicTLB::_isCsdsRunning() const {
    const std::shared_ptr<_ILcTLBMonitor> m = _lcMonitor();
    return !_isDummyTLB() && m && m->_isCsdsRunning();
}

void _LcDynamicTLB::_SetTaskState(_ELcTLBTaskState state_) noexcept {
    // Told for each message: a repeat changes nothing, and is not counted as a change.
    if (this->state_.load() == state_)
        return;
    // Set before the state and never reset, so a task that goes straight from eNotStarted to eDone
    // still counts as started in isTerminatedAfterStart().
    if (state_ != _ELcTLBTaskState::eNotStarted)
        started_.store(true);
    this->state_.store(state_);
    // Bumped after the store: a pass that reads the new count also finds the new state.
    if (changes_)
        changes_->Bump();
}

void _LcDynamicTLB::CleanUp() noexcept {
    cleanedUp_.store(true, std::memory_order_release);
    if (changes_)
        changes_->Bump();
}

void _LcDummyDynamicTLB::_CreateDummyTLB() {
    if (DummySlot().load())
        return;
    // Racing first users all end up with the one block that won.
    std::shared_ptr<_LcDynamicTLB> none;
    (void)DummySlot().compare_exchange_strong(none, std::make_shared<_LcDynamicTLB>());
}
void _LcDummyDynamicTLB::_CleanUpDummyTLB() {
    // Taking the dummy out of the slot first lets one caller alone clean it up. Threads still
    // holding it see isValid() turn false, and the next _GetDummyTLB() makes a new one.
    if (const auto dummy = DummySlot().exchange(nullptr))
        dummy->CleanUp();
}
std::shared_ptr<_LcDynamicTLB> _LcDummyDynamicTLB::_dummyTLB() { return DummySlot().load(); }

// An ending block is one hop away from eDeceased; an ordinary one needs five hops, or four when it
// skips eCeasingPastPreShutdown.
_LcCeaseTLB::_LcCeaseTLB(std::shared_ptr<const _LcStaticTLB> lcStaticTLB_, std::shared_ptr<_Mutex> md_, bool bEnding_)
    : step_(bEnding_ ? _ELcCeaseStep::eEndingCease : _ELcCeaseStep::ePrepareCeasing),
      abortingEnd_(bEnding_),
      lcStaticTLB_(std::move(lcStaticTLB_)),
      md_(std::move(md_)),
      monitor_(_lcMonitor()) {}

void _LcCeaseTLB::_SetLcMonitorImpl(std::shared_ptr<_ILcTLBMonitor> m_) { CeaseSlot().m.store(std::move(m_)); }
std::shared_ptr<_ILcTLBMonitor> _LcCeaseTLB::_lcMonitor() { return CeaseSlot().m.load(); }

std::shared_ptr<_LcCeaseTLB> _LcCeaseTLB::_CreateCeaseTLBFor(std::optional<long long> tskID_,
                                                             std::shared_ptr<_Mutex> md_, bool bEnding_) {
    const auto m = _lcMonitor();
    return m ? m->_CreateCeaseTLB(tskID_, std::move(md_), bEnding_) : nullptr;
}

_ELcCeaseTLBState _LcCeaseTLB::ceaseState() const noexcept {
    using S = _ELcCeaseStep;
    // Both ceasing steps show as one state, since passing the pre-shutdown point matters only to
    // the hops and the gate waits.
    switch (_ceaseStep()) {
        case S::ePrepareCeasing: return _ELcCeaseTLBState::eRFTPrepareCeasing;
        case S::eEnterCeasing: return _ELcCeaseTLBState::eRFTEnterCeasing;
        case S::eCeasing:
        case S::eCeasingPastPreShutdown: return _ELcCeaseTLBState::eRFTCeasing;
        case S::eEndingCease: return _ELcCeaseTLBState::eRFTEndingCease;
        case S::eDeceased: break;
    }
    return _ELcCeaseTLBState::eDeceased;
}

void _LcCeaseTLB::UpdateCeaseState(bool bForce_) noexcept {
    // Following is switched on for good: a later call with false does not undo it.
    if (bForce_)
        followsMonitor_.store(true);
}

void _LcCeaseTLB::CleanUp() noexcept {
    cleanedUp_.store(true);
    NotifyMoved();
}

unsigned _LcCeaseTLB::OpenedGates() const noexcept {
    // Works on a copy, so the monitor's gates never enter gates_. With the own ceasing gate open
    // (1) and the monitor's pre-shutdown gate open, the answer is 1 | 1 | 2 = 3; the monitor's
    // shutdown gate makes it 7. Once the monitor is gone, the own gates alone count.
    unsigned gates = gates_.load();
    if (!followsMonitor_.load())
        return gates;
    // As with the block's own gates, a later gate opens the earlier ones.
    if (const auto m = monitor_.lock()) {
        if (m->_isCsdsShutdownGateOpened())
            gates |= kCeasingGate | kPreShutdownGate | kShutdownGate;
        else if (m->_isCsdsPreShutdownGateOpened())
            gates |= kCeasingGate | kPreShutdownGate;
        else if (m->_isCsdsCeasingGateOpened())
            gates |= kCeasingGate;
    }
    return gates;
}

bool _LcCeaseTLB::_isCeasing() const noexcept {
    const _ELcCeaseStep s = _ceaseStep();
    if (s != _ELcCeaseStep::eCeasing && s != _ELcCeaseStep::eCeasingPastPreShutdown)
        return false;
    // With the monitor gone the answer is true, unlike _isCsdsRunning(), which then says false.
    const auto m = monitor_.lock();
    return !m || m->_isCsdsRunning();
}

bool _LcCeaseTLB::_OpenCeasingGate(std::optional<std::chrono::nanoseconds> bound_) {
    return OpenAndAwait(kCeasingGate, _ELcCeaseStep::eEnterCeasing, bound_);
}
bool _LcCeaseTLB::_OpenPreShutdownGate(std::optional<std::chrono::nanoseconds> bound_) {
    // The steps are compared by order, so a task that went from eCeasing (2) directly to
    // eEndingCease (4) has passed this gate's step (3) too. For a block created as ending, all
    // three gates report success at once.
    return OpenAndAwait(kCeasingGate | kPreShutdownGate, _ELcCeaseStep::eCeasingPastPreShutdown, bound_);
}
bool _LcCeaseTLB::_OpenShutdownGate(std::optional<std::chrono::nanoseconds> bound_) {
    return OpenAndAwait(kCeasingGate | kPreShutdownGate | kShutdownGate, _ELcCeaseStep::eEndingCease, bound_);
}

bool _LcCeaseTLB::OpenAndAwait(unsigned gates_, _ELcCeaseStep past_, std::optional<std::chrono::nanoseconds> bound_) {
    this->gates_.fetch_or(gates_);
    NotifyMoved();  // a task resting between its looks sees the gate at once
    // The clean-up ends the wait but is no success: the returns test the step alone, so a block
    // cleaned up too early gives false.
    const auto passed = [this, past_] { return _ceaseStep() >= past_ || cleanedUp_.load(); };
    if (passed() || !bound_ || bound_->count() <= 0)
        return _ceaseStep() >= past_;
    // In slices, so that a signal handler that raises on the main thread ends the wait.
    const auto deadline = std::chrono::steady_clock::now() + *bound_;
    for (auto now = std::chrono::steady_clock::now(); !passed() && now < deadline; now = std::chrono::steady_clock::now()) {
        {
            // The order of these two matters: the lock is destroyed first, so the thread never
            // holds movedMtx_ while it waits to attach again. The inner scope also ends before the
            // signal check, which needs the interpreter.
            _DetachScope detached;
            std::unique_lock lock(movedMtx_);
            (void)moved_.wait_until(lock, std::min(deadline, now + kGateWaitSlice), passed);
        }
        // A thread without a Python thread state skips the check, as PyErr_CheckSignals may not be
        // called there.
        if (PyThreadState_GetUnchecked() != nullptr && PyErr_CheckSignals() != 0)
            throw nanobind::python_error();
    }
    return _ceaseStep() >= past_;
}

bool _ILcTLBMonitor::_RestUntil(long long ms_, const std::function<bool()>& bOver_) const {
    (void)bOver_;  // told no change: the caller looks again after the whole rest
    _TaskKit::SleepMS(ms_);
    return false;
}

void _LcCeaseTLB::_RestWhileCsdsEnds(long long ms_) const {
    // Held for the whole rest, so the reference captured by the lambda below stays good during the
    // call. With the monitor already gone the full time is slept.
    const std::shared_ptr<_ILcTLBMonitor> m = monitor_.lock();
    if (!m) {
        _TaskKit::SleepMS(ms_);
        return;
    }
    (void)m->_RestUntil(ms_, [&m] { return !m->_isCsdsRunning() || m->_isCsdsShutdownGateOpened(); });
}

bool _LcCeaseTLB::_WaitGatesBeyond(unsigned mark_, std::chrono::steady_clock::time_point until_) {
    std::unique_lock lock(movedMtx_);
    // The mark masks out gates already seen: mark 1 with gates 3 leaves 3 & ~1 = 2 and returns at
    // once, while mark 3 with gates 3 leaves 0 and waits on.
    return moved_.wait_until(lock, until_, [&] { return (gates_.load() & ~mark_) != 0 || cleanedUp_.load(); });
}

void _LcCeaseTLB::NotifyMoved() noexcept {
    // Taking the mutex orders the change before a waiter's next test of it.
    { std::lock_guard lock(movedMtx_); }
    // Wakes all waiters, as the coordinator in OpenAndAwait and the task in _WaitGatesBeyond may
    // share this condition variable.
    moved_.notify_all();
}

void _LcCeaseTLB::HopToNextCeaseState(bool bEnding_) noexcept {
    using S = _ELcCeaseStep;
    // A plain load and a later store are enough because the task's thread alone hops. From
    // eCeasing the way leads past the pre-shutdown point only with that gate open and the shutdown
    // running; otherwise it goes to the ending. A hop in eDeceased stays there.
    const S cur = step_.load();
    S next = cur;
    switch (cur) {
        case S::ePrepareCeasing: next = S::eEnterCeasing; break;
        case S::eEnterCeasing: next = S::eCeasing; break;
        // The teardown point is passed inside the ceasing loop only; a hop after a loop
        // that the ended shutdown cut short goes to the ending.
        case S::eCeasing: next = (_isPreShutdownGateOpened() && _isCeasing()) ? S::eCeasingPastPreShutdown : S::eEndingCease; break;
        case S::eCeasingPastPreShutdown: next = S::eEndingCease; break;
        case S::eEndingCease:
        case S::eDeceased: next = S::eDeceased; break;
    }
    // Stored before the step, so whoever sees eEndingCease also sees the matching flag. bEnding_
    // has no effect on the other hops.
    if (next == S::eEndingCease)
        abortingEnd_.store(bEnding_);
    step_.store(next);
    NotifyMoved();
}

bool _LcCeaseTLB::_isCsdsEnabled() const {
    // Asks the monitor kept since construction, not the slot; a monitor no longer alive means
    // false.
    return AskMonitor(monitor_.lock(), [](const _ILcTLBMonitor& m) { return m._isCsdsEnabled(); });
}
bool _LcCeaseTLB::_isCsdsRunning() const {
    return AskMonitor(monitor_.lock(), [](const _ILcTLBMonitor& m) { return m._isCsdsRunning(); });
}
bool _LcCeaseTLB::_isCsdsShutdownGateOpened() const {
    return AskMonitor(monitor_.lock(), [](const _ILcTLBMonitor& m) { return m._isCsdsShutdownGateOpened(); });
}

// The dynamic part takes a copy of changes_ before the member moves it away, which relies on the
// declaration order in the class. A missing emblem becomes an empty one without dtaskUID, so the
// block is invalid from the start. The state of xcard_ is read once, here.
_LcTLB::_LcTLB(std::shared_ptr<_ILcTLBTask> tskInst_, const std::optional<_LcTLBEmblem>& tskBadg_,
               std::shared_ptr<_TaskXSheet> xcard_, bool bUTask_, std::shared_ptr<_LcTLBChangeCount> changes_)
    : lcStaticTLB_(std::make_shared<const _LcStaticTLB>(tskBadg_.value_or(_LcTLBEmblem{}), bUTask_, std::move(tskInst_))),
      lcDynamicTLB_(std::make_shared<_LcDynamicTLB>(lcStaticTLB_, changes_)),
      xcardValid_(xcard_ && xcard_->isValid()),
      changes_(std::move(changes_)),
      lastUpdateUS_(NowUS()) {}

void _LcTLB::_SetAliveAlarmPasses(int passes_) noexcept { aliveAlarmPasses.store(passes_); }
bool _LcTLB::_isAliveAlarmOn() noexcept { return aliveAlarmPasses.load() > 0; }

// Once a finished task's object was released or cleaned up, nothing is left to
// supervise: the block turns invalid, so that the monitor's next pass drops it.
bool _LcTLB::isValid() const noexcept {
    // The task pointer is tested before it is dereferenced at the end, and the task object is
    // asked only after it has started and finished.
    return !cleanedUp_.load() && xcardValid_ && lcStaticTLB_->isValid() && lcStaticTLB_->_taskInstance() &&
           lcDynamicTLB_->isValid() && !(isTerminatedAfterStart() && IsReleased(*lcStaticTLB_->_taskInstance()));
}

long long _LcTLB::ceaseAliveCounter() const noexcept {
    // The local copy keeps the cease block alive even if _SetCeaseTLB replaces it at this moment.
    const auto c = cease_.load();
    return c ? c->ceaseAliveCounter() : 0;
}

// Whole milliseconds, rounded down: 2500 microseconds give 2.
long long _LcTLB::elapsedTimeSinceLastUpdate() const noexcept { return (NowUS() - lastUpdateUS_.load()) / 1000; }

void _LcTLB::_SetCeaseTLB(std::shared_ptr<_LcCeaseTLB> c_) {
    // The new block is in place before the earlier one is cleaned up, which also wakes anyone
    // still waiting on the earlier one. Passing null just removes it.
    if (const auto earlier = cease_.exchange(std::move(c_)))
        earlier->CleanUp();
}

void _LcTLB::_UpdateTLB(bool, std::string& report_) {
    lastUpdateUS_.store(NowUS());
    const long long alive = aliveCounter();
    // lastAlive_ starts at -1 and the counter at 0, so the first pass always sees a change. With a
    // limit of 3 and a counter stuck at 5, the pass that first reads 5 sets 0, the next ones 1, 2
    // and 3, and the third of these reports. Each further quiet pass reports again until a sign
    // comes.
    quietPasses_ = (alive == lastAlive_) ? quietPasses_ + 1 : 0;
    lastAlive_ = alive;
    const int limit = aliveAlarmPasses.load();
    if (limit <= 0 || !isRunning() || quietPasses_ < limit)
        return;
    const _LcTLBEmblem& e = lcStaticTLB_->taskEmblem();
    report_ += e.dtaskName + "(" + std::to_string(e.dtaskUID.value_or(0)) + "): no life sign for " +
               std::to_string(quietPasses_) + " passes;";
}

void _LcTLB::CleanUp() noexcept {
    // The exchange lets the first caller alone go on, so a repeated clean-up neither bumps the
    // counter nor touches the cease block again.
    if (cleanedUp_.exchange(true))
        return;
    if (changes_)
        changes_->Bump();
    if (const auto c = cease_.load())
        c->CleanUp();
}

bool _LcTLB::_isCsdsEnabled() const {
    // The slot is asked at each call, so a monitor registered or forgotten later takes effect at
    // once.
    return AskMonitor(_LcDynamicTLB::_lcMonitor(), [](const _ILcTLBMonitor& m) { return m._isCsdsEnabled(); });
}
bool _LcTLB::_isCsdsRunning() const {
    return AskMonitor(_LcDynamicTLB::_lcMonitor(), [](const _ILcTLBMonitor& m) { return m._isCsdsRunning(); });
}
bool _LcTLB::_isCsdsShutdownGateOpened() const {
    return AskMonitor(_LcDynamicTLB::_lcMonitor(),
                      [](const _ILcTLBMonitor& m) { return m._isCsdsShutdownGateOpened(); });
}

}  // namespace velmor
