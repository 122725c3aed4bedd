/*
 * Keeps the coordinated-shutdown state of a lifecycle monitor and takes the monitor from creation
 * to release. Changes run inside an operation scope and under ma_: they edit m_, cph_ and bM_,
 * pack the three into one atomic word, wake resting threads and, where it concerns them, tell the
 * run state and the history. Predicates decode that word and so need neither lock nor scope. The
 * release first turns new operations away, then waits for those under way, and only then empties
 * the block table, the state and the mutexes.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchimpl.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_thread.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmodeword.hpp"
#include "velmorrte/_zoln/_rfwaux/rlogapi.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/thread_record.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

namespace velmor {
namespace {

// The published state in one word: mask in the low byte, the phase's index in the
// second, the managed flag and the validity above.
constexpr _ELcSDRequest kPhases[] = {_ELcSDRequest::eRLcFailure, _ELcSDRequest::eRPreShutdown,
                                     _ELcSDRequest::eRShutdown};
constexpr std::uint32_t kManagedBit = 1u << 16;
constexpr std::uint32_t kValidBit = 1u << 17;

// The phase is stored as its index plus one, so that 0 can mean no phase. Mask 0x05 with
// eRShutdown and the managed flag gives 0x20000 + 0x10000 + 0x300 + 0x05 = 0x30305, from which
// PhaseOf reads 3 and returns kPhases[2]. The validity bit is set in each encoded word, so 0 stays
// free for the released state.
constexpr std::uint32_t Encode(_ELcMonStateFlag m_, std::optional<_ELcSDRequest> cph_, bool bM_) {
    std::uint32_t phase = 0;
    for (std::uint32_t i = 0; i < std::size(kPhases); ++i)
        if (cph_ == kPhases[i])
            phase = i + 1;
    return kValidBit | _LcMonBits(m_) | (phase << 8) | (bM_ ? kManagedBit : 0);
}
constexpr _ELcMonStateFlag MaskOf(std::uint32_t snap_) { return static_cast<_ELcMonStateFlag>(snap_ & 0xFF); }
constexpr std::optional<_ELcSDRequest> PhaseOf(std::uint32_t snap_) {
    const std::uint32_t phase = (snap_ >> 8) & 0xFF;
    return phase == 0 ? std::nullopt : std::optional(kPhases[phase - 1]);
}

// Compares whole values: a combination of flags passes only if the enum table has an entry with
// exactly that value.
constexpr bool IsFlagMember(_ELcMonStateFlag f_) {
    return std::ranges::any_of(_EnumTable<_ELcMonStateFlag>::entries,
                               [f_](const _EnumEntry& e) { return e.value == _LcMonBits(f_); });
}

// Snapshot predicates: false on a released monitor, whose word is 0.
template <bool (*Pred)(_ELcMonStateFlag)>
bool Holds(std::uint32_t snap_) {
    return (snap_ & kValidBit) != 0 && Pred(MaskOf(snap_));
}

// The monitors whose operations the calling thread is inside, so that a release from
// within one of them does not wait for itself.
thread_local constinit _ThreadRecord<std::vector<const void*>> openOps;

}  // namespace

// The count goes up before the flag is read, while the release sets the flag before it reads the
// count. With both sequentially consistent, either the operation sees the release or the release
// sees the operation; swapping the two steps would let both miss each other. A refused operation
// is counted too, until its scope ends.
bool _LcMonitorImpl::_EnterOp(const _LcMonitorImpl& mon_) {
    mon_.inFlight_.fetch_add(1);
    openOps->push_back(&mon_);
    return !mon_.released_.load();
}

void _LcMonitorImpl::_LeaveOp(const _LcMonitorImpl& mon_) noexcept {
    // Popping the last entry is right because scopes on one thread end in reverse order of their
    // start.
    openOps->pop_back();
    mon_.inFlight_.fetch_sub(1);
}

std::shared_ptr<_LcMonitorImpl> _LcMonitorImpl::Create(long long ppass_, std::shared_ptr<_HCLZ> rst_,
                                                       std::shared_ptr<_LcXPhaseHistory> xhist_) {
    auto mon = std::make_shared<_LcMonitorImpl>(_Token{}, ppass_, std::move(rst_), std::move(xhist_));
    theLcMon_.store(mon);
    _LcCeaseTLB::_SetLcMonitorImpl(mon);
    _LcDynamicTLB::_SetLcMonitorImpl(mon);
    _LcDummyDynamicTLB::_CreateDummyTLB();
    return mon;
}

_LcMonitorImpl::_LcMonitorImpl(_Token, long long ppass_, std::shared_ptr<_HCLZ> rst_,
                               std::shared_ptr<_LcXPhaseHistory> xhist_)
    : _LcXPhaseDriver(ppass_),
      ma_(_Mutex::Create()),
      md_(_Mutex::Create()),
      rs_(std::move(rst_)),
      xh_(std::move(xhist_)),
      snap_(Encode(_ELcMonStateFlag::ebfIdle, std::nullopt, false)) {}

std::optional<long long> _LcMonitorImpl::_lcMonRunPhaseFreqMS() const noexcept {
    const long long ts = ts_.load();
    // The smallest long long stands for no period, so it cannot serve as a period itself.
    return ts == kNoPeriod ? std::nullopt : std::optional(ts);
}

std::shared_ptr<_LcTLB> _LcMonitorImpl::_mainTLB() const {
    const _OpScope op(*this);
    if (!op)
        return nullptr;
    _MutexScope lock(*md_);
    return mt_;
}

bool _LcMonitorImpl::_isCsdsIdle() const noexcept { return Holds<_IsCsdsIdle>(_Snap()); }
bool _LcMonitorImpl::_isCsdsByMR() const noexcept { return Holds<_IsCsdsByMR>(_Snap()); }
bool _LcMonitorImpl::_isCsdsEnabled() const noexcept { return Holds<_IsCsdsEnabled>(_Snap()); }
bool _LcMonitorImpl::_isCsdsRunning() const noexcept { return Holds<_IsCsdsRunning>(_Snap()); }
bool _LcMonitorImpl::_isCsdsCeasingGateOpened() const noexcept {
    const std::uint32_t snap = _Snap();
    return (snap & kValidBit) != 0 && IsLcMonBitFlagSet(MaskOf(snap), _ELcMonStateFlag::ebfCeasingGate);
}
bool _LcMonitorImpl::_isCsdsPreShutdownGateOpened() const noexcept { return Holds<_IsCsdsGatePreShutdown>(_Snap()); }
bool _LcMonitorImpl::_isCsdsShutdownGateOpened() const noexcept { return Holds<_IsCsdsGateShutdown>(_Snap()); }
std::optional<_ELcSDRequest> _LcMonitorImpl::_hpDivAC() const noexcept { return PhaseOf(_Snap()); }
// Needs no validity test, since the word of a released monitor has no bit set.
bool _LcMonitorImpl::_isCsdsManagedByMR() const noexcept { return (_Snap() & kManagedBit) != 0; }
std::optional<_ELcMonStateFlag> _LcMonitorImpl::_stateMask() const noexcept {
    const std::uint32_t snap = _Snap();
    return (snap & kValidBit) ? std::optional(MaskOf(snap)) : std::nullopt;
}

// Call it once per change, after the last field is set: readers would otherwise see a mix such as
// the new phase with the old mask.
void _LcMonitorImpl::_Publish() {
    snap_.store(Encode(m_, cph_, bM_), std::memory_order_release);
    _LcModeWordMove();  // a delegate's mode steps to cease mode on the monitor's enabling
    { std::lock_guard lock(publishedMtx_); }  // orders the store before a resting reader's next look
    published_.notify_all();
}

bool _LcMonitorImpl::_RestUntil(long long ms_, const std::function<bool()>& bOver_) const {
    return _TaskKit::SleepMSUntil(ms_, [&](std::chrono::steady_clock::time_point until_) {
        for (;;) {
            // Read before the look: a publication the look misses changes it.
            const std::uint32_t seen = _Snap();
            // The condition is asked without publishedMtx_ held, so it may take its time without
            // holding up a publication.
            if (bOver_())
                return true;
            std::unique_lock lock(publishedMtx_);
            if (!published_.wait_until(lock, until_, [&] { return _Snap() != seen; }))
                return false;
        }
    });
}

void _LcMonitorImpl::_SetStateMask(_ELcMonStateFlag m_) {
    this->m_ = m_;
    _Publish();
}

void _LcMonitorImpl::_ActivateCsdsByMR(std::optional<long long> runPhaseFreqMS_) {
    const bool byMR = runPhaseFreqMS_.has_value();
    if (byMR)
        ts_.store(*runPhaseFreqMS_);  // kept even by a released monitor
    const _OpScope op(*this);
    if (!op)
        return;
    _MutexScope lock(*ma_);
    // An unchanged charge is not published again, though a new period has been stored by then.
    if (_IsCsdsByMR(m_) == byMR)
        return;
    _SetStateMask(byMR ? AddLcMonBitFlag(m_, _ELcMonStateFlag::ebfCoordSDByMR)
                       : RemoveLcMonBitFlag(m_, _ELcMonStateFlag::ebfCoordSDByMR));
}

void _LcMonitorImpl::_HMDivCD(_ELcSDRequest sdPhase_) {
    const _OpScope op(*this);
    if (!op)
        return;
    _MutexScope lock(*ma_);
    // Repeating the current phase neither wakes a rest nor reaches the run state. The order of
    // phases is not tested here.
    if (cph_ == sdPhase_)
        return;
    cph_ = sdPhase_;
    _Publish();
    if (rs_)
        rs_->_HMLZBC({.sdPhase_ = sdPhase_, .bSDByMR = bM_});
}

void _LcMonitorImpl::_EnableCoordinatedShutdown(std::optional<bool> bManagedByMR_) {
    const _OpScope op(*this);
    if (!op)
        return;
    // One step against concurrent enables: the test and every change under ma_.
    _MutexScope lock(*ma_);
    if (_IsCsdsEnabled(m_))
        return;
    const bool byMR = _IsCsdsByMR(m_);
    // The main runner in charge and no argument gives true; in charge with false passed gives
    // false, and its flag is dropped below; not in charge gives false whatever was passed.
    bM_ = byMR && bManagedByMR_.value_or(true);
    // A phase requested before the enabling is kept.
    if (!cph_)
        cph_ = _ELcSDRequest::eRPreShutdown;
    _ELcMonStateFlag m = AddLcMonBitFlag(m_, _ELcMonStateFlag::ebfCoordSDMode);
    m = AddLcMonBitFlag(m, _ELcMonStateFlag::ebfCoordSDRunning);
    if (byMR && !bM_)
        m = RemoveLcMonBitFlag(m, _ELcMonStateFlag::ebfCoordSDByMR);  // the guard runs the gates
    // The mask is built in a local and set once, so no reader sees the mode flag without the
    // running flag, or the main runner's flag about to go.
    _SetStateMask(m);
    if (rs_)
        rs_->_HMLZBC({.bFwssmExpired_ = true, .bCsdsEnabled_ = true, .sdPhase_ = cph_, .bSDByMR = bM_});
    if (xh_)
        xh_->_AddExecutionState(_ELcXPhase::eShutdownPhase, this);
}

void _LcMonitorImpl::_OpenCoordinatedGate(_ELcMonStateFlag bfLcMonState_) {
    const _OpScope op(*this);
    if (!op)
        return;
    if (!IsFlagMember(bfLcMonState_)) {
        rlogapi::_LogOEC(true, _EFwErrorCode::FE_00425);
        return;
    }
    // Opening a gate twice publishes once. Neither the order of the gates nor a running shutdown
    // is tested here, so the caller keeps the sequence.
    _MutexScope lock(*ma_);
    if (!IsLcMonBitFlagSet(m_, bfLcMonState_))
        _SetStateMask(AddLcMonBitFlag(m_, bfLcMonState_));
}

void _LcMonitorImpl::_StopCoordinatedShutdown(bool bDueToUnexpectedError_) {
    const _OpScope op(*this);
    if (!op)
        return;
    _MutexScope lock(*ma_);
    // The first stop decides: a later one, even with the other argument, leaves history and run
    // state alone. The mode flag stays set, which is why a stopped shutdown cannot be enabled
    // again.
    if (!_IsCsdsRunning(m_))
        return;
    _SetStateMask(RemoveLcMonBitFlag(m_, _ELcMonStateFlag::ebfCoordSDRunning));
    // After an unexpected error the history gets no passed entry, while the run state is told of
    // the stop either way.
    if (!bDueToUnexpectedError_ && xh_)
        xh_->_AddExecutionState(_ELcXPhase::eShutdownPassed, this);
    if (rs_)
        rs_->_HMLZBC({.bCsdsStopped_ = true});
}

void _LcMonitorImpl::_CleanUpByOwnerRequest() {
    if (released_.exchange(true))
        return;
    // Later operations see the flag and answer neutrally; wait for the ones under way.
    const auto own = static_cast<int>(std::ranges::count(openOps.Get(), static_cast<const void*>(this)));
    if (inFlight_.load() > own) {
        // Detached, so that an operation needing the interpreter can finish while this thread
        // waits.
        _DetachScope detached;
        while (inFlight_.load() > own)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::shared_ptr<_LcMonitorImpl> expected = theLcMon_.load();
    // A monitor already replaced by a newer one leaves the singleton and the block classes as they
    // are, since they belong to the newer one.
    if (expected.get() == this && theLcMon_.compare_exchange_strong(expected, nullptr)) {
        _LcCeaseTLB::_SetLcMonitorImpl(nullptr);
        _LcDynamicTLB::_SetLcMonitorImpl(nullptr);
        _LcDummyDynamicTLB::_CleanUpDummyTLB();
    }
    {
        // The table is emptied under md_ and the state under ma_, one after the other, because the
        // two mutexes must not be held together.
        _MutexScope lock(*md_);
        gc_.CleanUp();
        for (const _TlbEntry& e : tt_)
            if (e.tlb->isValid())
                e.tlb->CleanUp();
        tt_.clear();
        finishedTT_.clear();
        mt_.reset();
    }
    {
        _MutexScope lock(*ma_);
        m_ = _ELcMonStateFlag::ebfIdle;
        bM_ = false;
        cph_.reset();
        snap_.store(0, std::memory_order_release);
        _LcModeWordMove();
    }
    // The mutexes go last, after both blocks above have used them; later operations turn back at
    // their scope before they would lock one.
    ma_->CleanUp();
    md_->CleanUp();
    rs_.reset();
    ts_.store(kNoPeriod);
    xh_.reset();
}

}  // namespace velmor
