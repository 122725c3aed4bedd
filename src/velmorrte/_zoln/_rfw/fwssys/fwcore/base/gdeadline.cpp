#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/gdeadline.hpp"

#include <nanobind/nanobind.h>  // PY_TIMEOUT_MAX and PyTime_MAX of the host

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/timekit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/number_text.hpp"
#include "velmorrte/support/text_format.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmor {
namespace {

constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();

std::int64_t UnitFactor(_ETimeoutResolution res_) noexcept {
    switch (res_) {
    case _ETimeoutResolution::eTicksPerSec: return _TimeKit::TICKS_PER_SECOND;
    case _ETimeoutResolution::eTicksPerMSec: return _TimeKit::TICKS_PER_MSECOND;
    case _ETimeoutResolution::eTicksPerUSec: return _TimeKit::TICKS_PER_USECOND;
    case _ETimeoutResolution::eTicksPerNSec: break;
    }
    return _TimeKit::TICKS_PER_NSECOND;
}

template <class... Values>
std::string Text(_EFwPhraseID id_, const Values&... values_) {
    return _FormatText(_FwTDbCore::GetText(id_), values_...);
}

std::string_view ResName(_ETimeoutResolution res_) {
    return _EnumName(res_);
}

// The cap as an integer: it is whole and below 2^63, so the conversion is exact.
std::int64_t CapNS() noexcept {
    return static_cast<std::int64_t>(_Timeout::_TimeoutMaxTicks());
}

// A refused minimum as _BaseKit._CheckMinRange reports it.
void ReportBelow(std::string_view value_, std::string_view minimum_) {
    logapi::_LogBadUseEC(_EFwErrorCode::FE_00111, Text(_EFwPhraseID::eLogMsg_Util_TID_011, value_, minimum_));
}

}  // namespace

std::string _TimeSpanText(const _TimeSpan& timeSpan_) {
    if (const auto* i = std::get_if<std::int64_t>(&timeSpan_))
        return std::to_string(*i);
    return _FloatText(std::get<double>(timeSpan_));
}

std::int64_t _Timeout::_UnitNS(_ETimeoutResolution res_) noexcept {
    return UnitFactor(res_);
}

double _Timeout::_TimeoutMaxTicks() noexcept {
    // As the host's threading module derives TIMEOUT_MAX: the smaller of its wait limit
    // and its time range, in whole seconds.
    static const double cap = std::floor(std::min(static_cast<double>(PY_TIMEOUT_MAX) * 1e-6,
                                                  static_cast<double>(PyTime_MAX) * 1e-9)) *
                              static_cast<double>(_TimeKit::TICKS_PER_SECOND);
    return cap;
}

std::int64_t _Timeout::_TimeoutMaxMS() noexcept {
    return CapNS() / _TimeKit::TICKS_PER_MSECOND;
}

// ---- Construction.

std::optional<std::int64_t> _Timeout::_SpanToNS(_TimeSpan timeSpan_, _ETimeoutResolution timeoutRes_) {
    const std::int64_t factor = UnitFactor(timeoutRes_);
    // The texts of a refusal are made only for one: this runs for every timeout made.
    const auto refuseBelow = [&](std::string_view minimum_) -> std::optional<std::int64_t> {
        const std::string spanText = _TimeSpanText(timeSpan_);
        ReportBelow(spanText, minimum_);
        logapi::_LogBadUseEC(_EFwErrorCode::FE_00088, Text(_EFwPhraseID::eLogMsg_Timeout_TID_012, spanText, ResName(timeoutRes_)));
        return std::nullopt;
    };
    const auto refuseAbove = [&](const std::string& nsText_) -> std::optional<std::int64_t> {
        logapi::_LogBadUseEC(_EFwErrorCode::FE_00113,
                             Text(_EFwPhraseID::eLogMsg_Util_TID_013, nsText_, _FloatText(_TimeoutMaxTicks())));
        return std::nullopt;
    };

    if (const auto* span = std::get_if<std::int64_t>(&timeSpan_)) {
        if (*span < 1)
            return refuseBelow("1");
        // Exact: at most 2^63 times 10^9, well inside 128 bits.
        const _Int128 ns = static_cast<_Int128>(*span) * factor;
        if (ns > CapNS())
            return refuseAbove(_Int128Text(ns));
        return static_cast<std::int64_t>(ns);
    }
    const double span = std::get<double>(timeSpan_);
    if (std::isnan(span)) {
        const std::string spanText = _TimeSpanText(timeSpan_);
        logapi::_LogBadUseEC(_EFwErrorCode::FE_00110, Text(_EFwPhraseID::eLogMsg_Util_TID_010, spanText, "1"));
        logapi::_LogBadUseEC(_EFwErrorCode::FE_00088, Text(_EFwPhraseID::eLogMsg_Timeout_TID_012, spanText, ResName(timeoutRes_)));
        return std::nullopt;
    }
    // A float counts by its nanoseconds, so 0.5 s is half a second rather than nothing;
    // the least span is 1 ns, in the unit given.
    const double ns = std::trunc(span * static_cast<double>(factor));
    if (!(ns >= 1.0))
        return refuseBelow(_FloatText(1.0 / static_cast<double>(factor)));
    if (!(ns <= _TimeoutMaxTicks()))
        return refuseAbove(std::isinf(ns) ? _FloatText(ns) : _FormatText("{:.0f}", ns));
    return static_cast<std::int64_t>(ns);
}

