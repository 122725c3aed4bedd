// The timeout value as C++ callers use it: construction and its refusals, the cap at
// the host's largest wait, expiry on a clock the test moves by hand (the system time set
// back included), cycles, clock updates, reconfiguration, cloning, texts and factories.
#include <nanobind/nanobind.h>

#include "manual_clock.hpp"
#include "report_capture.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/gdeadline.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace nb = nanobind;
using namespace std::chrono_literals;

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_EFwErrorCode;
using velmor::_TimeSpan;
using velmor::_Timeout;
using velmor::test::ManualClock;
using velmor::test::ReportCapture;
using R = velmor::_ETimeoutResolution;
using Reports = std::vector<std::string>;

// A trivially copyable type has no owning member such as a std::string or a Python object, so the
// tests can copy a timeout by value and change one copy without touching the other.
static_assert(std::is_trivially_copyable_v<_Timeout>, "a timeout is copied on every hot path");

constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();
// The cap lies 854'775'807 ticks below kMax64. That gap is why kCapNS + 1 can still be written as
// a 64-bit value in the construction table, and why a small clock start can be added to the cap.
constexpr std::int64_t kCapNS = 9'223'372'036'000'000'000;  // the host's TIMEOUT_MAX, 9223372036 s, in ticks

// Expected reports are compared as texts: the severity prefix, a space and the number of the code.
// Fatal and Error differ only in the prefix, so a report with the right code but the wrong
// severity still fails a test.
std::string Fatal(_EFwErrorCode code_) {
    return "FTL " + std::to_string(velmor::toSInt(code_));
}
std::string Error(_EFwErrorCode code_) {
    return "ERR " + std::to_string(velmor::toSInt(code_));
}

// The import runs once for the tests declared with TEST_F on this class. The parameterised classes
// below do not derive from it, so those that compare reports import the module in their own test
// body.
class Timeout : public testing::Test {
protected:
    // Reports print through texts of the database, which the module sets up.
    static void SetUpTestSuite() { (void)nb::module_::import_("velmorrte._zoln._rfw.fwssys.fwcore.base.gdeadline"); }
};

TEST_F(Timeout, CapIsTheHostsLargestWaitInTicks) {
    // Comparing doubles for equality holds here. 9223372036 * 1e9 is a multiple of 2048, and
    // doubles just below 2^63 lie 1024 apart, so the product is exact and the cast on the next
    // line loses nothing.
    EXPECT_EQ(_Timeout::_TimeoutMaxTicks(), nb::cast<double>(nb::module_::import_("threading").attr("TIMEOUT_MAX")) * 1e9);
    EXPECT_EQ(static_cast<std::int64_t>(_Timeout::_TimeoutMaxTicks()), kCapNS);
}

// ---- Construction

