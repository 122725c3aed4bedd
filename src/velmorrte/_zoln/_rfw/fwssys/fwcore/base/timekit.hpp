#pragma once
// The clock types: _TimeKit (tick readings, span conversions, the time-of-day stamp,
// a hash mixed with the clock), _TimeAlert (a periodic alarm), _TimeParts and
// _TimeDelta (immutable spans and their parts) and _StopWatch (microsecond spans).
// Ticks come from the monotonic clock of _ClockSource, so setting the system time
// never moves a span; only times of day read the wall clock. Plain C++. An alert and
// a stop watch belong to one owner, which serialises its calls; parts and deltas never
// change after construction, and their clean-up is one atomic step, so any thread may
// read them.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2.hpp"
#include "velmorrte/support/clock_source.hpp"
#include "velmorrte/support/number_text.hpp"

#include <atomic>
#include <concepts>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace velmor {

class _TimeKit {
public:
    static constexpr std::int64_t SEC_PER_HOUR = 3600;
    static constexpr std::int64_t SEC_PER_DAY = 24 * SEC_PER_HOUR;
    static constexpr std::int64_t USEC_PER_SEC = 1000000;
    static constexpr std::int64_t USEC_PER_MSEC = 1000;
    static constexpr std::int64_t MSEC_PER_SEC = 1000;
    static constexpr std::int64_t TICKS_PER_SECOND = 1000000000;
    static constexpr std::int64_t TICKS_PER_MSECOND = 1000000;
    static constexpr std::int64_t TICKS_PER_USECOND = 1000;
    static constexpr std::int64_t TICKS_PER_NSECOND = 1;

    // The tick clock read afresh, in whole units (rounded toward negative infinity) or
    // as floating-point seconds.
    [[nodiscard]] static std::int64_t GetCurTicksNS() noexcept { return _ClockSource::TicksNS(); }
    [[nodiscard]] static std::int64_t GetCurTicksUS() noexcept { return FloorDiv(GetCurTicksNS(), TICKS_PER_USECOND); }
    [[nodiscard]] static std::int64_t GetCurTicksMS() noexcept { return FloorDiv(GetCurTicksNS(), TICKS_PER_MSECOND); }
    [[nodiscard]] static double GetCurTicksSEC() noexcept {
        return static_cast<double>(GetCurTicksNS()) / static_cast<double>(TICKS_PER_SECOND);
    }

    // A span in the unit as ticks: 0 below 0, else the product truncated toward zero,
    // held at the 64-bit limit (NaN gives 0).
    template <class T>
        requires std::is_arithmetic_v<T>
    [[nodiscard]] static std::int64_t GetTicksMS(T timespanMS_) noexcept { return Ticks(timespanMS_, TICKS_PER_MSECOND); }
    template <class T>
        requires std::is_arithmetic_v<T>
    [[nodiscard]] static std::int64_t GetTicksUS(T timespanUS_) noexcept { return Ticks(timespanUS_, TICKS_PER_USECOND); }
    template <class T>
        requires std::is_arithmetic_v<T>
    [[nodiscard]] static std::int64_t GetTicksNS(T timespanNS_) noexcept { return Ticks(timespanNS_, TICKS_PER_NSECOND); }
    template <class T>
        requires std::is_arithmetic_v<T>
    [[nodiscard]] static std::int64_t GetTicksSEC(T timespanSec_) noexcept { return Ticks(timespanSec_, TICKS_PER_SECOND); }

    // The local time of day, "HH:MM:SS.mmm"; while the interpreter shuts down (its
    // date-time module gone from the registry of loaded modules) the database's
    // placeholder text instead, with no clock read.
    [[nodiscard]] static std::string GetTimestamp();

    // A hash chained over the texts, in order, and then over two readings of the clock,
    // so two calls differ once the clock has moved. Stable within one process only.
    [[nodiscard]] static std::int64_t GetHash(std::span<const std::string_view> args_);

private:
    [[nodiscard]] static constexpr std::int64_t FloorDiv(std::int64_t a_, std::int64_t b_) noexcept {
        const std::int64_t q = a_ / b_;
        return (a_ % b_ != 0 && a_ < 0) ? q - 1 : q;
    }
    template <class T>
    [[nodiscard]] static std::int64_t Ticks(T span_, std::int64_t unit_) noexcept {
        constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
        if constexpr (std::is_floating_point_v<T>) {
            if (!(span_ >= 0))  // NaN too
                return 0;
            // The product in double, as the host forms it, so the truncation agrees with it.
            const double product = static_cast<double>(span_) * static_cast<double>(unit_);
            return product >= 0x1p63 ? kMax : static_cast<std::int64_t>(product);
        } else {
            if constexpr (std::is_signed_v<T>) {
                if (span_ < 0)
                    return 0;
            }
            std::int64_t product = 0;
            return __builtin_mul_overflow(span_, unit_, &product) ? kMax : product;
        }
    }
};