std::optional<_Timeout::_Params> _Timeout::_EvaluateParams(_TimeSpan timeSpan_, std::int64_t cycleTimes_,
                                                           std::optional<_ETimeoutResolution> timeoutRes_,
                                                           std::optional<std::int64_t> clockTicksNSec_) {
    const _ETimeoutResolution res = timeoutRes_.value_or(_ETimeoutResolution::eTicksPerMSec);
    const std::int64_t clock = clockTicksNSec_ ? *clockTicksNSec_ : _TimeKit::GetCurTicksNS();
    bool ok = true;
    if (clock < 0) {
        ReportBelow(std::to_string(clock), "0");
        ok = false;
    }
    if (cycleTimes_ < 0) {
        ReportBelow(std::to_string(cycleTimes_), "0");
        ok = false;
    }
    if (!ok)
        return std::nullopt;
    const std::optional<std::int64_t> ns = _SpanToNS(timeSpan_, res);
    if (!ns)
        return std::nullopt;
    return _Params{.spanNS = *ns, .timeSpan = timeSpan_, .resolution = res, .cycleTimes = cycleTimes_, .clockTicksNS = clock};
}

_Timeout _Timeout::_FromParams(const _Params& params_) noexcept {
    _Timeout timeout;
    timeout._Assign(params_);
    return timeout;
}

void _Timeout::_Assign(const _Params& params_) noexcept {
    cc_ = params_.cycleTimes;
    ns_ = params_.clockTicksNS;
    ts_ = params_.timeSpan;
    ccc_ = 0;
    res_ = params_.resolution;
    rns_ = params_.spanNS;
}

std::optional<_Timeout> _Timeout::_CreateTimeout(_TimeSpan timeSpan_, std::int64_t cycleTimes_,
                                                 std::optional<_ETimeoutResolution> timeoutRes_,
                                                 std::optional<std::int64_t> clockTicksNSec_, bool createCyclic_) {
    if (createCyclic_ && cycleTimes_ == 1) {
        logapi::_LogErrorEC(_EFwErrorCode::UE_00032, _FwTDbCore::GetText(_EFwPhraseID::eLogMsg_Timeout_TID_007));
        return std::nullopt;
    }
    if (!createCyclic_ && cycleTimes_ != 1) {
        logapi::_LogErrorEC(_EFwErrorCode::UE_00033, Text(_EFwPhraseID::eLogMsg_Timeout_TID_008, cycleTimes_));
        return std::nullopt;
    }
    const std::optional<_Params> params = _EvaluateParams(timeSpan_, cycleTimes_, timeoutRes_, clockTicksNSec_);
    return params ? std::optional<_Timeout>(_FromParams(*params)) : std::nullopt;
}

_Timeout _Timeout::CreateInfiniteTimeout() noexcept {
    // Made as a valid 1 ns timeout whose span is then cleared: the construction itself
    // never yields an infinite span.
    _Timeout timeout = _FromParams({.spanNS = 1,
                                    .timeSpan = std::int64_t{1},
                                    .resolution = _ETimeoutResolution::eTicksPerNSec,
                                    .cycleTimes = 1,
                                    .clockTicksNS = _TimeKit::GetCurTicksNS()});
    timeout.ts_ = std::int64_t{0};
    timeout.rns_ = 0;
    return timeout;
}

std::optional<_Timeout> _Timeout::TimespanToTimeout(const _Timeout& timeSpan_) {
    if (timeSpan_.isInfiniteTimeout())
        return CreateInfiniteTimeout();
    return CreateTimeoutMS(timeSpan_.toMSec());
}

std::optional<_Timeout> _Timeout::TimespanToTimeout(_TimeSpan timeSpan_) {
    if (const auto* ms = std::get_if<std::int64_t>(&timeSpan_)) {
        if (*ms < 0) {
            logapi::_LogErrorEC(_EFwErrorCode::UE_00031, Text(_EFwPhraseID::eLogMsg_Timeout_TID_003, "int"));
            return std::nullopt;
        }
        return *ms == 0 ? std::optional<_Timeout>(CreateInfiniteTimeout()) : CreateTimeoutMS(*ms);
    }
    const double sec = std::get<double>(timeSpan_);
    if (sec < 0) {
        logapi::_LogErrorEC(_EFwErrorCode::UE_00031, Text(_EFwPhraseID::eLogMsg_Timeout_TID_003, "float"));
        return std::nullopt;
    }
    return sec == 0.0 ? std::optional<_Timeout>(CreateInfiniteTimeout()) : CreateTimeoutSec(sec);
}

