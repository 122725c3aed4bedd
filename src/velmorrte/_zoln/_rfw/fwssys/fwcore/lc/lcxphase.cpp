#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcxphase.hpp"

namespace velmor {

bool _LcXPhaseHistory::isValid() const {
    std::lock_guard lock(l_);
    return m_.has_value();
}

bool _LcXPhaseHistory::_IsSet(_ELcXPhase phase_) const {
    std::lock_guard lock(l_);
    return m_ && _IsLcXPhase(*m_, phase_);
}

bool _LcXPhaseHistory::isFailureFree() const noexcept {
    const std::int64_t mask = mirror_.load(std::memory_order_acquire);
    return mask == kNoMask || _IsLcFailureFree(static_cast<std::uint32_t>(mask));
}

void _LcXPhaseHistory::Mirror() {
    mirror_.store(m_ ? static_cast<std::int64_t>(*m_) : kNoMask, std::memory_order_release);
}

bool _LcXPhaseHistory::hasReachedRuntimePhase() const { return _IsSet(_ELcXPhase::eRuntimePhase); }
bool _LcXPhaseHistory::hasPassedSetupPhase() const { return _IsSet(_ELcXPhase::eSetupPassed); }
bool _LcXPhaseHistory::hasPassedMxtStartPhase() const { return _IsSet(_ELcXPhase::eMxtStartPassed); }

bool _LcXPhaseHistory::hasPassedConfigPhase() const {
    return _HasPassedTransitionalExecutionState(_ELcXPhase::eConfigPhase);
}
bool _LcXPhaseHistory::hasPassedBoostPhase() const {
    return _HasPassedTransitionalExecutionState(_ELcXPhase::eFullBoostPhase);
}
bool _LcXPhaseHistory::hasPassedCustomSetupPhase() const {
    return _HasPassedTransitionalExecutionState(_ELcXPhase::eCustomSetupPhase);
}

// Two reads, as two questions: a change in between may show in the second only.
bool _LcXPhaseHistory::hasPassedTeardownPhase() const {
    if (!hasPassedSetupPhase())
        return false;
    std::lock_guard lock(l_);
    return m_ && _IsLcXPhase(*m_, _ELcXPhase::eStopPassed) && _IsLcXPhase(*m_, _ELcXPhase::eShutdownPassed) &&
           _IsLcXPhase(*m_, _ELcXPhase::eJoinPassed);
}

bool _LcXPhaseHistory::hasLcSetupFailure() const {
    return !isFailureFree() && _IsSet(_ELcXPhase::eLcSetupFailure);
}
bool _LcXPhaseHistory::hasLcRuntimeFailure() const {
    return !isFailureFree() && _IsSet(_ELcXPhase::eLcRuntimeFailure);
}

bool _LcXPhaseHistory::IsLcExecutionStateSet(_ELcXPhase eExecState_) const {
    std::lock_guard lock(l_);
    return m_ && _IsLcXPhase(*m_, eExecState_);
}

std::optional<_ELcXPhase> _LcXPhaseHistory::_mask() const {
    std::lock_guard lock(l_);
    return m_ ? std::optional<_ELcXPhase>(static_cast<_ELcXPhase>(*m_)) : std::nullopt;
}

void _LcXPhaseHistory::_AddExecutionState(_ELcXPhase eExecState_, const _LcXPhaseDriver* lcExecStateDriver_) {
    _Change(eExecState_, lcExecStateDriver_, _EChange::eAdd);
}

void _LcXPhaseHistory::_RemoveExecutionState(_ELcXPhase eExecState_, const _LcXPhaseDriver* lcExecStateDriver_) {
    _Change(eExecState_, lcExecStateDriver_, _EChange::eRemove);
}

void _LcXPhaseHistory::_Change(_ELcXPhase eExecState_, const _LcXPhaseDriver* driver_, _EChange change_) {
    if (!isValid())
        return;
    if (driver_ == nullptr && !_IsLcFailureState(_PhaseBits(eExecState_))) {
        vlogapi::_LogOEC(true, change_ == _EChange::eAdd ? _EFwErrorCode::VFE_00325 : _EFwErrorCode::VFE_00326);
        return;
    }
    const std::uint32_t flag = _PhaseBits(eExecState_);
    std::lock_guard lock(l_);
    if (!m_)
        return;  // released meanwhile
    // A phase counts as recorded when it shares a bit with the mask, as the query says.
    const bool recorded = _IsLcXPhase(*m_, eExecState_);
    if (change_ == _EChange::eAdd && !recorded)
        *m_ |= flag;
    else if (change_ == _EChange::eRemove && recorded)
        *m_ &= ~flag;
    Mirror();
}

bool _LcXPhaseHistory::_HasPassedTransitionalExecutionState(_ELcXPhase eExecState_) const {
    const std::uint32_t phase = _PhaseBits(eExecState_);
    if (!isValid())
        return false;
    if (phase <= _PhaseBits(_ELcXPhase::ePreConfigPhase) || phase >= _PhaseBits(_ELcXPhase::eJoinPhase)) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00327);
        return false;
    }
    if (eExecState_ == _ELcXPhase::eRuntimePhase)
        return hasReachedRuntimePhase();
    if (_IsTransitionalMxtStartPhase(phase))
        return hasPassedMxtStartPhase();
    if (hasPassedSetupPhase())
        return true;
    std::lock_guard lock(l_);
    if (!m_)
        return false;
    const std::uint32_t band = *m_ & kLcTransitionalPhases;
    if (band == 0)
        return false;
    const int highest = LeftMostBitPosition(band);
    return (std::uint32_t{1} << highest) > phase;
}

void _LcXPhaseHistory::_CleanUpByOwnerRequest() {
    std::lock_guard lock(l_);
    m_.reset();
    Mirror();
}

}  // namespace velmor
