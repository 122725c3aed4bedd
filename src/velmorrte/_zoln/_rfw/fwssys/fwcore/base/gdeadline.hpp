#pragma once
// _Timeout: the framework's timeout value. A span kept as its caller gave it, in the
// unit of a resolution, and in whole nanoseconds (0: infinite, never expired), with a
// cycle count, the cycles consumed and a clock start on the monotonic tick clock. A
// plain value type for the hot paths (waits, joins, run phases): copy it freely; one
// owner serialises the calls on one value. Refused arguments are reported through the
// logging interface and give no timeout; no operation overflows, however close to the
// host's largest wait its span lies.
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/support/clock_source.hpp"
#include "velmorrte/support/enum_table.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace velmor {

#define VELMOR_TIMEOUT_RESOLUTIONS(X) X(eTicksPerMSec, 0) X(eTicksPerUSec, 1) X(eTicksPerNSec, 2) X(eTicksPerSec, 3)
VELMOR_ENUM_CLASS(_ETimeoutResolution, int, VELMOR_TIMEOUT_RESOLUTIONS)

// A span in the unit of its resolution, as the caller gave it.
using _TimeSpan = std::variant<std::int64_t, double>;

class _Timeout {
public:
    // The construction's arguments once checked and converted.
    struct _Params {
        std::int64_t spanNS;
        _TimeSpan timeSpan;
        _ETimeoutResolution resolution;
        std::int64_t cycleTimes;
        std::int64_t clockTicksNS;
    };

    // The nanoseconds of one unit of a resolution.
    [[nodiscard]] static std::int64_t _UnitNS(_ETimeoutResolution res_) noexcept;
    // The largest span in nanoseconds: the host's largest lock wait (threading.TIMEOUT_MAX)
    // in ticks, a whole number below 2^63.
    [[nodiscard]] static double _TimeoutMaxTicks() noexcept;
    // The same cap in whole milliseconds: the longest span an integer limit can give.
    [[nodiscard]] static std::int64_t _TimeoutMaxMS() noexcept;

    // ---- Factories: a new timeout, or nothing after a report.

    // An integer is milliseconds, a float seconds, 0 the infinite timeout, a timeout is
    // copied as its whole milliseconds (the infinite one as infinite). Below 0: UE_00031.
    [[nodiscard]] static std::optional<_Timeout> TimespanToTimeout(_TimeSpan timeSpan_);
    [[nodiscard]] static std::optional<_Timeout> TimespanToTimeout(const _Timeout& timeSpan_);
    [[nodiscard]] static _Timeout CreateInfiniteTimeout() noexcept;
    [[nodiscard]] static std::optional<_Timeout> CreateTimeout(
        _TimeSpan timeSpan_, std::optional<_ETimeoutResolution> timeoutRes_ = std::nullopt,
        std::optional<std::int64_t> clockTicksNSec_ = std::nullopt);
    [[nodiscard]] static std::optional<_Timeout> CreateTimeoutMS(_TimeSpan timeSpanMS_,
                                                                 std::optional<std::int64_t> clockTicksNSec_ = std::nullopt);
    [[nodiscard]] static std::optional<_Timeout> CreateTimeoutUS(_TimeSpan timeSpanUS_,
                                                                 std::optional<std::int64_t> clockTicksNSec_ = std::nullopt);
    [[nodiscard]] static std::optional<_Timeout> CreateTimeoutNS(_TimeSpan timeSpanNS_,
                                                                 std::optional<std::int64_t> clockTicksNSec_ = std::nullopt);
    [[nodiscard]] static std::optional<_Timeout> CreateTimeoutSec(_TimeSpan timeSpanSec_,
                                                                  std::optional<std::int64_t> clockTicksNSec_ = std::nullopt);
    // Cyclic: the cycle count 0 (without end, the default) or at least 2.
    [[nodiscard]] static std::optional<_Timeout> CreateCyclicTimeout(
        _TimeSpan timeSpan_, std::int64_t cycleTimes_ = 0, std::optional<_ETimeoutResolution> timeoutRes_ = std::nullopt,
        std::optional<std::int64_t> clockTicksNSec_ = std::nullopt);
    [[nodiscard]] static std::optional<_Timeout> CreateCyclicTimeoutMS(
        _TimeSpan timeSpanMS_, std::int64_t cycleTimes_ = 0, std::optional<std::int64_t> clockTicksNSec_ = std::nullopt);
    [[nodiscard]] static std::optional<_Timeout> CreateCyclicTimeoutUS(
        _TimeSpan timeSpanUS_, std::int64_t cycleTimes_ = 0, std::optional<std::int64_t> clockTicksNSec_ = std::nullopt);
    [[nodiscard]] static std::optional<_Timeout> CreateCyclicTimeoutNS(
        _TimeSpan timeSpanNS_, std::int64_t cycleTimes_ = 0, std::optional<std::int64_t> clockTicksNSec_ = std::nullopt);
    [[nodiscard]] static std::optional<_Timeout> CreateCyclicTimeoutSec(
        _TimeSpan timeSpanSec_, std::int64_t cycleTimes_ = 0, std::optional<std::int64_t> clockTicksNSec_ = std::nullopt);
    [[nodiscard]] static constexpr _ETimeoutResolution GetBaseResolution() noexcept {
        return _ETimeoutResolution::eTicksPerNSec;
    }

