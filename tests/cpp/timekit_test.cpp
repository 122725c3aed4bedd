// The clock types as C++ callers use them, on a clock the test moves by hand: tick
// readings and conversions, the time-of-day stamp, the hash, the alert, time parts and
// deltas, the stop watch and the KPI log book, with the reports each case makes.
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include "embedded_python.hpp"
#include "manual_clock.hpp"
#include "report_capture.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/timekit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/timekit_kpi.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <ctime>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace nb = nanobind;
using namespace std::chrono_literals;

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_EFwErrorCode;
using velmor::_Int128;
using velmor::_SpanFields;
using velmor::_StopWatch;
using velmor::_TimeAlert;
using velmor::_TimeDelta;
using velmor::_TimeKit;
using velmor::_TimeParts;
using velmor::test::ManualClock;
using velmor::test::ReportCapture;
using Reports = std::vector<std::string>;

// Conversions that would overflow stop at this value instead of wrapping.
constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();

// Builds the text that ReportCapture is expected to hold for a fatal report with this code.
std::string Fatal(_EFwErrorCode code_) {
    return "FTL " + std::to_string(velmor::toSInt(code_));
}

// Reports print through texts of the database, which the module sets up.
class ClockTypes : public testing::Test {
protected:
    static void SetUpTestSuite() { (void)nb::module_::import_("velmorrte._zoln._rfw.fwssys.fwcore.base.timekit"); }
};

// ---- Tick readings and conversions

