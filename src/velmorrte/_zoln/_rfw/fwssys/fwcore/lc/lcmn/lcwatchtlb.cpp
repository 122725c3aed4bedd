#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchtlb.hpp"

#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskphase.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskxsheet.hpp"

#include <mutex>

namespace velmor {
namespace {

long long NowUS() noexcept {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One registration slot per block class: read by every block creation and predicate.
struct MonitorSlot {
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

template <class Query>
bool AskMonitor(const std::shared_ptr<_ILcTLBMonitor>& m_, Query query_) {
    return m_ && query_(*m_);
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
    const std::shared_ptr<_LcTLB> tlb = _CreateTLBFor(std::move(tskInst_), tskBadg_, std::move(xcard_), bUTask_);
    return tlb ? tlb->lcDynamicTLB() : nullptr;
}

void _LcDynamicTLB::_UpdateDynTLB(std::optional<long long> euRNumber_, std::optional<_ETaskXPhaseID> xphaseID_,
                                  std::optional<_ETaskState> tskState_, std::optional<bool> bCleanedUp_) {
    {
        std::lock_guard lock(recMtx_);
        if (euRNumber_)
            rec_.euRNumber = euRNumber_;
        if (xphaseID_)
            rec_.xphaseID = xphaseID_;
        if (tskState_)
            rec_.tskState = tskState_;
        if (bCleanedUp_)
            rec_.bCleanedUp = *bCleanedUp_;
        ++rec_.updateCount;
    }
    if (bCleanedUp_.value_or(false) || (tskState_ && IsTerminated(*tskState_)))
        _SetTaskState(_ELcTLBTaskState::eDone);
    else if (tskState_ && IsRunning(*tskState_))
        _SetTaskState(_ELcTLBTaskState::eRunning);
}

_LcDynTLBRecord _LcDynamicTLB::_lastUpdate() const {
    std::lock_guard lock(recMtx_);
    return rec_;
}

std::shared_ptr<_LcCeaseTLB> _LcDynamicTLB::_CreateCeaseTLB(std::shared_ptr<_Mutex> md_, bool bEnding_) const {
    if (_isDummyTLB())
        return nullptr;
    return _LcCeaseTLB::_CreateCeaseTLBFor(lcStaticTLB_->taskEmblem().dtaskUID, std::move(md_), bEnding_);
}

bool _LcDynamicTLB::_isCsdsEnabled() const {
    const std::shared_ptr<_ILcTLBMonitor> m = _lcMonitor();
    return !_isDummyTLB() && m && m->_isCsdsEnabled();
}

bool _LcDynamicTLB::_isCsdsRunning() const {
    const std::shared_ptr<_ILcTLBMonitor> m = _lcMonitor();
    return !_isDummyTLB() && m && m->_isCsdsRunning();
}

void _LcDynamicTLB::_SetTaskState(_ELcTLBTaskState state_) noexcept {
    if (state_ != _ELcTLBTaskState::eNotStarted)
        started_.store(true);
    this->state_.store(state_);
}

void _LcDummyDynamicTLB::_CreateDummyTLB() {
    if (DummySlot().load())
        return;
    // Racing first users all end up with the one block that won.
    std::shared_ptr<_LcDynamicTLB> none;
    (void)DummySlot().compare_exchange_strong(none, std::make_shared<_LcDynamicTLB>());
}
void _LcDummyDynamicTLB::_CleanUpDummyTLB() {
    if (const auto dummy = DummySlot().exchange(nullptr))
        dummy->CleanUp();
}
std::shared_ptr<_LcDynamicTLB> _LcDummyDynamicTLB::_dummyTLB() { return DummySlot().load(); }

_LcCeaseTLB::_LcCeaseTLB(std::shared_ptr<const _LcStaticTLB> lcStaticTLB_, std::shared_ptr<_Mutex> md_, bool bEnding_)
    : lcStaticTLB_(std::move(lcStaticTLB_)), md_(std::move(md_)), bEnding_(bEnding_) {}

void _LcCeaseTLB::_SetLcMonitorImpl(std::shared_ptr<_ILcTLBMonitor> m_) { CeaseSlot().m.store(std::move(m_)); }
std::shared_ptr<_ILcTLBMonitor> _LcCeaseTLB::_lcMonitor() { return CeaseSlot().m.load(); }

std::shared_ptr<_LcCeaseTLB> _LcCeaseTLB::_CreateCeaseTLBFor(std::optional<long long> tskID_,
                                                             std::shared_ptr<_Mutex> md_, bool bEnding_) {
    const auto m = _lcMonitor();
    return m ? m->_CreateCeaseTLB(tskID_, std::move(md_), bEnding_) : nullptr;
}

void _LcCeaseTLB::UpdateCeaseState(bool bForce_) noexcept {
    _ELcCeaseTLBState cur = state_.load();
    _ELcCeaseTLBState next = cur;
    do {
        if (bForce_ || cur == _ELcCeaseTLBState::eRFTCeasing)
            next = _ELcCeaseTLBState::eDeceased;
        else if (cur == _ELcCeaseTLBState::eRFTPrepareCeasing)
            next = _ELcCeaseTLBState::eRFTCeasing;
        else
            return;
    } while (!state_.compare_exchange_weak(cur, next));
}

void _LcCeaseTLB::HopToNextCeaseState(bool bEnding_) noexcept {
    using S = _ELcCeaseStep;
    const S cur = step_.load();
    S next = cur;
    switch (cur) {
        case S::ePrepareCeasing: next = S::eEnterCeasing; break;
        case S::eEnterCeasing: next = S::eCeasing; break;
        case S::eCeasing: next = _isPreShutdownGateOpened() ? S::eCeasingPastPreShutdown : S::eEndingCease; break;
        case S::eCeasingPastPreShutdown: next = S::eEndingCease; break;
        case S::eEndingCease:
        case S::eDeceased: next = S::eDeceased; break;
    }
    if (next == S::eEndingCease)
        abortingEnd_.store(bEnding_);
    step_.store(next);
    if (next == S::eDeceased)
        state_.store(_ELcCeaseTLBState::eDeceased);
    else if (next != S::ePrepareCeasing)
        state_.store(_ELcCeaseTLBState::eRFTCeasing);
}

bool _LcCeaseTLB::_isCsdsEnabled() const {
    return AskMonitor(_lcMonitor(), [](const _ILcTLBMonitor& m) { return m._isCsdsEnabled(); });
}
bool _LcCeaseTLB::_isCsdsRunning() const {
    return AskMonitor(_lcMonitor(), [](const _ILcTLBMonitor& m) { return m._isCsdsRunning(); });
}
bool _LcCeaseTLB::_isCsdsShutdownGateOpened() const {
    return AskMonitor(_lcMonitor(), [](const _ILcTLBMonitor& m) { return m._isCsdsShutdownGateOpened(); });
}

_LcTLB::_LcTLB(std::shared_ptr<_ILcTLBTask> tskInst_, const std::optional<_LcTLBEmblem>& tskBadg_,
               std::shared_ptr<_TaskXSheet> xcard_, bool bUTask_)
    : lcStaticTLB_(std::make_shared<const _LcStaticTLB>(tskBadg_.value_or(_LcTLBEmblem{}), bUTask_, std::move(tskInst_))),
      lcDynamicTLB_(std::make_shared<_LcDynamicTLB>(lcStaticTLB_)),
      xcardValid_(xcard_ && xcard_->isValid()),
      lastUpdateUS_(NowUS()) {}

void _LcTLB::_SetAliveAlarmPasses(int passes_) noexcept { aliveAlarmPasses.store(passes_); }

bool _LcTLB::isValid() const noexcept {
    return !cleanedUp_.load() && xcardValid_ && lcStaticTLB_->isValid() && lcStaticTLB_->_taskInstance() &&
           lcDynamicTLB_->isValid();
}

long long _LcTLB::ceaseAliveCounter() const noexcept {
    const auto c = cease_.load();
    return c ? c->ceaseAliveCounter() : 0;
}

long long _LcTLB::elapsedTimeSinceLastUpdate() const noexcept { return (NowUS() - lastUpdateUS_.load()) / 1000; }

void _LcTLB::_SetCeaseTLB(std::shared_ptr<_LcCeaseTLB> c_) {
    if (const auto earlier = cease_.exchange(std::move(c_)))
        earlier->CleanUp();
}

std::optional<std::string> _LcTLB::_UpdateTLB(bool, std::optional<std::string> lsaReportStr_) {
    lastUpdateUS_.store(NowUS());
    const long long alive = aliveCounter();
    quietPasses_ = (alive == lastAlive_) ? quietPasses_ + 1 : 0;
    lastAlive_ = alive;
    const int limit = aliveAlarmPasses.load();
    if (limit <= 0 || !isRunning() || quietPasses_ < limit)
        return lsaReportStr_;
    std::string report = lsaReportStr_.value_or(std::string());
    const _LcTLBEmblem& e = lcStaticTLB_->taskEmblem();
    report += e.dtaskName + "(" + std::to_string(e.dtaskUID.value_or(0)) + "): no life sign for " +
              std::to_string(quietPasses_) + " passes;";
    return report;
}

void _LcTLB::CleanUp() noexcept {
    if (cleanedUp_.exchange(true))
        return;
    if (const auto c = cease_.load())
        c->CleanUp();
}

bool _LcTLB::_isCsdsEnabled() const {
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