std::optional<_Timeout> _Timeout::CreateTimeout(_TimeSpan timeSpan_, std::optional<_ETimeoutResolution> timeoutRes_,
                                                std::optional<std::int64_t> clockTicksNSec_) {
    return _CreateTimeout(timeSpan_, 1, timeoutRes_, clockTicksNSec_);
}

std::optional<_Timeout> _Timeout::CreateTimeoutMS(_TimeSpan timeSpanMS_, std::optional<std::int64_t> clockTicksNSec_) {
    return _CreateTimeout(timeSpanMS_, 1, _ETimeoutResolution::eTicksPerMSec, clockTicksNSec_);
}

std::optional<_Timeout> _Timeout::CreateTimeoutUS(_TimeSpan timeSpanUS_, std::optional<std::int64_t> clockTicksNSec_) {
    return _CreateTimeout(timeSpanUS_, 1, _ETimeoutResolution::eTicksPerUSec, clockTicksNSec_);
}

std::optional<_Timeout> _Timeout::CreateTimeoutNS(_TimeSpan timeSpanNS_, std::optional<std::int64_t> clockTicksNSec_) {
    return _CreateTimeout(timeSpanNS_, 1, _ETimeoutResolution::eTicksPerNSec, clockTicksNSec_);
}

std::optional<_Timeout> _Timeout::CreateTimeoutSec(_TimeSpan timeSpanSec_, std::optional<std::int64_t> clockTicksNSec_) {
    return _CreateTimeout(timeSpanSec_, 1, _ETimeoutResolution::eTicksPerSec, clockTicksNSec_);
}

std::optional<_Timeout> _Timeout::CreateCyclicTimeout(_TimeSpan timeSpan_, std::int64_t cycleTimes_,
                                                      std::optional<_ETimeoutResolution> timeoutRes_,
                                                      std::optional<std::int64_t> clockTicksNSec_) {
    return _CreateTimeout(timeSpan_, cycleTimes_, timeoutRes_, clockTicksNSec_, true);
}

std::optional<_Timeout> _Timeout::CreateCyclicTimeoutMS(_TimeSpan timeSpanMS_, std::int64_t cycleTimes_,
                                                        std::optional<std::int64_t> clockTicksNSec_) {
    return _CreateTimeout(timeSpanMS_, cycleTimes_, _ETimeoutResolution::eTicksPerMSec, clockTicksNSec_, true);
}

std::optional<_Timeout> _Timeout::CreateCyclicTimeoutUS(_TimeSpan timeSpanUS_, std::int64_t cycleTimes_,
                                                        std::optional<std::int64_t> clockTicksNSec_) {
    return _CreateTimeout(timeSpanUS_, cycleTimes_, _ETimeoutResolution::eTicksPerUSec, clockTicksNSec_, true);
}

std::optional<_Timeout> _Timeout::CreateCyclicTimeoutNS(_TimeSpan timeSpanNS_, std::int64_t cycleTimes_,
                                                        std::optional<std::int64_t> clockTicksNSec_) {
    return _CreateTimeout(timeSpanNS_, cycleTimes_, _ETimeoutResolution::eTicksPerNSec, clockTicksNSec_, true);
}

std::optional<_Timeout> _Timeout::CreateCyclicTimeoutSec(_TimeSpan timeSpanSec_, std::int64_t cycleTimes_,
                                                         std::optional<std::int64_t> clockTicksNSec_) {
    return _CreateTimeout(timeSpanSec_, cycleTimes_, _ETimeoutResolution::eTicksPerSec, clockTicksNSec_, true);
}

// ---- Changes.

void _Timeout::IncrementConsumedCycleTimes() noexcept {
    if (cc_ == 0 ? ccc_ < kMax64 : ccc_ < cc_)
        ++ccc_;
}

void _Timeout::ResetConsumedCycleTimes(std::int64_t consumedCycleTimes_) noexcept {
    std::int64_t consumed = std::max<std::int64_t>(consumedCycleTimes_, 0);
    if (cc_ != 0 && consumed > cc_)
        consumed = cc_;
    ccc_ = consumed;
}

