// The text form of a failure record and the framed lifecycle result report.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcfailure.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcfailure_state.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/text_format.hpp"

#include <atomic>
#include <string>
#include <string_view>

namespace velmor {

namespace {

// Printed once per run, unless forced; reset by the next start.
std::atomic<bool> bLcResultPrinted{false};

std::string Truth(bool b_) {
    return b_ ? "True" : "False";
}

// Every line of the state text on a line of its own behind the short dash line; the
// first also carries a tab.
std::string StateLines(std::string_view state_) {
    const std::string lead = std::string(_CommonDefines::_CHAR_SIGN_LF) + std::string(_CommonDefines::_DASH_LINE_SHORT) +
                             std::string(_CommonDefines::_CHAR_SIGN_SPACE);
    std::string lines = lead + std::string(_CommonDefines::_CHAR_SIGN_TAB);
    for (const char c : state_) {
        if (c == '\n')
            lines += lead;
        else
            lines += c;
    }
    return lines;
}

}  // namespace

std::string _LcFailure::ToString() const {
    const std::optional<std::string> phase = _LcFailureState::Process().Read().phase;  // before the record's lock
    std::shared_ptr<_LcSetupFailure> sf;
    {
        std::lock_guard lock(l_);
        if (!bValid_)
            return {};
        sf = sf_;
    }
    if (sf)
        return sf->ToString().value_or(std::string());
    return phase.value_or(std::string(_CommonDefines::_STR_NONE));
}

std::string _LcFailure::AsStr() {
    const std::shared_ptr<_LcFailure> rec = _LcFailureState::Process().Published();
    return rec ? rec->ToString() : std::string();
}

void _LcFailure::_BeginRunResult() noexcept {
    bLcResultPrinted.store(false, std::memory_order_release);
}

void _LcFailure::_SkipRunResult() noexcept {
    bLcResultPrinted.store(true, std::memory_order_release);
}

void _LcFailure::_PrintLcResult(bool bForcePrint_) {
    if (bLcResultPrinted.load(std::memory_order_acquire) && !bForcePrint_)
        return;
    const std::shared_ptr<_LcFailure> rec = _LcFailureState::Process().Published();
    bool ok = IsLcErrorFree();
    // Record and history disagree: no success can be claimed for a run that either
    // of them calls failed.
    const bool bInconsistent = (rec == nullptr) != ok;
    const std::string inconsistency =
        bInconsistent ? _FormatText(_LcText(_EFwPhraseID::eLogMsg_LcFailure_TID_015), Truth(rec == nullptr), Truth(ok))
                      : std::string();
    if (bInconsistent)
        ok = false;
    if (ok && _isSilentMode() && !bForcePrint_)
        return;
    // Of two unforced requests at the same time only one prints.
    if (bLcResultPrinted.exchange(true, std::memory_order_acq_rel) && !bForcePrint_)
        return;
    if (bInconsistent)
        vlogapi::_XLogFatalEC(_EFwErrorCode::VFE_00976, inconsistency);
    const _EColorCode color = ok ? _EColorCode::GREEN : _EColorCode::RED;
    const _ELRType logType = ok ? _ELRType::LR_FREE : _ELRType::LR_FTL;
    if (!ok && _TextEngine::Process().GetCreateStatus() != _ETextDBCreateStatus::eTDBCreated) {
        if (rec && rec->_isLcSetupFailure())
            vlogapi::_PutLR(rec->ToString(), color, logType);
    } else {
        const std::string_view shortLine = _CommonDefines::_DASH_LINE_SHORT;
        std::string text = _FormatText(_LcText(_EFwPhraseID::eLogMsg_LcFailure_TID_016),
                                       _LcText(ok ? _EFwPhraseID::eMisc_LcResultSuccess : _EFwPhraseID::eMisc_LcResultFailed));
        if (const std::optional<std::string> state = _GetCurrentLcPhase())
            text += StateLines(*state);
        else if (rec)
            text += std::string(_CommonDefines::_CHAR_SIGN_LF) + std::string(shortLine) + " " +
                    std::string(_CommonDefines::_CHAR_SIGN_TAB) + rec->ToString();
        vlogapi::_PutLR(_FormatText(_LcText(_EFwPhraseID::eLogMsg_LcFailure_TID_017), _CommonDefines::_DASH_LINE_LONG,
                                    text, shortLine, _CommonDefines::_DASH_LINE_LONG),
                        color, logType);
    }
    // Last: in the system-exit mode it raises, and the result is out by then.
    if (bInconsistent)
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00976);
}

}  // namespace velmor