    // The guarded creation: the cycle rule (a cyclic timeout has 0 or at least 2 cycles,
    // UE_00032; any other has 1, UE_00033), then the construction.
    [[nodiscard]] static std::optional<_Timeout> _CreateTimeout(_TimeSpan timeSpan_, std::int64_t cycleTimes_,
                                                                std::optional<_ETimeoutResolution> timeoutRes_,
                                                                std::optional<std::int64_t> clockTicksNSec_,
                                                                bool createCyclic_ = false);
    // Checks and converts the arguments (resolution none: milliseconds; clock none:
    // now), reporting each refusal: a negative clock start or cycle count, then the span.
    [[nodiscard]] static std::optional<_Params> _EvaluateParams(_TimeSpan timeSpan_, std::int64_t cycleTimes_,
                                                                std::optional<_ETimeoutResolution> timeoutRes_ = std::nullopt,
                                                                std::optional<std::int64_t> clockTicksNSec_ = std::nullopt);
    // The span in nanoseconds, truncated toward zero: at least 1 and at most the cap, or
    // nothing after the reports. A float below one unit counts by its nanoseconds.
    [[nodiscard]] static std::optional<std::int64_t> _SpanToNS(_TimeSpan timeSpan_, _ETimeoutResolution timeoutRes_);
    // A timeout of arguments already checked.
    [[nodiscard]] static _Timeout _FromParams(const _Params& params_) noexcept;

    // ---- Queries.

    [[nodiscard]] _TimeSpan timeSpan() const noexcept { return ts_; }
    [[nodiscard]] _ETimeoutResolution resolution() const noexcept { return res_; }
    [[nodiscard]] std::int64_t clockTicksNS() const noexcept { return ns_; }
    [[nodiscard]] std::int64_t cycleTimes() const noexcept { return cc_; }
    [[nodiscard]] std::int64_t consumedCycleTimes() const noexcept { return ccc_; }
    [[nodiscard]] std::int64_t remainingCycleTimes() const noexcept { return cc_ == 0 ? 0 : cc_ - ccc_; }
    [[nodiscard]] std::int64_t toMSec() const noexcept { return rns_ / 1000000; }
    [[nodiscard]] std::int64_t toUSec() const noexcept { return rns_ / 1000; }
    [[nodiscard]] std::int64_t toNSec() const noexcept { return rns_; }
    [[nodiscard]] double toSec() const noexcept { return static_cast<double>(rns_) / 1e9; }
    [[nodiscard]] bool isFiniteTimeout() const noexcept { return rns_ > 0; }
    [[nodiscard]] bool isInfiniteTimeout() const noexcept { return rns_ == 0; }
    [[nodiscard]] bool isCyclic() const noexcept { return cc_ != 1; }
    [[nodiscard]] bool isInfiniteCyclic() const noexcept { return cc_ == 0; }

    // The span as text in a resolution ("250 ms"); toString is the timeout's own.
    [[nodiscard]] std::string _SpanText(_ETimeoutResolution eTimeRes_) const;
    [[nodiscard]] std::string toString() const { return _SpanText(res_); }

