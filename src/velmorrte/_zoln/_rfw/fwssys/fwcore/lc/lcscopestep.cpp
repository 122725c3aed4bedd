#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcscopestep.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcfailure.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcphase.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ssdoverseer.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/enum_table.hpp"
#include "velmorrte/support/text_format.hpp"

#include <cstdlib>
#include <exception>
#include <string>
#include <utility>

namespace velmor {

namespace {

std::string ScopeStepXcpText(const _LcScopeStepper::_XcpText& xcpText_) {
    if (xcpText_)
        return xcpText_();
    try {
        throw;
    } catch (const std::exception& xcp) {
        return xcp.what();
    } catch (...) {
        return "unknown exception";
    }
}

}  // namespace

_LcScopeStepper::_LcScopeStepper(std::shared_ptr<_SSDeputySupervisor> sd_, _PhaseOfGuard phase_, _XcpText xcpText_) noexcept
    : sd_(std::move(sd_)), phase_(std::move(phase_)), xcpText_(std::move(xcpText_)) {
    if (this->sd_)
        s_ = _ELcScope::eIdle;
}

void _LcScopeStepper::_Clear() noexcept {
    sd_.reset();
    phase_ = nullptr;
    xcpText_ = nullptr;
    s_.reset();
}

std::optional<_EFwErrorCode> _LcScopeStepper::_PreCheck(std::optional<_ELcScope> tgtScope_, bool& bSkip_) const {
    const std::shared_ptr<_LcPhase> phase = phase_ ? phase_() : nullptr;
    if (!tgtScope_)
        return _EFwErrorCode::FE_LCSF_032;
    if (phase && phase->isLcStopped())
        return _EFwErrorCode::FE_LCSF_033;
    const int tgt = LcTransitionalOrder(*tgtScope_);
    const int cur = LcTransitionalOrder(*s_);
    if (std::abs(tgt - cur) > 1)
        return _EFwErrorCode::FE_LCSF_034;
    // A failure recorded before the configuration phase passed: the creator re-checks
    // the error-free state, so no start passes on the silent OK.
    if (_LcFailure::IsLcNotErrorFree() && !_LcFailure::IsConfigPhasePassed()) {
        bSkip_ = true;
        return std::nullopt;
    }
    if (phase && phase->hasLcAnyFailureState()) {
        if (phase->isLcFailed())
            return _EFwErrorCode::FE_LCSF_035;
        if (tgt > cur)
            return _EFwErrorCode::FE_LCSF_036;
    }
    return std::nullopt;
}

_EExecutionCmdID _LcScopeStepper::UpdateLcScope(std::optional<_ELcScope> tgtScope_, bool bForceReinject_, bool bFinalize_) {
    constexpr _EExecutionCmdID kOK = _EExecutionCmdID::eContinueOrOK;
    constexpr _EExecutionCmdID kNOK = _EExecutionCmdID::eStopOrNOK;
    if (!s_ || !sd_)
        return kNOK;
    if (tgtScope_ == s_ && !bForceReinject_ && !bFinalize_)
        return kOK;
    bool bSkip = false;
    if (const std::optional<_EFwErrorCode> code = _PreCheck(tgtScope_, bSkip)) {
        if (!_LcFailure::IsSetupPhasePassed())
            _LcFailure::CheckSetLcSetupFailure(*code);
        return kNOK;
    }
    if (bSkip)
        return kOK;

    std::optional<_EFwErrorCode> code;
    std::string msg;
    try {
        if (!sd_->SwitchLcScope(*tgtScope_, *s_, bForceReinject_, bFinalize_)) {
            code = _EFwErrorCode::FE_LCSF_090;
            msg = _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_LcDepManager_TID_003), _CompactName(*s_),
                              _CompactName(*tgtScope_));
        }
    } catch (...) {
        // Whatever the deputies raised ends the step as a value; the text describes it.
        code = _EFwErrorCode::FE_LCSF_091;
        msg = _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_LcDepManager_TID_004), ScopeStepXcpText(xcpText_));
    }
    if (code) {
        if (!_LcFailure::IsSetupPhasePassed())
            _LcFailure::CheckSetLcSetupFailure(*code, msg);
        vlogapi::_LogOEC(true, *code);
        return kNOK;
    }
    s_ = tgtScope_;
    return kOK;
}

}  // namespace velmor
