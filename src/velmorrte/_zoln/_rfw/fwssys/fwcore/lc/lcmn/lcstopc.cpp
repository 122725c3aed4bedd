/*
 * Drives a coordinated shutdown through three gates in order: ceasing, pre-shutdown and shutdown.
 * The ceasing step must run first, because it takes the block lists from the monitor that the two
 * later steps reuse; without it they find no blocks to open. The later steps first wait a bounded
 * time for their request, then go on even if it did not come. Within a gate the blocks of the
 * application tasks are passed before those of the framework tasks, and the monitor's own gate is
 * opened last. The monitor's running flag is asked again between blocks and passes, so a stopped
 * shutdown cuts the work short.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcstopc.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/gdeadline.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_thread.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"

#include <algorithm>

namespace velmor {
namespace {

using StopcMon = _LcMonitorImpl;

void StopcOpenGate(_LcCeaseTLB& block_, _ELcCeaseGateFlag gate_, std::chrono::nanoseconds bound_) {
    // Any other flag means the shutdown gate. The block's answer is not needed: the
    // gate's own bound is the coordinator's whole concern.
    if (_IsCeasingGate(gate_))
        (void)block_._OpenCeasingGate(bound_);
    else if (_IsPreShutdownGate(gate_))
        (void)block_._OpenPreShutdownGate(bound_);
    else
        (void)block_._OpenShutdownGate(bound_);
}

}  // namespace

// The flag is read from m_ because lcMon_ has been moved from by then, so m_ must be declared
// before bM_. A null monitor leaves it false, and the gate steps then return at once.
_LcStopCoordinator::_LcStopCoordinator(std::shared_ptr<_LcMonitorImpl> lcMon_)
    : m_(std::move(lcMon_)), bM_(m_ && m_->_isCsdsManagedByMR()) {}

// Splits the phase's time evenly, but never below one single step. With a phase of 3000 ms and a
// step of 50 ms, 4 blocks get 750 each, while 100 blocks get 50 instead of 30, so many blocks can
// outlast the phase. Zero blocks count as one, which avoids a division by zero.
long long _LcStopCoordinator::_XTaskGateTimespanMS(std::size_t numBlocks_) noexcept {
    const long long share = StopcMon::_GetPerShutdownPhaseWaitTimespanMS() /
                            static_cast<long long>(std::max<std::size_t>(numBlocks_, 1));
    return std::max(share, StopcMon::_GetPerSingleStepWaitTimespanMS());
}

// The share has a floor and a ceiling here. Taking a phase of 3000 ms, a step of 50 and a
// framework-task span of 300: 100 blocks get 50, 20 blocks get their share of 150, and 5 blocks,
// whose share of 600 is above 300, get the open-gate wait.
long long _LcStopCoordinator::_FwTaskGateTimespanMS(std::size_t numBlocks_) noexcept {
    const long long share = StopcMon::_GetPerShutdownPhaseWaitTimespanMS() /
                            static_cast<long long>(std::max<std::size_t>(numBlocks_, 1));
    if (share < StopcMon::_GetPerSingleStepWaitTimespanMS())
        return StopcMon::_GetPerSingleStepWaitTimespanMS();
    // Kept as the system has it: below 10 blocks each gets the open-gate wait, not the
    // larger framework-task share.
    return share > StopcMon::_GetPerShutdownPhaseFwcWaitTimespanMS() ? StopcMon::_GetPerOpenGateWaitTimespanMS()
                                                                      : share;
}

// Returns a copy, so that a pass can wait on its blocks without holding the lists' lock.
_LcStopCoordinator::_Blocks _LcStopCoordinator::Lists(bool bFwTasks_) const {
    std::lock_guard lock(listsMtx_);
    return bFwTasks_ ? act_ : axt_;
}

// Raises the main runner's alive counter on its behalf while the passes and waits here keep it
// busy. Does nothing unless the main runner manages the shutdown.
void _LcStopCoordinator::SignMainRunnerAlive() const {
    if (!bM_)
        return;
    if (const std::shared_ptr<_LcTLB> main = m_->_mainTLB())
        if (const auto cease = main->lcCeaseTLB())
            cease->IncrementCeaseAliveCounter();
}

void _LcStopCoordinator::PassOverBlocks(const _Blocks& blocks_, long long timespanMS_, _ELcCeaseGateFlag gate_) const {
    // One time-out for the whole pass, shared by its blocks.
    const std::optional<_Timeout> perBlock = _Timeout::TimespanToTimeout(static_cast<std::int64_t>(timespanMS_));
    const std::chrono::nanoseconds bound(perBlock ? perBlock->toNSec() : timespanMS_ * 1000000);
    // The flag is asked before each block: once the shutdown stops, the remaining blocks are left
    // unopened.
    for (std::size_t i = 0; m_->_isCsdsRunning() && i < blocks_.size(); ++i) {
        StopcOpenGate(*blocks_[i], gate_, bound);
        SignMainRunnerAlive();
        _TaskKit::SleepMS(StopcMon::_GetPerSingleStepWaitTimespanMS());
    }
}

void _LcStopCoordinator::CoordinateXTasks(_ELcCeaseGateFlag gate_) const {
    const _Blocks blocks = Lists(false);
    if (!blocks.empty())
        PassOverBlocks(blocks, _XTaskGateTimespanMS(blocks.size()), gate_);
}

void _LcStopCoordinator::CoordinateFwTasks(_ELcCeaseGateFlag gate_) const {
    // A private copy: the erase below leaves act_ whole for the next gate, and the time share
    // counts only the blocks that remain.
    _Blocks blocks = Lists(true);
    // The main runner runs this pass on the framework main task's own thread: its block
    // cannot move while it waits here.
    if (bM_)
        std::erase_if(blocks, [](const std::shared_ptr<_LcCeaseTLB>& c) {
            // A block without a static part cannot be recognised as the hub's and stays in the
            // pass.
            return c->lcStaticTLB() && c->lcStaticTLB()->taskEmblem().isFwHub;
        });
    if (!blocks.empty())
        PassOverBlocks(blocks, _FwTaskGateTimespanMS(blocks.size()), gate_);
}

void _LcStopCoordinator::_ExecuteCoordinatedCeasingGate() {
    if (!m_)
        return;
    std::optional<StopcMon::_CeaseTLBLists> lists =
        m_->_GetCeaseTLBLists(_ELcCeaseTLBState::eRFTPrepareCeasing, true);
    {
        // Locked only after the monitor has answered, so the monitor is not called under this
        // lock. No answer empties both lists.
        std::lock_guard lock(listsMtx_);
        act_ = lists ? std::move(lists->fwTasks) : _Blocks();
        axt_ = lists ? std::move(lists->xTasks) : _Blocks();
    }
    if (m_->_isCsdsRunning())
        CoordinateXTasks(_ELcCeaseGateFlag::ebfCeasingGate);
    if (m_->_isCsdsRunning())
        CoordinateFwTasks(_ELcCeaseGateFlag::ebfCeasingGate);
    // Reached even when the passes were skipped or cut short.
    m_->_OpenCoordinatedGate(_ELcMonStateFlag::ebfCeasingGate);
}

// Looks, then rests one step, up to the request span. With a span of 1000 ms and a step of 50 that
// makes 20 looks. False means either that time ran out or that the shutdown stopped, so callers
// ask the running flag again.
bool _LcStopCoordinator::AwaitRequest(bool bShutdown_) const {
    const long long step = std::max(StopcMon::_GetPerSingleStepWaitTimespanMS(), 1LL);
    const long long maxWaits = StopcMon::_GetPerShutdownRequestWaitTimespanMS() / step;
    const auto arrived = [bShutdown_](std::optional<_ELcSDRequest> r_) {
        // Only the exact request counts: an empty one matches neither, and a shutdown request does
        // not end the wait for a pre-shutdown.
        return r_ == (bShutdown_ ? _ELcSDRequest::eRShutdown : _ELcSDRequest::eRPreShutdown);
    };
    for (long long numWait = 1;; ++numWait) {
        if (!m_->_isCsdsRunning())
            return false;
        if (arrived(m_->_hpDivAC()))
            return true;
        SignMainRunnerAlive();
        // Ends when the request arrives or the shutdown stops: the look after the step sees it.
        (void)m_->_RestUntil(step, [&] { return !m_->_isCsdsRunning() || arrived(m_->_hpDivAC()); });
        if (numWait >= maxWaits)
            return false;  // what came during the last sleep is not looked at any more
    }
}

void _LcStopCoordinator::_ExecuteCoordinatedPreShutdownGate() {
    if (!m_)
        return;
    // A shutdown request that is already there has overtaken the pre-shutdown: the coordinated
    // shutdown is stopped, and this step opens no gate.
    if (m_->_hpDivAC() == _ELcSDRequest::eRShutdown) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00421);
        m_->_StopCoordinatedShutdown(true);
        return;
    }
    const bool releaseMode = vlogapi::_IsReleaseModeEnabled();
    // The wait stands first in the condition because it must happen in every mode; release mode
    // only decides about the warning. Swapping the two would skip the wait outside release mode.
    if (!AwaitRequest(false) && releaseMode)
        vlogapi::_XLogWarning(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_LcStopC_TID_001));
    if (m_->_isCsdsRunning()) {
        CoordinateXTasks(_ELcCeaseGateFlag::ebfPreShutdownGate);
        if (m_->_isCsdsRunning())
            CoordinateFwTasks(_ELcCeaseGateFlag::ebfPreShutdownGate);
    }
    m_->_OpenCoordinatedGate(_ELcMonStateFlag::ebfPreShutdownGate);
}

void _LcStopCoordinator::_ExecuteCoordinatedShutdownGate() {
    if (!m_)
        return;
    const bool releaseMode = vlogapi::_IsReleaseModeEnabled();
    // As before the pre-shutdown gate, a missing request costs the full wait but does not keep the
    // blocks from being opened.
    if (!AwaitRequest(true) && releaseMode)
        vlogapi::_XLogWarning(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_LcStopC_TID_002));
    if (m_->_isCsdsRunning()) {
        CoordinateXTasks(_ELcCeaseGateFlag::ebfShutdownGate);
        if (m_->_isCsdsRunning())
            CoordinateFwTasks(_ELcCeaseGateFlag::ebfShutdownGate);
    }
    m_->_OpenCoordinatedGate(_ELcMonStateFlag::ebfShutdownGate);
}

}  // namespace velmor