struct BuildCase {
    const char* name;
    // The type of the literal matters as well as its value, hence the explicit std::int64_t{...}
    // in the rows: integer and floating spans are kept apart, and TimespanToTimeout even reads
    // them in different units.
    _TimeSpan span;
    std::int64_t cycles;
    // With no resolution given the span counts milliseconds, so 5 becomes 5'000'000 ns.
    std::optional<R> res;
    // A row that is accepted must give a clock start, because the test dereferences it once the
    // parameters have passed.
    std::optional<std::int64_t> clock;
    // No value means that the parameters must be refused.
    std::optional<std::int64_t> expectedNS;
    // The reports in the order they are made; a refusal can leave more than one.
    Reports reports;
};
// Floating spans are scaled first and then truncated: 2.9999999 ns gives 2, while 0.5 ns gives 0
// and is refused with the same two reports as a plain zero. The upper limit is inclusive, so
// kCapNS passes and kCapNS + 1 does not. In the last row both counts are refused, each with
// FE_00111, and the zero span adds no FE_00088 of its own.
const BuildCase kBuildCases[] = {
    {"MillisecondsByDefault", std::int64_t{5}, 1, std::nullopt, 0, 5'000'000, {}},
    {"SecondsFloat", 1.5, 1, R::eTicksPerSec, 0, 1'500'000'000, {}},
    {"FloatTruncatedTowardZero", 2.9999999, 1, R::eTicksPerNSec, 0, 2, {}},
    {"HalfASecondIsValid", 0.5, 1, R::eTicksPerSec, 0, 500'000'000, {}},
    {"HalfAMillisecondIsValid", 0.5, 1, R::eTicksPerMSec, 0, 500'000, {}},
    {"SubNanosecondFloatRefused", 0.5, 1, R::eTicksPerNSec, 0, std::nullopt,
     {Fatal(_EFwErrorCode::FE_00111), Fatal(_EFwErrorCode::FE_00088)}},
    {"ZeroRefused", std::int64_t{0}, 1, std::nullopt, 0, std::nullopt,
     {Fatal(_EFwErrorCode::FE_00111), Fatal(_EFwErrorCode::FE_00088)}},
    {"NegativeRefused", std::int64_t{-1}, 1, std::nullopt, 0, std::nullopt,
     {Fatal(_EFwErrorCode::FE_00111), Fatal(_EFwErrorCode::FE_00088)}},
    {"NegativeFloatRefused", -0.25, 1, R::eTicksPerSec, 0, std::nullopt,
     {Fatal(_EFwErrorCode::FE_00111), Fatal(_EFwErrorCode::FE_00088)}},
    {"NaNRefused", std::nan(""), 1, R::eTicksPerSec, 0, std::nullopt,
     {Fatal(_EFwErrorCode::FE_00110), Fatal(_EFwErrorCode::FE_00088)}},
    {"InfinityAboveTheCap", std::numeric_limits<double>::infinity(), 1, R::eTicksPerSec, 0, std::nullopt,
     {Fatal(_EFwErrorCode::FE_00113)}},
    {"AtTheCap", std::int64_t{9'223'372'036}, 1, R::eTicksPerSec, 0, kCapNS, {}},
    {"OneNanosecondAboveTheCap", kCapNS + 1, 1, R::eTicksPerNSec, 0, std::nullopt, {Fatal(_EFwErrorCode::FE_00113)}},
    {"ProductBeyond64Bits", kMax64, 1, R::eTicksPerSec, 0, std::nullopt, {Fatal(_EFwErrorCode::FE_00113)}},
    {"FloatAtTheCap", 9223372036.0, 1, R::eTicksPerSec, 0, kCapNS, {}},
    {"NegativeClockStart", std::int64_t{5}, 1, std::nullopt, -1, std::nullopt, {Fatal(_EFwErrorCode::FE_00111)}},
    {"NegativeCycleCount", std::int64_t{5}, -1, std::nullopt, 0, std::nullopt, {Fatal(_EFwErrorCode::FE_00111)}},
    {"BothCountsRefusedSpanUnchecked", std::int64_t{0}, -1, std::nullopt, -1, std::nullopt,
     {Fatal(_EFwErrorCode::FE_00111), Fatal(_EFwErrorCode::FE_00111)}},
};
class TimeoutConstruction : public testing::TestWithParam<BuildCase> {};
TEST_P(TimeoutConstruction, ConvertsOrRefuses) {
    const BuildCase& c = GetParam();
    (void)nb::module_::import_("velmorrte._zoln._rfw.fwssys.fwcore.base.gdeadline");
    // The capture has to exist before the call under test, so that the reports of that call land
    // in it.
    ReportCapture capture;
    // Construction takes two steps: _EvaluateParams checks and converts, giving nothing on
    // refusal, and _FromParams builds from parameters that have already passed.
    const std::optional<_Timeout::_Params> params = _Timeout::_EvaluateParams(c.span, c.cycles, c.res, c.clock);
    // Comparing optionals covers both outcomes in one line: a refused row must give no value, an
    // accepted one exactly the expected ticks.
    EXPECT_EQ(params ? std::optional<std::int64_t>(params->spanNS) : std::nullopt, c.expectedNS);
    EXPECT_EQ(capture.Reports(), c.reports);
    // Refused rows end here, since neither the parameters nor, for a later row, the clock start
    // need hold a value beyond this point.
    if (!params)
        return;
    const _Timeout timeout = _Timeout::_FromParams(*params);
    // The timeout keeps the span as the caller gave it, next to the converted ticks: for 1.5 s
    // timeSpan() is still 1.5 while spanNS is 1'500'000'000.
    EXPECT_EQ(timeout.timeSpan(), c.span);
    EXPECT_EQ(timeout.resolution(), c.res.value_or(R::eTicksPerMSec));
    EXPECT_EQ(timeout.consumedCycleTimes(), 0);
    EXPECT_EQ(timeout.clockTicksNS(), *c.clock);
}
INSTANTIATE_TEST_SUITE_P(Table, TimeoutConstruction, testing::ValuesIn(kBuildCases),
                         [](const testing::TestParamInfo<BuildCase>& p) { return std::string(p.param.name); });

TEST_F(Timeout, ClockStartIsTheTickClockWhenNoneIsGiven) {
    ManualClock clock(42);
    EXPECT_EQ(_Timeout::CreateTimeoutMS(5)->clockTicksNS(), 42);
    // A start of 0 is a real start and must not be taken for a missing one, which would give 42.
    EXPECT_EQ(_Timeout::CreateTimeoutMS(5, 0)->clockTicksNS(), 0);
}

TEST_F(Timeout, ConversionsAtTheCapDoNotOverflow) {
    // With a start of 1'000 the expiry point, 1'000 + kCapNS, still fits in 64 bits. The readings
    // below are one tick before that point, exactly on it, and the largest there is.
    const _Timeout top = *_Timeout::CreateTimeoutNS(kCapNS, 1'000);
    EXPECT_EQ(top.toNSec(), kCapNS);
    EXPECT_EQ(top.toUSec(), kCapNS / 1000);
    EXPECT_EQ(top.toMSec(), kCapNS / 1'000'000);
    EXPECT_DOUBLE_EQ(top.toSec(), 9223372036.0);
    EXPECT_EQ(top.toString(), "9223372036000000000 ns");
    EXPECT_FALSE(top.IsExpired(1'000 + kCapNS - 1));
    EXPECT_TRUE(top.IsExpired(1'000 + kCapNS));
    EXPECT_TRUE(top.IsExpired(kMax64));
}

// ---- Expiry

struct ExpiryCase { const char* name; std::int64_t spanNS; std::int64_t start; std::int64_t reading; bool expired; };
// A timeout expires once reading minus start reaches the span: 6'000 - 5'000 equals 1'000 and
// counts as expired. A reading of 4'999 gives -1 elapsed and does not. A span of 0 in a row stands
// for an infinite timeout, which no reading expires.
const ExpiryCase kExpiryCases[] = {
    {"AtTheStartNothingHasPassed", 1'000, 5'000, 5'000, false},
    {"BeforeTheStartNothingHasPassed", 1'000, 5'000, 4'999, false},
    {"HalfWay", 1'000, 5'000, 5'500, false},
    {"ElapsedEqualsSpan", 1'000, 5'000, 6'000, true},
    {"Beyond", 1'000, 5'000, 9'000, true},
    {"FarReadingDoesNotOverflow", 1'000, 0, kMax64, true},
    {"InfiniteAtItsStart", 0, 5'000, 5'000, false},
    {"InfiniteAfterAnyTime", 0, 5'000, kMax64, false},
    {"InfiniteBeforeItsStart", 0, 5'000, 1, false},
};
class TimeoutExpiry : public testing::TestWithParam<ExpiryCase> {};
TEST_P(TimeoutExpiry, ByTheReading) {
    const ExpiryCase& c = GetParam();
    // CreateTimeoutNS refuses a span of 0, so the infinite rows need their own factory.
    _Timeout timeout = c.spanNS == 0 ? _Timeout::CreateInfiniteTimeout() : *_Timeout::CreateTimeoutNS(c.spanNS, c.start);
    // CreateInfiniteTimeout takes no start and reads the tick clock instead, so the row's start is
    // set afterwards.
    if (c.spanNS == 0)
        (void)timeout.UpdateClock(c.start);
    EXPECT_EQ(timeout.IsExpired(c.reading), c.expired);
    EXPECT_EQ(timeout.IsNotExpired(c.reading), !c.expired);
}
INSTANTIATE_TEST_SUITE_P(Table, TimeoutExpiry, testing::ValuesIn(kExpiryCases),
                         [](const testing::TestParamInfo<ExpiryCase>& p) { return std::string(p.param.name); });

TEST_F(Timeout, AnUnusableReadingMeansTheTickClock) {
    ManualClock clock(5'500);
    const _Timeout timeout = *_Timeout::CreateTimeoutNS(1'000, 5'000);
    // At tick 5'500 only 500 of 1'000 ns have passed. If -5 were used as a reading it would lie
    // before the start and the timeout would still be running at tick 6'000; the second pair of
    // checks shows that the clock is read instead.
    EXPECT_FALSE(timeout.IsExpired(-5));
    EXPECT_FALSE(timeout.IsExpired());
    ManualClock::SetTicks(6'000);
    EXPECT_TRUE(timeout.IsExpired(-5));
    EXPECT_TRUE(timeout.IsExpired());
}

TEST_F(Timeout, SettingTheSystemTimeBackNeitherExpiresATimeoutNorHoldsItOff) {
    ManualClock clock;
    const _Timeout timeout = *_Timeout::CreateTimeoutMS(100);
    const _Timeout infinite = _Timeout::CreateInfiniteTimeout();
    // Only the two advances of 50 ms may count towards the span of 100 ms. The wall clock is moved
    // before each of them, so a timeout measured by system time would give a different answer.
    ManualClock::SetWallBack(std::chrono::hours(24 * 365));
    ManualClock::Advance(50ms);
    EXPECT_FALSE(timeout.IsExpired());
    ManualClock::SetWallBack(std::chrono::hours(1));
    ManualClock::Advance(50ms);
    EXPECT_TRUE(timeout.IsExpired());
    EXPECT_FALSE(infinite.IsExpired());
}

// ---- Cycles

struct CycleCase { const char* name; std::int64_t cycles; int increments; std::int64_t consumed; std::int64_t remaining; bool cyclic; bool infiniteCyclic; };
// Increments stop at the cycle count: three increments of a one-shot timeout leave 1 consumed.
// With 0 cycles nothing stops them, and remaining stays 0 throughout, so a remaining count of 0
// means used up only when isInfiniteCyclic() is false.
const CycleCase kCycleCases[] = {
    {"OneShot", 1, 3, 1, 0, false, false},
    {"ThreeCycles", 3, 4, 3, 0, true, false},
    {"WithoutEnd", 0, 5, 5, 0, true, true},
};
class TimeoutCycles : public testing::TestWithParam<CycleCase> {};
TEST_P(TimeoutCycles, CountedUpToTheCount) {
    const CycleCase& c = GetParam();
    // The last argument marks the timeout as cyclic and has to agree with the count. A count of 0
    // without it is refused with UE_00033, as the factory table shows.
    _Timeout timeout = *_Timeout::_CreateTimeout(std::int64_t{10}, c.cycles, std::nullopt, 0, c.cycles != 1);
    EXPECT_EQ(timeout.remainingCycleTimes(), c.cycles == 0 ? 0 : c.cycles);
    for (int i = 0; i < c.increments; ++i)
        timeout.IncrementConsumedCycleTimes();
    EXPECT_EQ(timeout.consumedCycleTimes(), c.consumed);
    EXPECT_EQ(timeout.remainingCycleTimes(), c.remaining);
    EXPECT_EQ(timeout.isCyclic(), c.cyclic);
    EXPECT_EQ(timeout.isInfiniteCyclic(), c.infiniteCyclic);
}
INSTANTIATE_TEST_SUITE_P(Table, TimeoutCycles, testing::ValuesIn(kCycleCases),
                         [](const testing::TestParamInfo<CycleCase>& p) { return std::string(p.param.name); });

TEST_F(Timeout, ResetOfTheConsumedCountIsClamped) {
    // The new count is held between 0 and the cycle count, so 7 becomes 3 and -4 becomes 0.
    _Timeout three = *_Timeout::CreateCyclicTimeoutMS(10, 3, 0);
    three.ResetConsumedCycleTimes(7);
    EXPECT_EQ(three.consumedCycleTimes(), 3);
    three.ResetConsumedCycleTimes(-4);
    EXPECT_EQ(three.consumedCycleTimes(), 0);
    // An endless timeout has no cycle count to clamp to, so even kMax64 is accepted. The increment
    // that follows must then hold, because a signed overflow would be undefined behaviour.
    _Timeout endless = *_Timeout::CreateCyclicTimeoutMS(10, 0, 0);
    endless.ResetConsumedCycleTimes(kMax64);
    endless.IncrementConsumedCycleTimes();  // held at the limit, never wrapped
    EXPECT_EQ(endless.consumedCycleTimes(), kMax64);
    endless.ResetConsumedCycleTimes();
    EXPECT_EQ(endless.consumedCycleTimes(), 0);
}

// ---- Clock updates

TEST_F(Timeout, UpdateClockShrinksANanosecondSpanAndKeepsAUsedUpOneFinite) {
    _Timeout timeout = *_Timeout::CreateTimeoutNS(1'000, 5'000);
    // With true the time passed since the old start is taken off the span: 5'400 - 5'000 = 400,
    // and 1'000 - 400 leaves 600. Both the ticks and timeSpan() follow.
    EXPECT_EQ(timeout.UpdateClock(5'400, true), 5'400);
    EXPECT_EQ(timeout.toNSec(), 600);
    EXPECT_EQ(timeout.timeSpan(), _TimeSpan(std::int64_t{600}));
    EXPECT_EQ(timeout.UpdateClock(5'000, true), 5'000);  // an earlier reading lengthens it
    EXPECT_EQ(timeout.toNSec(), 1'000);
    EXPECT_EQ(timeout.UpdateClock(7'000, true), 7'000);  // used up: still finite, and expired
    // 1'000 - 2'000 would be negative. The span is held at 1 and not at 0, because 0 is the span
    // of an infinite timeout and a used-up timeout would then wait for ever.
    EXPECT_EQ(timeout.toNSec(), 1);
    EXPECT_FALSE(timeout.isInfiniteTimeout());
    EXPECT_TRUE(timeout.IsExpired(7'001));
    EXPECT_EQ(timeout.UpdateClock(8'000), 8'000);  // the clock start alone
    EXPECT_EQ(timeout.toNSec(), 1);
}

TEST_F(Timeout, UpdateClockNeverOverflowsAndKeepsInfiniteInfinite) {
    // Going from kMax64 back to 0 adds kMax64 to a span already at the cap, a sum far beyond 64
    // bits.
    _Timeout top = *_Timeout::CreateTimeoutNS(kCapNS, kMax64);
    EXPECT_EQ(top.UpdateClock(0, true), 0);  // lengthened by 2^63 ns: held at the cap
    EXPECT_EQ(top.toNSec(), kCapNS);
    _Timeout floatSpan = *_Timeout::CreateTimeoutNS(1'000.75, 0);
    (void)floatSpan.UpdateClock(400, true);
    // A floating span keeps its fraction through the update, 1'000.75 - 400 = 600.75, while its
    // ticks are truncated to 600. These values are exact in binary, so they can be compared for
    // equality.
    EXPECT_EQ(floatSpan.timeSpan(), _TimeSpan(600.75));
    EXPECT_EQ(floatSpan.toNSec(), 600);
    _Timeout infinite = _Timeout::CreateInfiniteTimeout();
    (void)infinite.UpdateClock(0, true);
    EXPECT_EQ(infinite.UpdateClock(kMax64, true), kMax64);
    EXPECT_TRUE(infinite.isInfiniteTimeout());
}

TEST_F(Timeout, UpdateClockOfAnotherResolutionMovesNothing) {
    _Timeout timeout = *_Timeout::CreateTimeoutMS(5, 100);
    ReportCapture capture;
    // Shrinking the span works for nanosecond timeouts; here it is refused and reported, and the
    // start stays at 100. The returned 0 alone does not prove a refusal, since an accepted update
    // to a reading of 0 returns 0 as well.
    EXPECT_EQ(timeout.UpdateClock(900, true), 0);
    EXPECT_EQ(timeout.clockTicksNS(), 100);
    EXPECT_EQ(timeout.toNSec(), 5'000'000);
    EXPECT_EQ(timeout.UpdateClock(900), 900);
    EXPECT_EQ(capture.Reports(), Reports{Fatal(_EFwErrorCode::VFE_00040)});
}

// ---- Reconfiguration and clones

TEST_F(Timeout, ReconfigureReplacesSpanCountsAndClockOfAFiniteTimeout) {
    ManualClock clock(777);
    _Timeout timeout = *_Timeout::CreateCyclicTimeoutMS(10, 5, 0);
    timeout.IncrementConsumedCycleTimes();
    timeout.IncrementConsumedCycleTimes();
    // Arguments left out keep the cycle count and the resolution, but the consumed count goes back
    // to 0 and the clock start is read anew from the tick clock, 777 here.
    EXPECT_TRUE(timeout.Reconfigure(std::int64_t{250}));
    EXPECT_EQ(timeout.toMSec(), 250);
    EXPECT_EQ(timeout.cycleTimes(), 5);
    EXPECT_EQ(timeout.consumedCycleTimes(), 0);
    EXPECT_EQ(timeout.clockTicksNS(), 777);
    // The new resolution applies to the same number, so 250 now means seconds. It also stays in
    // force: SetTimeSpan(3) further down gives 3 s, not 3 ms.
    EXPECT_TRUE(timeout.Reconfigure(std::int64_t{250}, std::nullopt, R::eTicksPerSec));
    EXPECT_EQ(timeout.toSec(), 250.0);
    const _Timeout before = timeout;
    ReportCapture capture;
    // A refused span returns false and leaves the old one in place. Reconfiguring an infinite
    // timeout is refused too, with FE_00085 alone, even though a span of 5 is valid.
    EXPECT_FALSE(timeout.Reconfigure(std::int64_t{0}));
    EXPECT_EQ(timeout.toNSec(), before.toNSec());
    _Timeout infinite = _Timeout::CreateInfiniteTimeout();
    EXPECT_FALSE(infinite.Reconfigure(std::int64_t{5}));
    EXPECT_TRUE(infinite.isInfiniteTimeout());
    timeout.SetTimeSpan(std::int64_t{3});
    EXPECT_EQ(timeout.toNSec(), 3'000'000'000);
    EXPECT_EQ(capture.Reports(),
              (Reports{Fatal(_EFwErrorCode::FE_00111), Fatal(_EFwErrorCode::FE_00088), Fatal(_EFwErrorCode::FE_00085)}));
}

TEST_F(Timeout, ClonesStartAfreshAndLeaveTheirSourceAlone) {
    ManualClock clock(50);
    _Timeout source = *_Timeout::CreateTimeoutMS(250, 10);
    source.IncrementConsumedCycleTimes();
    // Span, resolution and cycle count carry over to a clone; the consumed count and the clock
    // start do not.
    const _Timeout clone = *source.Clone(99);
    EXPECT_EQ(clone.toMSec(), 250);
    EXPECT_EQ(clone.resolution(), R::eTicksPerMSec);
    EXPECT_EQ(clone.consumedCycleTimes(), 0);
    EXPECT_EQ(clone.clockTicksNS(), 99);
    EXPECT_EQ(source.clockTicksNS(), 10);
    EXPECT_EQ(source.consumedCycleTimes(), 1);
    const _Timeout cyclic = *_Timeout::CreateCyclicTimeoutUS(7, 3, 0)->Clone();
    EXPECT_EQ(cyclic.cycleTimes(), 3);
    // Without an argument the clone starts at the tick clock, 50, and not at the 0 of its source.
    EXPECT_EQ(cyclic.clockTicksNS(), 50);
    const _Timeout endless = *_Timeout::CreateCyclicTimeoutMS(1, 0)->Clone();
    EXPECT_EQ(endless.cycleTimes(), 0);
    // The zero span of an infinite timeout must survive cloning, although the ordinary factories
    // refuse a span of 0.
    const _Timeout fromInfinite = *_Timeout::CreateInfiniteTimeout().Clone(5);
    EXPECT_TRUE(fromInfinite.isInfiniteTimeout());
    EXPECT_EQ(fromInfinite.cycleTimes(), 1);
    EXPECT_EQ(fromInfinite.resolution(), R::eTicksPerNSec);
}

// ---- Texts

TEST_F(Timeout, SpanTextsInEachResolution) {
    const _Timeout timeout = *_Timeout::CreateTimeoutUS(1'500, 0);
    // The integer conversions drop the remainder, so 1'500 us is 1 ms, while toSec() keeps the
    // fraction. The millisecond text shows the truncated value as well.
    EXPECT_EQ(timeout.toMSec(), 1);
    EXPECT_EQ(timeout.toUSec(), 1'500);
    EXPECT_EQ(timeout.toNSec(), 1'500'000);
    EXPECT_DOUBLE_EQ(timeout.toSec(), 0.0015);
    EXPECT_EQ(timeout._SpanText(R::eTicksPerMSec), "1 ms");
    EXPECT_EQ(timeout._SpanText(R::eTicksPerUSec), "1500 us");
    EXPECT_EQ(timeout._SpanText(R::eTicksPerNSec), "1500000 ns");
    EXPECT_EQ(timeout._SpanText(R::eTicksPerSec), "0.0015 s");
    EXPECT_EQ(_Timeout::CreateInfiniteTimeout().toString(), "0 ns");
}

TEST_F(Timeout, TextFormsShortAndVerbose) {
    const _Timeout oneShot = *_Timeout::CreateTimeoutMS(250, 0);
    EXPECT_EQ(oneShot._ToString(), "_Timeout: (resolution, timeSpan)=(_ETimeoutResolution.eTicksPerMSec, 250 ms)");
    EXPECT_EQ(oneShot._ToString(std::nullopt, true),
              "_Timeout: (resolution, timeSpan, cycleTimes, remainingCycleTimes)=(_ETimeoutResolution.eTicksPerMSec, "
              "250 ms, 1, 1)");
    // A resolution passed in changes both the name and the unit shown: 250 ms is printed as 0.25
    // s.
    EXPECT_EQ(oneShot._ToString(R::eTicksPerSec), "_Timeout: (resolution, timeSpan)=(_ETimeoutResolution.eTicksPerSec, 0.25 s)");
    const _Timeout endless = *_Timeout::CreateCyclicTimeoutMS(250, 0, 0);
    // The verbose form leaves out remainingCycleTimes for an endless timeout, where that count is
    // 0 at every moment.
    EXPECT_EQ(endless._ToString(std::nullopt, true),
              "_Timeout: (resolution, timeSpan, cycleTimes)=(_ETimeoutResolution.eTicksPerMSec, 250 ms, 0)");
}

// ---- Factories

struct FactoryCase { const char* name; std::optional<_Timeout> (*make)(); std::optional<std::int64_t> ns; std::int64_t cycles; Reports reports; };
// Each row holds a function and not a finished timeout, because the table is built before the
// module is imported and before a capture exists. Refused rows carry 0 cycles as a filler that the
// test does not read.
const FactoryCase kFactoryCases[] = {
    {"Milliseconds", [] { return _Timeout::CreateTimeoutMS(100, 0); }, 100'000'000, 1, {}},
    {"Microseconds", [] { return _Timeout::CreateTimeoutUS(100, 0); }, 100'000, 1, {}},
    {"Nanoseconds", [] { return _Timeout::CreateTimeoutNS(100, 0); }, 100, 1, {}},
    {"Seconds", [] { return _Timeout::CreateTimeoutSec(2, 0); }, 2'000'000'000, 1, {}},
    {"ResolutionGiven", [] { return _Timeout::CreateTimeout(std::int64_t{3}, R::eTicksPerUSec, 0); }, 3'000, 1, {}},
    {"CyclicWithoutEnd", [] { return _Timeout::CreateCyclicTimeoutMS(100, 0, 0); }, 100'000'000, 0, {}},
    {"CyclicTwice", [] { return _Timeout::CreateCyclicTimeoutSec(1, 2, 0); }, 1'000'000'000, 2, {}},
    {"CyclicOnceRefused", [] { return _Timeout::CreateCyclicTimeoutMS(100, 1); }, std::nullopt, 0,
     {Error(_EFwErrorCode::UE_00032)}},
    {"OneShotWithCyclesRefused", [] { return _Timeout::_CreateTimeout(std::int64_t{5}, 0, std::nullopt, std::nullopt); },
     std::nullopt, 0, {Error(_EFwErrorCode::UE_00033)}},
    {"RefusedSpanGivesNothing", [] { return _Timeout::CreateTimeoutMS(0); }, std::nullopt, 0,
     {Fatal(_EFwErrorCode::FE_00111), Fatal(_EFwErrorCode::FE_00088)}},
};
class TimeoutFactories : public testing::TestWithParam<FactoryCase> {};
TEST_P(TimeoutFactories, BuildOrReport) {
    const FactoryCase& c = GetParam();
    (void)nb::module_::import_("velmorrte._zoln._rfw.fwssys.fwcore.base.gdeadline");
    ReportCapture capture;
    const std::optional<_Timeout> timeout = c.make();
    EXPECT_EQ(timeout ? std::optional<std::int64_t>(timeout->toNSec()) : std::nullopt, c.ns);
    if (timeout) {
        EXPECT_EQ(timeout->cycleTimes(), c.cycles);
    }
    EXPECT_EQ(capture.Reports(), c.reports);
}
INSTANTIATE_TEST_SUITE_P(Table, TimeoutFactories, testing::ValuesIn(kFactoryCases),
                         [](const testing::TestParamInfo<FactoryCase>& p) { return std::string(p.param.name); });

struct SpanArgCase { const char* name; _TimeSpan span; std::optional<std::int64_t> ns; std::optional<R> res; Reports reports; };
// An integer counts milliseconds and a float counts seconds, so 1'500 and 1.5 give the same ticks
// but different resolutions. Zero, -0.0 included, asks for an infinite timeout here, where
// CreateTimeoutMS(0) is refused. A negative span gives a single UE_00031 instead of the two fatal
// reports of the constructor.
const SpanArgCase kSpanArgCases[] = {
    {"IntegerIsMilliseconds", std::int64_t{1'500}, 1'500'000'000, R::eTicksPerMSec, {}},
    {"FloatIsSeconds", 1.5, 1'500'000'000, R::eTicksPerSec, {}},
    {"HalfASecond", 0.5, 500'000'000, R::eTicksPerSec, {}},
    {"ZeroIsInfinite", std::int64_t{0}, 0, R::eTicksPerNSec, {}},
    {"FloatZeroIsInfinite", 0.0, 0, R::eTicksPerNSec, {}},
    {"MinusZeroIsInfinite", -0.0, 0, R::eTicksPerNSec, {}},
    {"NegativeRefused", std::int64_t{-1}, std::nullopt, std::nullopt, {Error(_EFwErrorCode::UE_00031)}},
    {"NegativeFloatRefused", -0.001, std::nullopt, std::nullopt, {Error(_EFwErrorCode::UE_00031)}},
};
class TimespanToTimeout : public testing::TestWithParam<SpanArgCase> {};
TEST_P(TimespanToTimeout, IntegerMillisecondsFloatSeconds) {
    const SpanArgCase& c = GetParam();
    (void)nb::module_::import_("velmorrte._zoln._rfw.fwssys.fwcore.base.gdeadline");
    ReportCapture capture;
    const std::optional<_Timeout> timeout = _Timeout::TimespanToTimeout(c.span);
    EXPECT_EQ(timeout ? std::optional<std::int64_t>(timeout->toNSec()) : std::nullopt, c.ns);
    EXPECT_EQ(timeout ? std::optional<R>(timeout->resolution()) : std::nullopt, c.res);
    EXPECT_EQ(capture.Reports(), c.reports);
}
INSTANTIATE_TEST_SUITE_P(Table, TimespanToTimeout, testing::ValuesIn(kSpanArgCases),
                         [](const testing::TestParamInfo<SpanArgCase>& p) { return std::string(p.param.name); });

TEST_F(Timeout, ATimeoutConvertsToItsWholeMilliseconds) {
    // A timeout passed as the argument is read through its whole milliseconds: 2.5 s becomes the
    // integer 2'500, and 1'999 us becomes 1 ms. The result is a one-shot timeout even when the
    // source had 3 cycles.
    const _Timeout copy = *_Timeout::TimespanToTimeout(*_Timeout::CreateTimeoutSec(2.5, 0));
    EXPECT_EQ(copy.timeSpan(), _TimeSpan(std::int64_t{2'500}));
    EXPECT_EQ(copy.resolution(), R::eTicksPerMSec);
    EXPECT_EQ(_Timeout::TimespanToTimeout(*_Timeout::CreateTimeoutUS(1'999))->toNSec(), 1'000'000);
    EXPECT_TRUE(_Timeout::TimespanToTimeout(_Timeout::CreateInfiniteTimeout())->isInfiniteTimeout());
    EXPECT_EQ(_Timeout::TimespanToTimeout(*_Timeout::CreateCyclicTimeoutMS(5, 3))->cycleTimes(), 1);
    ReportCapture capture;
    // 999 us truncates to 0 ms. That is refused and not read as infinite, unlike a plain 0, so a
    // very short wait cannot turn into an endless one.
    EXPECT_FALSE(_Timeout::TimespanToTimeout(*_Timeout::CreateTimeoutUS(999)));  // below 1 ms
    EXPECT_EQ(capture.Reports(), (Reports{Fatal(_EFwErrorCode::FE_00111), Fatal(_EFwErrorCode::FE_00088)}));
}

TEST_F(Timeout, InfiniteTimeoutsAreDistinctValuesOfSpanZero) {
    ManualClock clock(123);
    // An infinite timeout still records a clock start, taken from the tick clock. What makes it
    // infinite is its span of 0, in the base resolution of nanoseconds.
    const _Timeout infinite = _Timeout::CreateInfiniteTimeout();
    EXPECT_EQ(infinite.toNSec(), 0);
    EXPECT_EQ(infinite.timeSpan(), _TimeSpan(std::int64_t{0}));
    EXPECT_EQ(infinite.resolution(), _Timeout::GetBaseResolution());
    EXPECT_EQ(infinite.cycleTimes(), 1);
    EXPECT_EQ(infinite.clockTicksNS(), 123);
    EXPECT_TRUE(infinite.isInfiniteTimeout());
    EXPECT_FALSE(infinite.isFiniteTimeout());
    EXPECT_EQ(infinite.toSec(), 0.0);
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