    // A reading that is none or negative is replaced by the tick clock. An infinite
    // timeout never expires; a finite one has expired once at least its span has passed
    // since the clock start (a reading at or before the start: nothing has passed).
    [[nodiscard]] bool IsExpired(std::optional<std::int64_t> clockTicksNSec_ = std::nullopt) const noexcept {
        if (rns_ == 0)
            return false;
        const std::int64_t reading = _Reading(clockTicksNSec_);
        // Unsigned, the difference of a later reading is exact whatever the two values.
        return reading > ns_ && static_cast<std::uint64_t>(reading) - static_cast<std::uint64_t>(ns_) >=
                                    static_cast<std::uint64_t>(rns_);
    }
    [[nodiscard]] bool IsNotExpired(std::optional<std::int64_t> clockTicksNSec_ = std::nullopt) const noexcept {
        return !IsExpired(clockTicksNSec_);
    }

    // ---- Changes.

    // One cycle more, unless the count is exhausted (without end: up to the 64-bit limit).
    void IncrementConsumedCycleTimes() noexcept;
    // The consumed count, clamped to 0 and, with a cycle count, to that count.
    void ResetConsumedCycleTimes(std::int64_t consumedCycleTimes_ = 0) noexcept;
    // Moves the clock start to the reading and returns it. With bUpdateTimeSpan_ a
    // nanosecond timeout's span also shrinks by the time since the old start (grows for
    // an earlier reading, up to the cap); a span used up keeps 1 ns, so it reads expired
    // and never as infinite, and an infinite span stays infinite. Other resolutions:
    // VFE_00040 and 0, nothing changed.
    std::int64_t UpdateClock(std::optional<std::int64_t> clockTicksNSec_ = std::nullopt, bool bUpdateTimeSpan_ = false);
    // A new span in the current resolution, cycle count kept; see Reconfigure.
    void SetTimeSpan(_TimeSpan timeSpan_, std::optional<std::int64_t> clockTicksNSec_ = std::nullopt);
    // A new timeout of the same span, cycle count and resolution, started at the reading
    // (now when none); the infinite one gives a new infinite timeout.
    [[nodiscard]] std::optional<_Timeout> Clone(std::optional<std::int64_t> clockTicksNSec_ = std::nullopt) const;
    // New span, cycle count and resolution (none: kept) and clock start of a finite
    // timeout, consumed count 0. False, nothing changed, for an infinite timeout
    // (FE_00085) and for refused arguments.
    [[nodiscard]] bool Reconfigure(_TimeSpan timeSpan_, std::optional<std::int64_t> cycleTimes_ = std::nullopt,
                                   std::optional<_ETimeoutResolution> timeoutRes_ = std::nullopt,
                                   std::optional<std::int64_t> clockTicksNSec_ = std::nullopt);
    // Assigns checked arguments, as a successful Reconfigure does.
    void _Assign(const _Params& params_) noexcept;

    // "_Timeout: (resolution, timeSpan)=(...)", verbose with the cycle counts; the span
    // shown in tres_ (none: the timeout's own resolution).
    [[nodiscard]] std::string _ToString(std::optional<_ETimeoutResolution> tres_ = std::nullopt,
                                        bool bVerbose_ = false) const;
    // The same from the texts of the resolution and the span, for the Python face; the
    // counts of timeout_, or "None" without one.
    [[nodiscard]] static std::string _ToStringOf(std::string_view resText_, std::string_view spanText_, bool bVerbose_,
                                                 const _Timeout* timeout_);

    // The reading rule: a given non-negative reading, else the tick clock.
    [[nodiscard]] static std::int64_t _Reading(std::optional<std::int64_t> clockTicksNSec_) noexcept {
        return clockTicksNSec_ && *clockTicksNSec_ >= 0 ? *clockTicksNSec_ : _ClockSource::TicksNS();
    }

private:
    _Timeout() noexcept = default;

    std::int64_t cc_ = 1;     // cycle count: 1 one period, 0 without end, n cycles
    std::int64_t ns_ = 0;     // clock start, in ticks
    _TimeSpan ts_{std::int64_t{0}};
    std::int64_t ccc_ = 0;    // cycles consumed
    _ETimeoutResolution res_ = _ETimeoutResolution::eTicksPerMSec;
    std::int64_t rns_ = 0;    // span in nanoseconds; 0 infinite
};

// The text of a span value as the host writes the number.
[[nodiscard]] std::string _TimeSpanText(const _TimeSpan& timeSpan_);

}  // namespace velmor