std::int64_t _Timeout::UpdateClock(std::optional<std::int64_t> clockTicksNSec_, bool bUpdateTimeSpan_) {
    const std::int64_t reading = _Reading(clockTicksNSec_);
    if (bUpdateTimeSpan_) {
        if (res_ != _ETimeoutResolution::eTicksPerNSec) {
            vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00040);
            return 0;
        }
        if (rns_ != 0) {
            // In 128 bits: neither the time since the start nor the new span need fit 64.
            const _Int128 elapsed = static_cast<_Int128>(reading) - ns_;
            const std::int64_t cap = CapNS();
            if (const auto* ts = std::get_if<std::int64_t>(&ts_)) {
                const _Int128 left = static_cast<_Int128>(*ts) - elapsed;
                ts_ = left < 1 ? std::int64_t{1} : left > cap ? cap : static_cast<std::int64_t>(left);
                rns_ = std::get<std::int64_t>(ts_);
            } else {
                const double left = std::get<double>(ts_) - static_cast<double>(elapsed);
                const double whole = std::trunc(left);
                if (!(whole >= 1.0)) {
                    ts_ = std::int64_t{1};
                    rns_ = 1;
                } else if (whole > static_cast<double>(cap)) {
                    ts_ = cap;
                    rns_ = cap;
                } else {
                    ts_ = left;
                    rns_ = static_cast<std::int64_t>(whole);
                }
            }
        }
    }
    ns_ = reading;
    return ns_;
}

void _Timeout::SetTimeSpan(_TimeSpan timeSpan_, std::optional<std::int64_t> clockTicksNSec_) {
    (void)Reconfigure(timeSpan_, cc_, res_, clockTicksNSec_);  // its refusals are reported there
}

std::optional<_Timeout> _Timeout::Clone(std::optional<std::int64_t> clockTicksNSec_) const {
    if (isInfiniteTimeout())
        return CreateInfiniteTimeout();
    // A cyclic timeout is cloned as cyclic: the cycle rule would refuse its count otherwise.
    return _CreateTimeout(ts_, cc_, res_, clockTicksNSec_, isCyclic());
}

bool _Timeout::Reconfigure(_TimeSpan timeSpan_, std::optional<std::int64_t> cycleTimes_,
                           std::optional<_ETimeoutResolution> timeoutRes_, std::optional<std::int64_t> clockTicksNSec_) {
    if (isInfiniteTimeout()) {
        logapi::_LogBadUseEC(_EFwErrorCode::FE_00085, _FwTDbCore::GetText(_EFwPhraseID::eLogMsg_Timeout_TID_006));
        return false;
    }
    const std::optional<_Params> params =
        _EvaluateParams(timeSpan_, cycleTimes_.value_or(cc_), timeoutRes_.value_or(res_), clockTicksNSec_);
    if (!params)
        return false;
    _Assign(*params);
    return true;
}

// ---- Texts.

std::string _Timeout::_SpanText(_ETimeoutResolution eTimeRes_) const {
    std::string value;
    std::string_view suffix;
    switch (eTimeRes_) {
    case _ETimeoutResolution::eTicksPerMSec: value = std::to_string(toMSec()), suffix = "ms"; break;
    case _ETimeoutResolution::eTicksPerUSec: value = std::to_string(toUSec()), suffix = "us"; break;
    case _ETimeoutResolution::eTicksPerNSec: value = std::to_string(toNSec()), suffix = "ns"; break;
    case _ETimeoutResolution::eTicksPerSec: value = _FloatText(toSec()), suffix = "s"; break;
    }
    return Text(_EFwPhraseID::eMisc_Shared_FmtStr_013, value, suffix);
}

std::string _Timeout::_ToStringOf(std::string_view resText_, std::string_view spanText_, bool bVerbose_,
                                  const _Timeout* timeout_) {
    if (!bVerbose_)
        return _FormatText("_Timeout: (resolution, timeSpan)=({}, {})", resText_, spanText_);
    if (timeout_ != nullptr && timeout_->isInfiniteCyclic())
        return _FormatText("_Timeout: (resolution, timeSpan, cycleTimes)=({}, {}, {})", resText_, spanText_,
                           timeout_->cc_);
    const std::string cycles = timeout_ != nullptr ? std::to_string(timeout_->cc_) : "None";
    const std::string remaining = timeout_ != nullptr ? std::to_string(timeout_->remainingCycleTimes()) : "None";
    return _FormatText("_Timeout: (resolution, timeSpan, cycleTimes, remainingCycleTimes)=({}, {}, {}, {})", resText_,
                       spanText_, cycles, remaining);
}

std::string _Timeout::_ToString(std::optional<_ETimeoutResolution> tres_, bool bVerbose_) const {
    const _ETimeoutResolution res = tres_.value_or(res_);
    const std::string resText = std::string("_ETimeoutResolution.").append(ResName(res));
    return _ToStringOf(resText, _SpanText(res), bVerbose_, this);
}

}  // namespace velmor