// A periodic alarm polled by one loop: the first check starts the period and answers
// false; a later check answers true when at least one period has passed since the
// start or the last alarm, and the next period then runs from that check.
class _TimeAlert {
public:
    // A period below 1 is reported as bad use and kept: every check after the first alarms.
    explicit _TimeAlert(std::int64_t alertTimespanNS_);
    // The period as the checks use it, without reports (the Python face reports itself).
    [[nodiscard]] static _TimeAlert _Unchecked(std::int64_t alertTimespanNS_) noexcept;

    [[nodiscard]] bool _CheckAlert() noexcept;
    [[nodiscard]] std::int64_t alertTimespanNS() const noexcept { return alertTimespanNS_; }

private:
    struct _NoCheck {};
    _TimeAlert(_NoCheck, std::int64_t alertTimespanNS_) noexcept : alertTimespanNS_(alertTimespanNS_) {}

    std::int64_t alertTimespanNS_;
    std::int64_t ticks_ = 0;  // tick of the first check, then of the last alarm
    bool bStarted_ = false;
};

// A span as the host's timedelta holds it: days of any sign, seconds 0 to 86399 and
// microseconds 0 to 999999.
struct _SpanFields {
    std::int64_t days = 0;
    std::int32_t seconds = 0;
    std::int32_t microseconds = 0;

    static constexpr std::int64_t kMaxDays = 999999999;  // the host's range, either way

    // The span of whole microseconds; nothing beyond the host's range.
    [[nodiscard]] static std::optional<_SpanFields> OfMicroseconds(_Int128 us_) noexcept;
    [[nodiscard]] _Int128 TotalMicroseconds() const noexcept;
    friend bool operator==(const _SpanFields&, const _SpanFields&) = default;
};

// The tag of a construction that leaves the object invalid, for the Python faces,
// which report a refused argument before they clean the object up.
struct _Unset {};
inline constexpr _Unset kUnset{};

// Days, hours, minutes, seconds and milliseconds of a span or of a time of day.
class _TimeParts : public _AbsSlotsObject {
public:
    explicit _TimeParts(const _SpanFields& span_) noexcept;
    // The time of day of a date-time; its date and time zone are not kept.
    _TimeParts(int hour_, int minute_, int second_, int microsecond_) noexcept;
    // The current local time of day (wall clock).
    [[nodiscard]] static std::shared_ptr<_TimeParts> _OfNow();
    explicit _TimeParts(_Unset) noexcept : bTD_(false), valid_(false) {}

    [[nodiscard]] bool isValid() const noexcept { return valid_.load(std::memory_order_acquire); }
    [[nodiscard]] bool isDateTime() const noexcept { return isValid() && !bTD_; }
    [[nodiscard]] bool isTimeDelta() const noexcept { return isValid() && bTD_; }
    [[nodiscard]] bool hasParts() const noexcept;
    [[nodiscard]] std::optional<std::int64_t> tpDD() const noexcept { return Part(dd_); }
    [[nodiscard]] std::optional<std::int64_t> tpHH() const noexcept { return Part(hh_); }
    [[nodiscard]] std::optional<std::int64_t> tpMM() const noexcept { return Part(mm_); }
    [[nodiscard]] std::optional<std::int64_t> tpSS() const noexcept { return Part(ss_); }
    [[nodiscard]] std::optional<std::int64_t> tpMS() const noexcept { return Part(ms_); }

    // -1, 0 or 1 as the given parts, read as a time, lie below, at or above the stored
    // ones, field by field from the days; a part below 0 counts as 0. Test validity first.
    [[nodiscard]] int _Compare(std::int64_t dd_ = 0, std::int64_t hh_ = 0, std::int64_t mm_ = 0, std::int64_t ss_ = 0,
                               std::int64_t ms_ = 0) const noexcept;

    // The text form; nothing for an invalid object. Days show when there are any (a
    // negative span has some); a span without days loses its leading zero fields.
    [[nodiscard]] std::optional<std::string> ToText() const;

    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override {
        return hook_ == _EAOHook::eCleanUp || hook_ == _EAOHook::eToString;
    }
    [[nodiscard]] std::string _ToString() override { return ToText().value_or(std::string()); }
    void _CleanUp() override { valid_.store(false, std::memory_order_release); }

private:
    [[nodiscard]] std::optional<std::int64_t> Part(std::int64_t part_) const noexcept {
        return isValid() ? std::optional<std::int64_t>(part_) : std::nullopt;
    }

    // Fixed at construction; readable while valid.
    const bool bTD_;
    std::int64_t dd_ = 0;
    std::int64_t hh_ = 0, mm_ = 0, ss_ = 0, ms_ = 0;
    std::atomic<bool> valid_;
};

// An immutable span with its parts; plus, minus, negation and absolute value give new
// spans. A result beyond the host's range is refused (the Python face raises the
// host's OverflowError for it).
class _TimeDelta : public _AbsSlotsObject {
public:
    explicit _TimeDelta(const _SpanFields& span_);
    explicit _TimeDelta(_Unset) noexcept : valid_(false) {}
    // Null beyond the host's range.
    [[nodiscard]] static std::shared_ptr<_TimeDelta> _OfMicroseconds(_Int128 us_);

