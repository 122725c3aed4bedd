/*
 * Turns clock readings into time stamps, hashes, alarms and spans, and spans into text. A stop
 * watch subtracts two microsecond ticks and hands the difference to _TimeDelta, which normalises
 * it through _SpanFields and builds a _TimeParts to print it. Arithmetic on deltas goes through
 * one 128-bit count of microseconds and gives a new object or null. Validity runs through all
 * three object types: an invalid one answers with null, nullopt or false, and cleaning up a watch
 * cleans its span, which cleans its parts.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/timekit.hpp"

#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/text_format.hpp"
#include "velmorrte/support/time_of_day.hpp"

#include <ctime>
#include <functional>

namespace velmor {
namespace {

// Whether the interpreter is going away: finalizing, or its date-time module already
// dropped from the registry of loaded modules. Only an attached thread can ask the
// registry; a C++-only process has no interpreter to lose.
bool HostShuttingDown() {
    // Asked first: a finalising host already reports itself not initialised.
    if (Py_IsFinalizing())
        return true;
    if (!Py_IsInitialized())
        return false;
    // A thread with no attached state counts as not shutting down, so its caller goes on to read
    // the clock.
    if (PyThreadState_GetUnchecked() == nullptr)
        return false;
    PyObject* modules = PySys_GetObject("modules");  // borrowed; sets no error
    if (modules == nullptr || modules == Py_None)
        return true;
    // The answer is 1 for present, 0 for absent and -1 with an exception set. That exception has
    // to be cleared below, or it would surface in some later, unrelated Python call.
    const int found = PyMapping_HasKeyStringWithError(modules, "datetime");
    if (found < 0) {
        PyErr_Clear();  // a registry that cannot answer is one being torn down
        return true;
    }
    return found == 0;
}

// A part in at least width_ digits, zeros first.
std::string Padded(std::int64_t part_, std::size_t width_) {
    // For example, 7 in width 3 gives 007, while 1234 in width 3 stays whole: nothing is ever cut
    // off.
    std::string digits = std::to_string(part_);
    return digits.size() < width_ ? std::string(width_ - digits.size(), '0') + digits : digits;
}

// The cast keeps the bits of the unsigned hash, so large values come out negative.
std::int64_t HashText(std::string_view text_) {
    return static_cast<std::int64_t>(std::hash<std::string_view>{}(text_));
}

}  // namespace

std::string _TimeKit::GetTimestamp() {
    if (HostShuttingDown())
        return _FwTDbCore::GetText(_EFwPhraseID::eTimeKit_GetTimeStamp_FmrStr_01);
    return _TimeOfDayText(_ClockSource::WallNow());
}

std::int64_t _TimeKit::GetHash(std::span<const std::string_view> args_) {
    std::int64_t r = 0;
    // The digits of the hash so far are put before the next text, which makes the order of the
    // texts count. With no texts r stays 0 and only the clock readings feed the result.
    for (const std::string_view arg : args_)
        r = HashText(std::to_string(r).append(arg));
    const std::int64_t ns = GetCurTicksNS();
    const double sec = GetCurTicksSEC();
    return HashText(std::to_string(r) + std::to_string(ns) + _FloatText(sec));
}

// ---- _TimeAlert

_TimeAlert::_TimeAlert(std::int64_t alertTimespanNS_) : alertTimespanNS_(alertTimespanNS_) {
    // The report does not stop the construction: a period of 0 is logged together with the minimum
    // of 1 and then used as given.
    if (alertTimespanNS_ < 1)
        logapi::_LogBadUseEC(_EFwErrorCode::FE_00111, _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_Util_TID_011),
                                                                 alertTimespanNS_, 1));
}

_TimeAlert _TimeAlert::_Unchecked(std::int64_t alertTimespanNS_) noexcept {
    return _TimeAlert(_NoCheck{}, alertTimespanNS_);
}

// With a period of 100 and checks at ticks 0, 250, 300 and 350, the answers are false, true,
// false, true. The first only starts the period, 300 lies 50 after the last alarm, and 350 lies
// exactly 100 after it.
bool _TimeAlert::_CheckAlert() noexcept {
    const std::int64_t cur = _TimeKit::GetCurTicksNS();
    if (!bStarted_) {
        bStarted_ = true;
        ticks_ = cur;
        return false;
    }
    // Monotonic ticks never run back, so the difference is never negative; a test
    // clock might, and then no alarm comes until it has passed the stored tick again.
    std::int64_t diff = 0;
    // A difference that does not fit in 64 bits counts as no alarm and leaves the stored tick
    // alone.
    if (__builtin_sub_overflow(cur, ticks_, &diff) || diff < alertTimespanNS_)
        return false;
    // The next period runs from this check and not from the moment the alarm fell due, so several
    // missed periods give one alarm and are not made up.
    ticks_ = cur;
    return true;
}

// ---- _SpanFields

namespace {
// This is 86,400,000,000. It is 128 bits wide because the largest day count times this value no
// longer fits in 64 bits.
constexpr _Int128 kUsPerDay = static_cast<_Int128>(_TimeKit::SEC_PER_DAY) * _TimeKit::USEC_PER_SEC;
}  // namespace

// C++ division truncates toward zero, but the fields need a remainder of 0 or more, so a negative
// remainder borrows a day. For -1 microsecond, days 0 and rest -1 become days -1 and rest
// 86,399,999,999, which is 86399 seconds and 999999 microseconds.
std::optional<_SpanFields> _SpanFields::OfMicroseconds(_Int128 us_) noexcept {
    _Int128 days = us_ / kUsPerDay;
    _Int128 rest = us_ % kUsPerDay;
    if (rest < 0) {
        rest += kUsPerDay;
        --days;
    }
    // The range is tested on the 128-bit value, before the cast below could cut a huge day count
    // down to a plausible one.
    if (days > kMaxDays || days < -kMaxDays)
        return std::nullopt;
    return _SpanFields{.days = static_cast<std::int64_t>(days),
                       .seconds = static_cast<std::int32_t>(rest / _TimeKit::USEC_PER_SEC),
                       .microseconds = static_cast<std::int32_t>(rest % _TimeKit::USEC_PER_SEC)};
}

_Int128 _SpanFields::TotalMicroseconds() const noexcept {
    // The days are widened before the first multiplication, so the whole sum is formed in 128
    // bits. Days -1, seconds 86399 and microseconds 999999 give back -1.
    return (static_cast<_Int128>(days) * _TimeKit::SEC_PER_DAY + seconds) * _TimeKit::USEC_PER_SEC + microseconds;
}

// ---- _TimeParts

_TimeParts::_TimeParts(const _SpanFields& span_) noexcept : bTD_(true), valid_(true) {
    // Only the days carry a sign. 3725 seconds give 5 seconds and 62 whole minutes, hence 1 hour
    // and 2 minutes; microseconds short of a full millisecond are dropped.
    dd_ = span_.days;
    ms_ = span_.microseconds / 1000;
    ss_ = span_.seconds % 60;
    const std::int64_t minutes = (span_.seconds - ss_) / 60;
    hh_ = minutes / 60;
    mm_ = minutes % 60;
}

_TimeParts::_TimeParts(int hour_, int minute_, int second_, int microsecond_) noexcept
    : bTD_(false), hh_(hour_), mm_(minute_), ss_(second_), ms_(microsecond_ / 1000), valid_(true) {}

std::shared_ptr<_TimeParts> _TimeParts::_OfNow() {
    using namespace std::chrono;
    const auto sinceEpoch = _ClockSource::WallNow().time_since_epoch();
    // Rounding down keeps the remainder from going negative even before the epoch: -0.25 s gives
    // second -1 and 750000 microseconds.
    const auto wholeSeconds = floor<seconds>(sinceEpoch);
    const std::time_t asTime = static_cast<std::time_t>(wholeSeconds.count());
    std::tm local{};
    // localtime_r writes into the caller's struct; localtime would use a shared buffer that
    // another thread could overwrite.
    localtime_r(&asTime, &local);
    const auto us = duration_cast<microseconds>(sinceEpoch - wholeSeconds).count();
    return std::make_shared<_TimeParts>(local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(us));
}

// The parts stop at milliseconds, so a span of 500 microseconds has none.
bool _TimeParts::hasParts() const noexcept {
    return isValid() && (ms_ > 0 || ss_ > 0 || mm_ > 0 || hh_ > 0 || dd_ > 0);
}

// The parameters hide the fields of the same name, hence the this-> below. The first differing
// field decides and nothing is carried over: against a stored 1 h 30 min, a given 90 minutes is
// below, because its hour is 0. Given parts are never negative, so a stored negative day count
// lies below any given time.
int _TimeParts::_Compare(std::int64_t dd_, std::int64_t hh_, std::int64_t mm_, std::int64_t ss_,
                         std::int64_t ms_) const noexcept {
    const std::int64_t given[] = {dd_, hh_, mm_, ss_, ms_};
    const std::int64_t stored[] = {this->dd_, this->hh_, this->mm_, this->ss_, this->ms_};
    for (int i = 0; i < 5; ++i) {
        const std::int64_t part = given[i] < 0 ? 0 : given[i];
        if (part != stored[i])
            return part > stored[i] ? 1 : -1;
    }
    return 0;
}

std::optional<std::string> _TimeParts::ToText() const {
    if (!isValid())
        return std::nullopt;
    const std::string hh = Padded(hh_, 2), mm = Padded(mm_, 2), ss = Padded(ss_, 2), ms = Padded(ms_, 3);
    // A negative span shows its day count too: only the days carry its sign.
    if (dd_ != 0)
        return _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eTimeParts_ToString_01), dd_, hh, mm, ss, ms);
    std::string text = _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eTimeParts_ToString_02), hh, mm, ss, ms);
    if (!bTD_)
        return text;
    // A span shows no leading zero hours or minutes, and no leading zero digit before
    // another digit: 00:00:05.120 reads 5.120.
    const std::string zeroField = std::string("00").append(_CommonDefines::_CHAR_SIGN_COLON);
    // Stripping works on the finished text, so it relies on the phrase joining its fields with
    // this same colon sign. 00:10:05.120 loses one field and stops at 10:05.120.
    while (text.starts_with(zeroField))
        text.erase(0, zeroField.size());
    // A zero right before a dot or colon is kept, so a span under a second still shows its
    // seconds: 00.120 becomes 0.120, and 01:05.120 becomes 1:05.120.
    if (text.size() >= 2 && text[0] == '0' && !std::string_view(text).substr(1).starts_with(_CommonDefines::_CHAR_SIGN_DOT) &&
        !std::string_view(text).substr(1).starts_with(_CommonDefines::_CHAR_SIGN_COLON))
        text.erase(0, 1);
    return text;
}

// ---- _TimeDelta

_TimeDelta::_TimeDelta(const _SpanFields& span_) : span_(span_), tp_(std::make_shared<_TimeParts>(span_)), valid_(true) {}

std::shared_ptr<_TimeDelta> _TimeDelta::_OfMicroseconds(_Int128 us_) {
    const std::optional<_SpanFields> span = _SpanFields::OfMicroseconds(us_);
    return span ? std::make_shared<_TimeDelta>(*span) : nullptr;
}

std::optional<double> _TimeDelta::totalSEC() const noexcept {
    if (!isValid())
        return std::nullopt;
    // The total is formed exactly as an integer and rounded only in the conversion to double, so
    // totals beyond 2^53 microseconds, about 285 years, may lose their last digits.
    return static_cast<double>(span_.TotalMicroseconds()) / static_cast<double>(_TimeKit::USEC_PER_SEC);
}

std::optional<_Int128> _TimeDelta::totalMS() const noexcept {
    if (!isValid())
        return std::nullopt;
    const _Int128 us = span_.TotalMicroseconds();
    const _Int128 q = us / _TimeKit::USEC_PER_MSEC;
    // Truncated division is moved down by one for a negative total with a remainder: -1500
    // microseconds give -2 and not -1.
    return (us % _TimeKit::USEC_PER_MSEC != 0 && us < 0) ? q - 1 : q;
}

std::optional<_Int128> _TimeDelta::totalUS() const noexcept {
    return isValid() ? std::optional<_Int128>(span_.TotalMicroseconds()) : std::nullopt;
}

// The flag is only ever set, never cleared, so the caller must start it as false. It tells a
// result out of range apart from the plain null of an invalid object.
std::shared_ptr<_TimeDelta> _TimeDelta::Result(_Int128 us_, bool* bOverflow_) const {
    std::shared_ptr<_TimeDelta> result = _OfMicroseconds(us_);
    if (!result && bOverflow_ != nullptr)
        *bOverflow_ = true;
    return result;
}

std::shared_ptr<_TimeDelta> _TimeDelta::Plus(const _SpanFields& other_, bool* bOverflow_) const {
    if (!isValid())
        return nullptr;
    return Result(span_.TotalMicroseconds() + other_.TotalMicroseconds(), bOverflow_);
}

std::shared_ptr<_TimeDelta> _TimeDelta::Minus(const _SpanFields& other_, bool* bOverflow_) const {
    if (!isValid())
        return nullptr;
    return Result(span_.TotalMicroseconds() - other_.TotalMicroseconds(), bOverflow_);
}

std::shared_ptr<_TimeDelta> _TimeDelta::Plus(const _TimeDelta& other_, bool* bOverflow_) const {
    if (!isValid())
        return nullptr;
    // The operand's validity and fields are taken in one call, so a clean-up of it after this
    // point does not disturb the sum. An invalid operand is logged and gives null without setting
    // bOverflow_.
    const std::optional<_SpanFields> other = other_.span();
    if (!other) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00045);
        return nullptr;
    }
    return Plus(*other, bOverflow_);
}

std::shared_ptr<_TimeDelta> _TimeDelta::Minus(const _TimeDelta& other_, bool* bOverflow_) const {
    if (!isValid())
        return nullptr;
    // Handled as in Plus: an invalid operand is reported and is no overflow.
    const std::optional<_SpanFields> other = other_.span();
    if (!other) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00045);
        return nullptr;
    }
    return Minus(*other, bOverflow_);
}

// The range is not symmetric, so negation can overflow: 999999999 days and 1 microsecond would
// need day -1000000000, which is refused.
std::shared_ptr<_TimeDelta> _TimeDelta::Negated(bool* bOverflow_) const {
    return isValid() ? Result(-span_.TotalMicroseconds(), bOverflow_) : nullptr;
}

std::shared_ptr<_TimeDelta> _TimeDelta::Absolute(bool* bOverflow_) const {
    if (!isValid())
        return nullptr;
    const _Int128 us = span_.TotalMicroseconds();
    return Result(us < 0 ? -us : us, bOverflow_);
}

std::optional<std::string> _TimeDelta::ToText() {
    // This also guards tp_, which is null in an object built with kUnset.
    if (!isValid())
        return std::nullopt;
    return tp_->ToString();
}

void _TimeDelta::_CleanUp() {
    if (!isValid())
        return;
    // tp_ is cleaned but not reset, so a thread copying the pointer through timeParts() at that
    // moment never races with a write to it. A second clean-up ends at the check above.
    tp_->CleanUp();
    valid_.store(false, std::memory_order_release);
}

// ---- _StopWatch

_StopWatch::_StopWatch(std::optional<std::int64_t> usTimeTicksStart_, std::optional<std::int64_t> usTimeTicksStop_)
    : st_(usTimeTicksStart_ ? *usTimeTicksStart_ : _TimeKit::GetCurTicksUS()) {
    // A refused stop cleans up the new watch, so a start of 10 with a stop of 5 leaves an invalid
    // object.
    if (usTimeTicksStop_ && !StopAt(usTimeTicksStop_, false))
        CleanUp();
}

std::shared_ptr<_TimeDelta> _StopWatch::Stop(std::optional<std::int64_t> usTimeTicksStop_) {
    return StopAt(usTimeTicksStop_, false);
}

std::shared_ptr<_TimeDelta> _StopWatch::StopRelative(std::optional<std::int64_t> usTimeTicksStop_) {
    return StopAt(usTimeTicksStop_, true);
}

// With start 100, Stop(250) gives 150, StopRelative(400) then gives 150 counted from 250, and a
// plain Stop(500) gives 400, again from 100.
std::shared_ptr<_TimeDelta> _StopWatch::StopAt(std::optional<std::int64_t> usTimeTicksStop_, bool bRelative_) {
    if (!isValid())
        return nullptr;
    const std::int64_t stop = usTimeTicksStop_ ? *usTimeTicksStop_ : _TimeKit::GetCurTicksUS();
    const std::int64_t reference = bRelative_ && sp_ ? *sp_ : *st_;
    // A stop equal to its reference is allowed and gives a zero span. The test comes before
    // DropSpan, so a refused stop leaves the earlier stop and span in place.
    if (stop < reference) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00051);
        return nullptr;
    }
    DropSpan();
    sp_ = stop;
    // Two 64-bit ticks lie at most 2^64 microseconds apart, well inside the host's span range.
    td_ = _TimeDelta::_OfMicroseconds(static_cast<_Int128>(stop) - reference);
    return td_;
}

bool _StopWatch::Restart(std::optional<std::int64_t> usTimeTicksStart_, std::optional<std::int64_t> usTimeTicksStop_) {
    if (!isValid())
        return false;
    const std::int64_t start = usTimeTicksStart_ ? *usTimeTicksStart_ : _TimeKit::GetCurTicksUS();
    DropSpan();
    sp_.reset();
    st_ = start;
    if (!usTimeTicksStop_)
        return true;
    // Unlike in the constructor, a refused stop leaves the watch valid: it runs from the new start
    // with no stop and no span.
    return StopAt(usTimeTicksStop_, false) != nullptr;
}

// Releasing the pointer alone would leave a span still held by a caller valid; the clean-up makes
// it invalid for every holder.
void _StopWatch::DropSpan() {
    if (td_)
        td_->CleanUp();
    td_.reset();
}

std::optional<std::string> _StopWatch::ToText() const {
    if (!isValid())
        return std::nullopt;
    std::string text = _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eStopWatch_ToString_01), *st_);
    // td_ may be used without a test because a stop is stored only together with its span.
    if (sp_)
        text += _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eStopWatch_ToString_02), *sp_, td_->ToString());
    return text;
}

void _StopWatch::_CleanUp() {
    if (!isValid())
        return;
    DropSpan();
    sp_.reset();
    // Clearing the start is what makes the watch invalid, since isValid() looks at st_ alone.
    st_.reset();
}

}  // namespace velmor
