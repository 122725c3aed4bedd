// The alive supervision of the framework main task, one step per run cycle.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcwarden.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcfailure.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/fatallog.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/text_format.hpp"

namespace velmor {
namespace {

// The minimum advance of the alive counter per cycle, for the whole process; 0: not
// computed yet (a computed offset is at least 1).
std::atomic<long long> lcwardenMinOffset{0};

// The first computed offset wins for the whole process, so a later change of either period has no
// effect until _ResetMinOffset.
long long LcwardenOffsetOnce(std::optional<long long> mainPeriodMS_, long long guardPeriodMS_) {
    const long long have = lcwardenMinOffset.load(std::memory_order_acquire);
    if (have > 0)
        return have;
    // With a main period of 100 ms and a guard period of 20 ms the offset is 5, with 50 and 20 it
    // is 2, and a main period below the guard's gives 1. The result is never 0, which would read
    // as not computed.
    const long long offset =
        (!mainPeriodMS_ || guardPeriodMS_ <= 0 || *mainPeriodMS_ < guardPeriodMS_) ? 1 : *mainPeriodMS_ / guardPeriodMS_;
    long long expected = 0;
    // On a lost race, expected has been filled with the other thread's offset, so both callers
    // return the same value.
    return lcwardenMinOffset.compare_exchange_strong(expected, offset) ? offset : expected;
}

// The entry is not the lifecycle's: its owner condition ended it.
void LcwardenDropEntry(const std::shared_ptr<_FatalLog>& entry_) {
    // Null is accepted because _EscalateAliveAlarm may drop its entry before it has tested it.
    if (!entry_)
        return;
    entry_->_UpdateErrorImpact(_EErrorImpact::eNIByOwnerCondition);
    entry_->CleanUp();
}

}  // namespace

std::optional<long long> _LcWarden::_minOffset() noexcept {
    const long long have = lcwardenMinOffset.load(std::memory_order_acquire);
    return have > 0 ? std::optional<long long>(have) : std::nullopt;
}

void _LcWarden::_ResetMinOffset() noexcept {
    lcwardenMinOffset.store(0, std::memory_order_release);
}

void _LcWarden::_RunAliveSupervision() {
    const std::shared_ptr<_ILcWardenMon> mon = m_.load();
    const std::shared_ptr<_LcMonData> md = md_.load();
    if (!mon || !md)
        return;
    const std::optional<_LcWardenReading> reading = mon->_GetAliveCounter();
    if (!reading)
        return;
    // Both old values must be read before _Update overwrites them, as the tests below compare them
    // with the new reading.
    const std::optional<long long> prev = md->aliveCounter();
    const std::optional<bool> stored = md->isShutdownEnabled();
    const bool bFirst = !stored.has_value();
    const bool bCeaseStart = !bFirst && reading->bSDEnabled && !*stored;
    // The first step stores false whatever was read. If shutdown was enabled from the start, the
    // second step therefore sees false turn to true and clears the alarm counter once more.
    md->_Update(bFirst ? false : reading->bSDEnabled, reading->curSDPh, reading->aliveCtr);
    if (bFirst || bCeaseStart) {
        md->aliveAlarmCounter(0);
        return;
    }
    const long long offset = LcwardenOffsetOnce(mon->_lcMonRunPhaseFreqMS(), f_.load(std::memory_order_relaxed));
    if (reading->aliveCtr > prev.value_or(0) + offset)
        md->aliveAlarmCounter(0);
    else
        md->aliveAlarmCounter(md->aliveAlarmCounter().value_or(0) + 1);
    // A sufficient advance sets the counter back to 0, so only misses in a row add up. With the
    // threshold of 20, the 20th miss is still quiet and the 21st turns the alarm on.
    if (!md->isAliveAlarmOn())
        return;
    const std::optional<_LcWardenMainBlock> block = mon->_mainTLB();
    if (!block)
        return;
    // While the main block is running the alarm stays on without effect and the counter is kept,
    // so the first later miss that finds it not running escalates at once.
    const bool bEscalate =
        kSetLcFailureUponAliveAlarm && (kIgnoreMainRunnerStateUponAliveAlarm || !block->isRunning);
    if (!bEscalate)
        return;
    const _AttachScope attached;  // the escalation's report and failure may reach Python
    _EscalateAliveAlarm(mon, block->elapsedTimeSinceLastUpdate);
}

void _LcWarden::_EscalateAliveAlarm(const std::shared_ptr<_ILcWardenMon>& mon_, long long elapsedMS_) {
    // Starting again from 0 means that another escalation takes 21 further misses, not one per
    // cycle.
    if (const std::shared_ptr<_LcMonData> md = md_.load())
        md->aliveAlarmCounter(0);
    const std::string msg = _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_LcWarden_TID_001), elapsedMS_);
    const std::shared_ptr<_FatalLog> entry =
        _FatalLogMadeBy(logapi::_CreateLogImplErrorEC(_EFwErrorCode::FE_00376, msg));
    mon_->_EnableCoordinatedShutdown(false);
    if (mon_->_isCsdsManagedByMR()) {
        LcwardenDropEntry(entry);
        return;
    }
    if (!entry) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00358);
        // No entry to record, but the run failed all the same: it must not end error free.
        if (const std::shared_ptr<_LcXPhaseHistory> hist = _LcFailure::_GetLcXPhaseHistory())
            hist->_AddExecutionState(_ELcXPhase::eLcRuntimeFailure);
        return;
    }
    // Called without the guard lock, which _GSetLcFailure takes and gives back before it tells the
    // manager. On false the failure was not recorded, so the entry is ended here.
    if (!_GSetLcFailure(_ELcCompID::eFwHub, entry, {}, false, true))
        LcwardenDropEntry(entry);
}

}  // namespace velmor