TEST_F(ClockTypes, ReadingsComeFromOneTickOfTheMonotonicClock) {
    // The digits are chosen so that cutting and rounding differ: 5,123,456,789 ns is 5,123,456 us
    // when cut and 5,123,457 when rounded. The reading in seconds is a double and keeps its
    // fraction.
    ManualClock clock(5'123'456'789);
    EXPECT_EQ(_TimeKit::GetCurTicksNS(), 5'123'456'789);
    EXPECT_EQ(_TimeKit::GetCurTicksUS(), 5'123'456);
    EXPECT_EQ(_TimeKit::GetCurTicksMS(), 5'123);
    EXPECT_DOUBLE_EQ(_TimeKit::GetCurTicksSEC(), 5.123456789);
}

TEST(TimeKit, HostClockIsMonotonic) {
    // No ManualClock here, so the real clock is read. Two readings may fall on the same tick,
    // hence GE and not GT.
    const std::int64_t first = _TimeKit::GetCurTicksNS();
    EXPECT_GE(_TimeKit::GetCurTicksNS(), first);
    EXPECT_GE(first, 0);
}

// Lambdas without captures convert to the plain function pointer. A call inside each row lets its
// argument, integer or floating point, select the overload under test. The expected value is in
// nanoseconds.
struct TicksCase { const char* name; std::int64_t (*convert)(); std::int64_t expected; };
// Negative input and NaN give 0, and results beyond 64 bits are held at kMax64. Fractions of a
// nanosecond are cut: 1.9999 us is 1999.9 ns and gives 1999.
const TicksCase kTicksCases[] = {
    {"MsNegativeIsZero", [] { return _TimeKit::GetTicksMS(-1); }, 0},
    {"UsNegativeFloatIsZero", [] { return _TimeKit::GetTicksUS(-0.5); }, 0},
    {"NsNegativeIsZero", [] { return _TimeKit::GetTicksNS(-7); }, 0},
    {"SecNegativeIsZero", [] { return _TimeKit::GetTicksSEC(-0.5); }, 0},
    {"MsZero", [] { return _TimeKit::GetTicksMS(0); }, 0},
    {"MsFloatTruncated", [] { return _TimeKit::GetTicksMS(2.5); }, 2'500'000},
    {"SecFloatTruncated", [] { return _TimeKit::GetTicksSEC(1.1); }, 1'100'000'000},
    {"SecInteger", [] { return _TimeKit::GetTicksSEC(2); }, 2'000'000'000},
    {"UsTruncatedNotRounded", [] { return _TimeKit::GetTicksUS(1.9999); }, 1'999},
    {"IntegerBeyond64BitsHeld", [] { return _TimeKit::GetTicksSEC(kMax64); }, kMax64},
    {"FloatBeyond64BitsHeld", [] { return _TimeKit::GetTicksMS(1e300); }, kMax64},
    {"NaNIsZero", [] { return _TimeKit::GetTicksMS(std::nan("")); }, 0},
};
class Ticks : public testing::TestWithParam<TicksCase> {};
TEST_P(Ticks, Converted) {
    EXPECT_EQ(GetParam().convert(), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(Table, Ticks, testing::ValuesIn(kTicksCases),
                         [](const testing::TestParamInfo<TicksCase>& p) { return std::string(p.param.name); });

TEST_F(ClockTypes, FloatsAreWrittenAsTheHostWritesThem) {
    // The fixed seed makes a failing value come up again on the next run.
    std::mt19937_64 random(2024);
    // Wider than the range of a double on both sides: powers near -330 underflow to zero or
    // subnormals, and those from 309 on become infinite, so these texts are compared with Python's
    // repr as well.
    std::uniform_int_distribution<int> exponent(-330, 310);
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    nb::object repr = nb::module_::import_("builtins").attr("repr");
    for (int i = 0; i < 2000; ++i) {
        const double value = mantissa(random) * std::pow(10.0, exponent(random));
        ASSERT_EQ(velmor::_FloatText(value), nb::cast<std::string>(repr(nb::float_(value)))) << value;
    }
}

// ---- Time-of-day stamp and hash

std::chrono::system_clock::time_point LocalTime(int hour_, int minute_, int second_, std::chrono::microseconds us_) {
    // The C structure counts years from 1900 and months from 0.
    std::tm local{};
    local.tm_year = 124;
    local.tm_mon = 4;
    local.tm_mday = 17;
    local.tm_hour = hour_;
    local.tm_min = minute_;
    local.tm_sec = second_;
    // Lets mktime decide on daylight saving time. A fixed 0 or 1 could move the hour in some time
    // zones, and the expected texts would no longer match.
    local.tm_isdst = -1;
    // The C time has whole seconds only, so the fraction is added afterwards.
    return std::chrono::system_clock::from_time_t(std::mktime(&local)) + us_;
}

TEST_F(ClockTypes, TimestampIsTheWallClocksTimeOfDayWithMillisecondsCut) {
    // 40,700 us is 40.7 ms; the stamp shows 040, where rounding would show 041.
    ManualClock clock(1, LocalTime(9, 5, 3, 40'700us));
    EXPECT_EQ(_TimeKit::GetTimestamp(), "09:05:03.040");
    // Moves the wall clock alone; the stamp follows it by one hour.
    ManualClock::SetWallBack(1h);
    EXPECT_EQ(_TimeKit::GetTimestamp(), "08:05:03.040");
}

TEST_F(ClockTypes, HashChainsItsTextsAndTheClock) {
    ManualClock clock;
    const std::array<std::string_view, 2> ab{"a", "b"};
    const std::array<std::string_view, 2> ba{"b", "a"};
    const std::int64_t first = _TimeKit::GetHash(ab);
    EXPECT_EQ(_TimeKit::GetHash(ab), first);  // a clock standing still gives the same hash
    // Same texts in another order, so the hash depends on the sequence and not just on the set of
    // texts.
    EXPECT_NE(_TimeKit::GetHash(ba), first);
    EXPECT_NE(_TimeKit::GetHash({}), first);
    // One nanosecond is enough to change the hash, so equal texts give equal hashes only within
    // the same tick.
    ManualClock::Advance(1ns);
    EXPECT_NE(_TimeKit::GetHash(ab), first);
}

// ---- Time alert

struct AlertCase { const char* name; std::int64_t period; std::vector<std::int64_t> checksAtMS; std::vector<bool> answers; };
// The first check answers false and starts the period, and an alarm starts the next one at its own
// time. With 100 ms, the check at 120 alarms, 219 is 99 ms later and stays quiet, 220 alarms.
// After a late alarm at 350 the next is due at 450, not at 400. A period of 0 alarms even without
// the clock moving, while a period of 1 ns does not.
const AlertCase kAlertCases[] = {
    {"FirstCheckStartsThePeriod", 1, {0, 0}, {false, false}},
    {"PeriodFromTheAlarmingCheck", 100'000'000, {0, 30, 60, 90, 120, 150, 219, 220}, {false, false, false, false, true, false, false, true}},
    {"ExactPeriodAlarms", 100'000'000, {0, 100, 200}, {false, true, true}},
    {"LatenessIsNotMadeUp", 100'000'000, {0, 350, 400, 450}, {false, true, false, true}},
    {"PeriodBelowOneAlarmsAtEveryLaterCheck", 0, {0, 0, 0}, {false, true, true}},
};
class TimeAlertChecks : public testing::TestWithParam<AlertCase> {};
TEST_P(TimeAlertChecks, AnswerOncePerPeriod) {
    const AlertCase& c = GetParam();
    (void)nb::module_::import_("velmorrte._zoln._rfw.fwssys.fwcore.base.timekit");
    ManualClock clock(0);
    // Set up before the alert, so a report made during its construction is caught too. For a
    // period below 1 exactly one report is expected, however many checks follow.
    ReportCapture capture;
    _TimeAlert alert(c.period);
    for (std::size_t i = 0; i < c.checksAtMS.size(); ++i) {
        ManualClock::SetTicks(c.checksAtMS[i] * 1'000'000);
        EXPECT_EQ(alert._CheckAlert(), c.answers[i]) << "check " << i;
    }
    EXPECT_EQ(capture.Reports(), c.period < 1 ? Reports{Fatal(_EFwErrorCode::FE_00111)} : Reports{});
}
INSTANTIATE_TEST_SUITE_P(Table, TimeAlertChecks, testing::ValuesIn(kAlertCases),
                         [](const testing::TestParamInfo<AlertCase>& p) { return std::string(p.param.name); });

TEST_F(ClockTypes, AlertKeepsAlarmingWhenTheSystemTimeIsSetBack) {
    ManualClock clock;
    _TimeAlert alert(100'000'000);
    EXPECT_FALSE(alert._CheckAlert());
    // Only the wall clock goes back; the ticks go on by exactly one period, which is what the
    // alert must measure.
    ManualClock::SetWallBack(std::chrono::hours(24));
    ManualClock::Advance(100ms);
    EXPECT_TRUE(alert._CheckAlert());
    ManualClock::SetWallBack(std::chrono::hours(24));
    ManualClock::Advance(100ms);
    EXPECT_TRUE(alert._CheckAlert());
}

// ---- Time parts

struct PartsCase { const char* name; _Int128 us; std::int64_t dd, hh, mm, ss, ms; bool hasParts; const char* text; };
// Days are floored, and the other parts count up from there: -1 us is day -1 plus 23:59:59.999999,
// shown with its milliseconds cut to 999. Leading zero hours and minutes are left out of a span
// without days, so 65,120,000 us reads 1:05.120. Exactly minus one day answers false for hasParts,
// although its day count is -1.
const PartsCase kPartsCases[] = {
    {"Zero", 0, 0, 0, 0, 0, 0, false, "0.000"},
    {"AllParts", ((((1LL * 24 + 2) * 60 + 3) * 60) + 4) * 1'000'000LL + 5'999, 1, 2, 3, 4, 5, true, "1d 02:03:04.005"},
    {"SecondsTrimmed", 5'120'000, 0, 0, 0, 5, 120, true, "5.120"},
    {"MinutesTrimmed", 65'120'000, 0, 0, 1, 5, 120, true, "1:05.120"},
    {"FractionOnly", 250'000, 0, 0, 0, 0, 250, true, "0.250"},
    {"TenHoursKept", 36'000'000'000LL, 0, 10, 0, 0, 0, true, "10:00:00.000"},
    {"MinusOneMicrosecondKeepsItsDays", -1, -1, 23, 59, 59, 999, true, "-1d 23:59:59.999"},
    {"MinusOneDayHasNoParts", -86'400'000'000LL, -1, 0, 0, 0, 0, false, "-1d 00:00:00.000"},
};
class TimePartsOfSpans : public testing::TestWithParam<PartsCase> {};
TEST_P(TimePartsOfSpans, SplitAndShown) {
    const PartsCase& c = GetParam();
    (void)nb::module_::import_("velmorrte._zoln._rfw.fwssys.fwcore.base.timekit");
    // OfMicroseconds can come back empty for a span out of range; the rows stay inside it, so the
    // result is dereferenced directly.
    _TimeParts parts(*_SpanFields::OfMicroseconds(c.us));
    EXPECT_TRUE(parts.isTimeDelta());
    EXPECT_FALSE(parts.isDateTime());
    EXPECT_EQ(parts.tpDD(), c.dd);
    EXPECT_EQ(parts.tpHH(), c.hh);
    EXPECT_EQ(parts.tpMM(), c.mm);
    EXPECT_EQ(parts.tpSS(), c.ss);
    EXPECT_EQ(parts.tpMS(), c.ms);
    EXPECT_EQ(parts.hasParts(), c.hasParts);
    EXPECT_EQ(parts.ToText(), c.text);
    parts.CleanUp();
}
INSTANTIATE_TEST_SUITE_P(Table, TimePartsOfSpans, testing::ValuesIn(kPartsCases),
                         [](const testing::TestParamInfo<PartsCase>& p) { return std::string(p.param.name); });

TEST_F(ClockTypes, TimeOfDayPartsAreCutAndNeverTrimmed) {
    // The four-argument form is a time of day: hour, minute, second and microseconds. 123,999 us
    // is cut to 123 ms.
    _TimeParts parts(13, 5, 7, 123'999);
    EXPECT_TRUE(parts.isDateTime());
    EXPECT_EQ(parts.tpDD(), 0);
    EXPECT_EQ(parts.tpMS(), 123);
    EXPECT_EQ(parts.ToText(), "13:05:07.123");
    // Less than one millisecond after midnight counts as having no parts. The text keeps its full
    // width, whereas a zero span is shown as 0.000.
    _TimeParts midnight(0, 0, 0, 999);
    EXPECT_FALSE(midnight.hasParts());
    EXPECT_EQ(midnight.ToText(), "00:00:00.000");
    parts.CleanUp();
    midnight.CleanUp();
}

TEST_F(ClockTypes, NowPartsReadTheWallClock) {
    ManualClock clock(1, LocalTime(21, 30, 15, 7'500us));
    std::shared_ptr<_TimeParts> parts = _TimeParts::_OfNow();
    EXPECT_EQ(parts->ToText(), "21:30:15.007");
    parts->CleanUp();
}

// The expected sign is seen from the given values: 1 if they are larger than the span, -1 if the
// span is larger.
struct CompareCase { const char* name; _Int128 us; std::array<std::int64_t, 5> given; int expected; };
// The first field that differs decides. One second against 100 ms gives -1 although 100 is the
// larger number, and one day beats 23:59:59.999. Negative given values are taken as 0, so they
// equal an empty span.
const CompareCase kCompareCases[] = {
    {"ZeroAgainstNothing", 0, {0, 0, 0, 0, 0}, 0},
    {"ShorterSpan", 5'000, {0, 0, 0, 0, 100}, 1},
    {"SecondsBeforeMilliseconds", 1'000'000, {0, 0, 0, 0, 100}, -1},
    {"NegativeCountsAsZero", 0, {-3, -1, 0, 0, -5}, 0},
    {"DaysFirst", 86'400'000'000LL, {0, 23, 59, 59, 999}, -1},
};
class TimePartsCompare : public testing::TestWithParam<CompareCase> {};
TEST_P(TimePartsCompare, FieldByFieldFromTheDays) {
    const CompareCase& c = GetParam();
    _TimeParts parts(*_SpanFields::OfMicroseconds(c.us));
    EXPECT_EQ(parts._Compare(c.given[0], c.given[1], c.given[2], c.given[3], c.given[4]), c.expected);
    parts.CleanUp();
}
INSTANTIATE_TEST_SUITE_P(Table, TimePartsCompare, testing::ValuesIn(kCompareCases),
                         [](const testing::TestParamInfo<CompareCase>& p) { return std::string(p.param.name); });

// After CleanUp the yes-or-no questions answer false and the values come back empty, so callers
// must be ready for an empty optional.
TEST_F(ClockTypes, CleanedUpPartsAnswerNothing) {
    _TimeParts parts(*_SpanFields::OfMicroseconds(5'000));
    parts.CleanUp();
    EXPECT_FALSE(parts.isValid());
    EXPECT_FALSE(parts.hasParts());
    EXPECT_FALSE(parts.tpMS().has_value());
    EXPECT_FALSE(parts.ToText().has_value());
}

// ---- Time delta

struct TotalsCase { const char* name; _Int128 us; double sec; _Int128 ms; };
// Milliseconds are floored, not cut towards zero: -1 us gives -1 ms. The largest span is about
// 8.6e19 us, more than a signed 64-bit integer holds, so totals need _Int128. As seconds it has
// more digits than a double can keep, hence the comparison with EXPECT_DOUBLE_EQ.
const TotalsCase kTotalsCases[] = {
    {"Zero", 0, 0.0, 0},
    {"OneAndAHalfSeconds", 1'500'000, 1.5, 1'500},
    {"MinusOneMicrosecondFloorsTheMilliseconds", -1, -0.000001, -1},
    {"JustBelowASecond", 999'000, 0.999, 999},
    {"MicrosecondsCut", 1'999, 0.001999, 1},
    {"HostRangeMaximumStaysExact", static_cast<_Int128>(999'999'999) * 86'400'000'000LL + 86'399'999'999LL, 86'399'999'999'999.999999,
     static_cast<_Int128>(999'999'999) * 86'400'000LL + 86'399'999},
};
class TimeDeltaTotals : public testing::TestWithParam<TotalsCase> {};
TEST_P(TimeDeltaTotals, ExactWithinTheHostRange) {
    const TotalsCase& c = GetParam();
    std::shared_ptr<_TimeDelta> delta = _TimeDelta::_OfMicroseconds(c.us);
    ASSERT_TRUE(delta);
    EXPECT_EQ(delta->totalUS(), c.us);
    EXPECT_EQ(delta->totalMS(), c.ms);
    EXPECT_DOUBLE_EQ(*delta->totalSEC(), c.sec);
    delta->CleanUp();
}
INSTANTIATE_TEST_SUITE_P(Table, TimeDeltaTotals, testing::ValuesIn(kTotalsCases),
                         [](const testing::TestParamInfo<TotalsCase>& p) { return std::string(p.param.name); });

TEST_F(ClockTypes, DeltaArithmeticGivesNewSpansAndRefusesBeyondTheHostRange) {
    // The upper limit of Python's timedelta: 999,999,999 days plus one day less a microsecond. A
    // single microsecond more yields no object.
    const _Int128 maxUS = static_cast<_Int128>(999'999'999) * 86'400'000'000LL + 86'399'999'999LL;
    EXPECT_FALSE(_TimeDelta::_OfMicroseconds(maxUS + 1));
    std::shared_ptr<_TimeDelta> a = _TimeDelta::_OfMicroseconds(-3'000'000);
    std::shared_ptr<_TimeDelta> b = _TimeDelta::_OfMicroseconds(500'000);
    // Operands are -3 s and 0.5 s. Absolute of the positive b and a minus itself are included to
    // show that the unchanged and the zero case also give a usable span.
    std::vector<std::shared_ptr<_TimeDelta>> results = {a->Plus(*b), a->Minus(*b), a->Negated(), a->Absolute(),
                                                        b->Absolute(), a->Minus(*a)};
    const _Int128 expected[] = {-2'500'000, -3'500'000, 3'000'000, 3'000'000, 500'000, 0};
    for (std::size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i]->totalUS(), expected[i]) << i;
    EXPECT_EQ(a->totalUS(), -3'000'000);  // operands unchanged
    // Starts as false, so the check below proves that Plus set it when it returned nothing.
    bool overflow = false;
    std::shared_ptr<_TimeDelta> top = _TimeDelta::_OfMicroseconds(maxUS);
    EXPECT_FALSE(top->Plus(*b, &overflow));
    EXPECT_TRUE(overflow);
    for (auto& delta : results)
        delta->CleanUp();
    // The list holds copies of the shared pointers, which still lead to the same three deltas.
    for (auto& delta : {a, b, top})
        delta->CleanUp();
}

TEST_F(ClockTypes, DeltaRefusesAnInvalidOperandAndAnswersNothingWhenInvalid) {
    std::shared_ptr<_TimeDelta> a = _TimeDelta::_OfMicroseconds(1);
    std::shared_ptr<_TimeDelta> gone = _TimeDelta::_OfMicroseconds(2);
    gone->CleanUp();
    // Starts after the clean-up of gone. The four calls that follow are all refused, but together
    // they may leave just one report.
    ReportCapture capture;
    EXPECT_FALSE(a->Plus(*gone));
    EXPECT_FALSE(gone->Plus(*a));
    EXPECT_FALSE(gone->Negated());
    EXPECT_FALSE(gone->totalMS().has_value());
    EXPECT_EQ(capture.Reports(), Reports{Fatal(_EFwErrorCode::VFE_00045)});
    a->CleanUp();
}

TEST_F(ClockTypes, DeltaCleanUpTakesItsPartsWithIt) {
    std::shared_ptr<_TimeDelta> delta = _TimeDelta::_OfMicroseconds(5'120'000);
    // Holding this pointer keeps the object in memory but not valid: cleaning up the delta also
    // cleans up the parts it handed out.
    std::shared_ptr<_TimeParts> parts = delta->timeParts();
    EXPECT_EQ(delta->ToText(), "5.120");
    delta->CleanUp();
    EXPECT_FALSE(parts->isValid());
    EXPECT_FALSE(delta->timeParts());
    EXPECT_FALSE(delta->ToText().has_value());
}

// ---- Stop watch

TEST_F(ClockTypes, StopWatchMeasuresFromItsStartOrItsLastStop) {
    // Ticks are passed in as microseconds. Stop measures from the start, 150 - 100 = 50 and 170 -
    // 100 = 70, while StopRelative measures from the last stop, 200 - 170 = 30.
    _StopWatch watch(100);
    std::shared_ptr<_TimeDelta> first = watch.Stop(150);
    // Has to be read before the next stop, which invalidates this span. A caller that needs the
    // number for longer must copy it.
    EXPECT_EQ(first->totalUS(), 50);
    EXPECT_EQ(watch.Stop(170)->totalUS(), 70);
    EXPECT_FALSE(first->isValid());  // the watch cleaned the span it handed out before
    EXPECT_EQ(watch.StopRelative(200)->totalUS(), 30);
    EXPECT_EQ(watch.stopTimeTicksUS(), 200);
    // The delta is shown in milliseconds, so the 30 us of the last stop appear as 0.000.
    EXPECT_EQ(watch.ToText(), "StopWatch[start=100us][stop=200us, delta=0.000]");
    watch.CleanUp();
    EXPECT_FALSE(watch.isValid());
    EXPECT_FALSE(watch.ToText().has_value());
}

TEST_F(ClockTypes, StopWatchOnTheTickClock) {
    // The clock is set in nanoseconds and the watch reads microseconds, so it starts at 7,000.
    ManualClock clock(7'000'000);
    _StopWatch watch;
    EXPECT_EQ(watch.startTimeTicksUS(), 7'000);
    // Before the first stop there is no delta, and the text leaves out the stop part.
    EXPECT_FALSE(watch.timeDelta());
    EXPECT_EQ(watch.ToText(), "StopWatch[start=7000us]");
    // An hour back on the wall clock must not affect the span, which comes from the ticks alone.
    ManualClock::SetWallBack(std::chrono::hours(1));
    ManualClock::Advance(2500us);
    EXPECT_EQ(watch.Stop()->totalUS(), 2'500);
    watch.CleanUp();
}

// An empty stop leaves the watch running; an empty span means that no delta is expected.
struct StopCase { const char* name; std::optional<std::int64_t> start, stop; bool valid; std::optional<_Int128> span; Reports reports; };
// Start and stop may be equal, which gives a span of 0 and not an empty one. Ticks may be
// negative: 25 - (-50) = 75. From the smallest to the largest 64-bit value the span is 2^64 - 1,
// which only the wider type can hold. A stop before the start makes the new watch invalid.
const StopCase kStopCases[] = {
    {"StartedOnly", 100, std::nullopt, true, std::nullopt, {}},
    {"ZeroSpan", 100, 100, true, 0, {}},
    {"StopBeforeStart", 200, 100, false, std::nullopt, {Fatal(_EFwErrorCode::VFE_00051)}},
    {"NegativeTicks", -50, 25, true, 75, {}},
    {"Extremes", std::numeric_limits<std::int64_t>::min(), kMax64, true, (static_cast<_Int128>(1) << 64) - 1, {}},
};
class StopWatchConstruction : public testing::TestWithParam<StopCase> {};
TEST_P(StopWatchConstruction, StartsAndStops) {
    const StopCase& c = GetParam();
    (void)nb::module_::import_("velmorrte._zoln._rfw.fwssys.fwcore.base.timekit");
    ReportCapture capture;
    _StopWatch watch(c.start, c.stop);
    EXPECT_EQ(watch.isValid(), c.valid);
    EXPECT_EQ(watch.timeDelta() ? watch.timeDelta()->totalUS() : std::nullopt, c.span);
    EXPECT_EQ(capture.Reports(), c.reports);
    watch.CleanUp();
}
INSTANTIATE_TEST_SUITE_P(Table, StopWatchConstruction, testing::ValuesIn(kStopCases),
                         [](const testing::TestParamInfo<StopCase>& p) { return std::string(p.param.name); });

TEST_F(ClockTypes, StopWatchRefusesAStopBeforeItsReferenceWithoutChange) {
    // Unlike a watch constructed with a wrong stop, one that is already running stays valid when a
    // stop is refused, and it keeps its last stop and delta.
    _StopWatch watch(100, 150);
    ReportCapture capture;
    EXPECT_FALSE(watch.Stop(90));
    EXPECT_EQ(watch.stopTimeTicksUS(), 150);
    EXPECT_EQ(watch.timeDelta()->totalUS(), 50);
    EXPECT_EQ(capture.Reports(), Reports{Fatal(_EFwErrorCode::VFE_00051)});
    watch.CleanUp();
}

TEST_F(ClockTypes, StopWatchRestarts) {
    _StopWatch watch(100, 150);
    // A restart without a stop drops the old stop and delta, so the watch counts as running again.
    EXPECT_TRUE(watch.Restart(300));
    EXPECT_EQ(watch.startTimeTicksUS(), 300);
    EXPECT_FALSE(watch.stopTimeTicksUS());
    EXPECT_FALSE(watch.timeDelta());
    {
        ReportCapture capture;
        // A stop before the new start is refused with a report, but the watch stays valid and the
        // next restart succeeds.
        EXPECT_FALSE(watch.Restart(300, 250));
        EXPECT_EQ(capture.Reports(), Reports{Fatal(_EFwErrorCode::VFE_00051)});
    }
    EXPECT_TRUE(watch.isValid());
    EXPECT_TRUE(watch.Restart(300, 350));
    EXPECT_EQ(watch.timeDelta()->totalUS(), 50);
    watch.CleanUp();
    EXPECT_FALSE(watch.Restart());  // invalid is final
    EXPECT_FALSE(watch.Stop());
}

// ---- KPI log book

class KpiLogBook : public testing::Test {
protected:
    static void SetUpTestSuite() {
        (void)nb::module_::import_("velmorrte._zoln._rfw.fwssys.fwcore.base.timekit");
        // The dictionary is what the script leaves behind, and the enum class is looked up in it.
        // It is held through a plain pointer, so no static destructor releases a Python object
        // after the interpreter has gone.
        ids = new nb::dict(velmor::test::RunPython(R"(
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _FwEnum
class EKpi(_FwEnum):
    eStart = 0
    eA = 1
    eB = 2
)"));
    }
    // Looks the member up by its Python name and needs ids, so it works only after SetUpTestSuite.
    static nb::object Id(const char* name_) { return (*ids)["EKpi"].attr(name_); }
    static inline nb::dict* ids = nullptr;
};

TEST_F(KpiLogBook, SpansAreAbsoluteAndTheTextListsTheSteps) {
    // The start is an entry of its own at 1,000 us.
    velmor::_KpiLogBook book(Id("eStart"), 1'000);
    EXPECT_EQ(book.AddKPI(Id("eA"), 5'000), 5'000);
    EXPECT_EQ(book.AddKPI(Id("eB"), 2'000), 2'000);
    EXPECT_EQ(book.AddKPI(Id("eA"), 9'000), 5'000);        // kept
    EXPECT_EQ(book.AddKPI(Id("eA"), 4'000, true), 4'000);  // overwritten in its place
    // With one id the span runs from the start entry: 4,000 - 1,000 = 3,000 us. Naming eStart
    // explicitly below gives the same.
    std::shared_ptr<_TimeDelta> delta = book.GetKpiTimeDelta(Id("eA"));
    EXPECT_EQ(delta->totalUS(), 3'000);
    delta->CleanUp();
    delta = book.GetKpiTimeDelta(Id("eStart"), Id("eA"));
    EXPECT_EQ(delta->totalUS(), 3'000);
    delta->CleanUp();
    // Listed by time and not by order of recording: B at 2,000 comes before A at 4,000, though A
    // was added first. Names appear without their leading e.
    EXPECT_EQ(book.ToText(), "\tStart -> B: 1ms\n\tB -> A: 2ms");
    book.CleanUp();
    EXPECT_EQ(book.ToText(), "");
    EXPECT_TRUE(book.startKPI().is_none());
}

TEST_F(KpiLogBook, ManyThreadsRecordIntoOneLogBook) {
    constexpr int kThreads = 8;
    auto book = std::make_shared<velmor::_KpiLogBook>(Id("eStart"), 0);
    // Atomic, because the threads below add to it at the same time.
    std::atomic<int> kept{0};
    velmor::test::RunOnAttachedThreads(kThreads, [&](int i) {
        // Ticks differ from thread to thread, so the returned value shows whether this thread's
        // recording was taken or an earlier one kept.
        const std::optional<std::int64_t> ticks = book->AddKPI(Id(i % 2 == 0 ? "eA" : "eB"), 100 + i);
        if (ticks && *ticks != 100 + i)
            kept.fetch_add(1);
    });
    // Four threads share eA and four share eB. One of each group gets its own ticks back and the
    // other three get that thread's, 3 + 3 = 6. An empty answer is not counted and would make the
    // sum too small.
    EXPECT_EQ(kept.load(), kThreads - 2);  // one recording per id, the others kept it
    EXPECT_TRUE(book->IsAddedKPI(Id("eA")));
    EXPECT_TRUE(book->IsAddedKPI(Id("eB")));
    book->CleanUp();
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
