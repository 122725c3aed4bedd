// The set-up failure value: its validation, its fields and its text form.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcfailure.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/text_format.hpp"

namespace velmor {

namespace {

constexpr std::string_view kBlanks = " \t\n\r\f\v";

bool IsBlank(std::string_view text_) {
    return text_.find_first_not_of(kBlanks) == std::string_view::npos;
}

}  // namespace

// Starts from the fallback pair, FE_LCSF_999 and a dash, and replaces each half only when its
// argument passes, so the result can always be stored. Code and message are judged apart: an
// anonymous code with the text " \t" keeps both fallbacks and queues FE_LCSF_999, then VFE_00329.
// Nothing is logged here; the caller decides when the reports go out.
_LcValidatedFailure _ValidateLcSetupFailure(const _LogCode& errCode_, const _LcFailureMsg& errMsg_) {
    _LcValidatedFailure v{.code = toSInt(_EFwErrorCode::FE_LCSF_999),
                          .msg = std::string(_CommonDefines::_CHAR_SIGN_DASH),
                          .reports = {}};
    const std::optional<long long> code = errCode_.number();
    if (_LogErrorCode::_IsValidFwErrorCode(code) && !_LogErrorCode::_IsAnonymousErrorCode(code))
        v.code = *code;
    else
        v.reports.push_back(_EFwErrorCode::FE_LCSF_999);
    if (const auto* text = std::get_if<std::string>(&errMsg_)) {
        if (!IsBlank(*text))
            v.msg = *text;
        else
            v.reports.push_back(_EFwErrorCode::VFE_00329);
    } else if (const auto* foreign = std::get_if<_LcForeignText>(&errMsg_)) {
        // Text taken from a foreign object is kept as the message, yet still reported. A message
        // of neither kind keeps the dash without a report.
        v.msg = foreign->textForm;
        v.reports.push_back(_EFwErrorCode::VFE_00328);
    }
    return v;
}

// A report that raises ends the loop, so the codes queued after it are not logged.
void _ReportLcValidation(const _LcValidatedFailure& v_) {
    for (const _EFwErrorCode code : v_.reports)
        vlogapi::_LogOEC(true, code);
}

_LcSetupFailure::_LcSetupFailure(const _LogCode& errCode_, const _LcFailureMsg& errMsg_) {
    _Update(errCode_, errMsg_);
}

void _LcSetupFailure::_Update(const _LogCode& errCode_, const _LcFailureMsg& errMsg_) {
    const _LcValidatedFailure v = _ValidateLcSetupFailure(errCode_, errMsg_);
    _Store(v);
    _ReportLcValidation(v);  // last: in the system-exit mode a report raises
}

// Both fields change under one lock, so ToString never pairs a new code with an old message.
// Separate calls to errorCode and errorMessage may straddle an update.
void _LcSetupFailure::_Store(const _LcValidatedFailure& v_) {
    std::lock_guard lock(mtx_);
    c_ = v_.code;
    m_ = v_.msg;
}

void _LcSetupFailure::_ClearLcFailure() {
    std::lock_guard lock(mtx_);
    c_.reset();
    m_.reset();
}

// The code alone decides: _Store sets it together with the message, and _ClearLcFailure resets
// both.
bool _LcSetupFailure::isValid() const {
    std::lock_guard lock(mtx_);
    return c_.has_value();
}

std::optional<long long> _LcSetupFailure::errorCode() const {
    std::lock_guard lock(mtx_);
    return c_;
}

std::optional<std::string> _LcSetupFailure::errorMessage() const {
    std::lock_guard lock(mtx_);
    return m_;
}

std::optional<std::string> _LcSetupFailure::ToString() const {
    std::optional<long long> code;
    std::string msg;
    {
        std::lock_guard lock(mtx_);
        if (!c_)
            return std::nullopt;
        // Copied out so that the text lookup and formatting below run without the lock.
        code = c_;
        msg = m_.value_or(std::string());
    }
    return _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eMisc_Shared_FmtStr_003), "LcSetupFailure", *code) +
           _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eMisc_Shared_FmtStr_016), msg);
}

}  // namespace velmor