    [[nodiscard]] bool isValid() const noexcept { return valid_.load(std::memory_order_acquire); }
    [[nodiscard]] std::optional<double> totalSEC() const noexcept;
    [[nodiscard]] std::optional<_Int128> totalMS() const noexcept;  // rounded toward negative infinity
    [[nodiscard]] std::optional<_Int128> totalUS() const noexcept;
    // The owned parts (the object itself); null while invalid.
    [[nodiscard]] std::shared_ptr<_TimeParts> timeParts() const noexcept { return isValid() ? tp_ : nullptr; }
    [[nodiscard]] std::optional<_SpanFields> span() const noexcept {
        return isValid() ? std::optional<_SpanFields>(span_) : std::nullopt;
    }

    // New spans, null when this object is invalid or, setting bOverflow_, when the result
    // lies beyond the host's range. An invalid operand is reported (VFE_00045).
    [[nodiscard]] std::shared_ptr<_TimeDelta> Plus(const _SpanFields& other_, bool* bOverflow_ = nullptr) const;
    [[nodiscard]] std::shared_ptr<_TimeDelta> Plus(const _TimeDelta& other_, bool* bOverflow_ = nullptr) const;
    [[nodiscard]] std::shared_ptr<_TimeDelta> Minus(const _SpanFields& other_, bool* bOverflow_ = nullptr) const;
    [[nodiscard]] std::shared_ptr<_TimeDelta> Minus(const _TimeDelta& other_, bool* bOverflow_ = nullptr) const;
    [[nodiscard]] std::shared_ptr<_TimeDelta> Negated(bool* bOverflow_ = nullptr) const;
    [[nodiscard]] std::shared_ptr<_TimeDelta> Absolute(bool* bOverflow_ = nullptr) const;

    [[nodiscard]] std::optional<std::string> ToText();

    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override {
        return hook_ == _EAOHook::eCleanUp || hook_ == _EAOHook::eToString;
    }
    [[nodiscard]] std::string _ToString() override { return ToText().value_or(std::string()); }
    void _CleanUp() override;  // cleans up the owned parts

private:
    [[nodiscard]] std::shared_ptr<_TimeDelta> Result(_Int128 us_, bool* bOverflow_) const;

    _SpanFields span_;                 // fixed at construction
    std::shared_ptr<_TimeParts> tp_;   // fixed at construction; cleaned up with this object
    std::atomic<bool> valid_;
};

// Measures spans in whole microseconds of the tick clock (or of ticks handed in) from
// its start, or from its last stop. It owns its last span: a stop, restart or clean-up
// cleans the span it handed out before.
class _StopWatch : public _AbsSlotsObject {
public:
    // Started at usTimeTicksStart_ (now when none) and, with usTimeTicksStop_, stopped
    // there at once; a stop before the start is reported (VFE_00051) and leaves the
    // watch invalid.
    explicit _StopWatch(std::optional<std::int64_t> usTimeTicksStart_ = std::nullopt,
                        std::optional<std::int64_t> usTimeTicksStop_ = std::nullopt);
    explicit _StopWatch(_Unset) noexcept {}

    [[nodiscard]] bool isValid() const noexcept { return st_.has_value(); }
    [[nodiscard]] std::optional<std::int64_t> startTimeTicksUS() const noexcept { return st_; }
    [[nodiscard]] std::optional<std::int64_t> stopTimeTicksUS() const noexcept { return sp_; }
    [[nodiscard]] std::shared_ptr<_TimeDelta> timeDelta() const noexcept { return td_; }

    // The new span from the start (relative: from the last stop, else the start); null
    // for an invalid watch, and after reporting a stop before its reference (VFE_00051),
    // which changes nothing.
    std::shared_ptr<_TimeDelta> Stop(std::optional<std::int64_t> usTimeTicksStop_ = std::nullopt);
    std::shared_ptr<_TimeDelta> StopRelative(std::optional<std::int64_t> usTimeTicksStop_ = std::nullopt);
    // Starts again (now when none), dropping the last stop; with a stop tick, stops there
    // too. False for an invalid watch and when the asked-for stop failed.
    [[nodiscard]] bool Restart(std::optional<std::int64_t> usTimeTicksStart_ = std::nullopt,
                 std::optional<std::int64_t> usTimeTicksStop_ = std::nullopt);

    [[nodiscard]] std::optional<std::string> ToText() const;

    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override {
        return hook_ == _EAOHook::eCleanUp || hook_ == _EAOHook::eToString;
    }
    [[nodiscard]] std::string _ToString() override { return ToText().value_or(std::string()); }
    void _CleanUp() override;

private:
    std::shared_ptr<_TimeDelta> StopAt(std::optional<std::int64_t> usTimeTicksStop_, bool bRelative_);
    void DropSpan();

    std::optional<std::int64_t> st_;     // start ticks; none once invalid
    std::optional<std::int64_t> sp_;     // last stop; set exactly while td_ is
    std::shared_ptr<_TimeDelta> td_;
};

}  // namespace velmor
