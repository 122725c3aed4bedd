// The execution card as C++ callers use it: the revision of the processing timespan per
// monitor cycle, the injection of the monitor's run pause, and cards built and copied
// from C++. Rows named Mended differ from the plain reading of the card's rules, which
// gave a cycle just longer than the pause no processing time at all, and cleared the run
// pause on a second injection.
#include <nanobind/nanobind.h>

#include "report_capture.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskxsheet_py.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace nb = nanobind;

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_EDepInjCmd;
using velmor::_EFwErrorCode;
using velmor::_TaskXSheet;
using velmor::_TaskXSheetArgs;
using velmor::test::ReportCapture;
using Reports = std::vector<std::string>;

// The run pause is state of the class, not of a card, so tests on this fixture start and end with
// nothing injected. Without the reset a pause left by one test would change the revision of cards
// built in the next.
class TaskXSheet : public testing::Test {
protected:
    static void SetUpTestSuite() { (void)nb::module_::import_(velmor::kTaskXSheetModule); }
    void SetUp() override { (void)_TaskXSheet::_ClsDepInjection(_EDepInjCmd::eDeInject, nb::none()); }
    void TearDown() override { (void)_TaskXSheet::_ClsDepInjection(_EDepInjCmd::eDeInject, nb::none()); }
};

// ---- Revision: (max processing time, run pause, revised timespan).

struct RevisionCase {
    // Becomes the last part of the generated test's name, so googletest needs it unique in its
    // table and made of letters and digits.
    const char* name;
    long long mp;
    long long pause;
    long long revised;
};
// As many whole cycles of mp as fit into the pause are added up, then a tenth of the sum, at least
// 5, goes on top. For 7 against 50, seven cycles make 49 and the result is 54; for 30 against 100,
// three make 90 and the result is 99. A cycle longer than the pause counts once: 53 gives 53 + 5 =
// 58. A span of 0 stays 0, without the 5.
const RevisionCase kRevisionCases[] = {
    {"Zero", 0, 50, 0},
    {"One", 1, 50, 55},
    {"Seven", 7, 50, 54},
    {"EqualToPause", 50, 50, 55},
    {"MendedJustAbovePause", 53, 50, 58},
    {"MendedAtThreshold", 55, 50, 60},
    {"AboveThreshold", 56, 50, 61},
    {"LongCycle", 200, 50, 220},
    {"Pause100Twenty", 20, 100, 110},
    {"Pause100Thirty", 30, 100, 99},
    {"MendedPause100JustAbove", 105, 100, 115},
    {"Pause100AboveThreshold", 106, 100, 116},
};
// Works on plain numbers passed as arguments, so it needs neither the injected pause nor the reset
// of the fixture above.
class TaskXSheetRevision : public testing::TestWithParam<RevisionCase> {};
TEST_P(TaskXSheetRevision, CountsTheWholeCyclesOfOneMonitorCycle) {
    const RevisionCase& c = GetParam();
    EXPECT_EQ(_TaskXSheet::_RevisedProcTimespan(c.mp, c.pause), c.revised);
}
INSTANTIATE_TEST_SUITE_P(Table, TaskXSheetRevision, testing::ValuesIn(kRevisionCases),
                         [](const testing::TestParamInfo<RevisionCase>& p) { return std::string(p.param.name); });

TEST(TaskXSheetDeviation, TenPercentAtLeastFive) {
    // The allowance is cut to a whole number and has a floor of 5: 49 would get 4 and gets 5,
    // while 60 gets 6. Spans of zero or less give 0 rather than 5.
    const std::pair<long long, long long> rows[] = {{-5, 0}, {0, 0}, {1, 6}, {49, 54}, {50, 55}, {60, 66}, {200, 220}};
    for (const auto& [span, deviated] : rows)
        EXPECT_EQ(_TaskXSheet::_GetDeviatedTimespan(span), deviated) << span;
}

// ---- Injection: steps from nothing injected, (command, value or none, result, pause after).

struct InjectionStep {
    _EDepInjCmd cmd;
    // An empty value is handed over as Python's None.
    std::optional<long long> value;
    bool result;
    // Empty means that no pause is injected after the step.
    std::optional<long long> pause;
};
struct InjectionCase {
    const char* name;
    std::vector<InjectionStep> steps;
};
// A usable value replaces the one before, under whichever command it comes. An unusable one (0,
// negative or None) is refused and leaves the state as it was: after 50, a re-injection of 0
// returns false and 50 still stands.
const InjectionCase kInjectionCases[] = {
    {"Inject", {{_EDepInjCmd::eInject, 50, true, 50}}},
    {"MendedSecondInjectionReplaces", {{_EDepInjCmd::eInject, 50, true, 50}, {_EDepInjCmd::eInject, 80, true, 80}}},
    {"MendedUnusableKeeps", {{_EDepInjCmd::eInject, 50, true, 50}, {_EDepInjCmd::eReInject, 0, false, 50}}},
    {"DeInjectClears", {{_EDepInjCmd::eInject, 50, true, 50}, {_EDepInjCmd::eDeInject, std::nullopt, true, std::nullopt}}},
    {"NoValue", {{_EDepInjCmd::eInject, std::nullopt, false, std::nullopt}}},
    {"Negative", {{_EDepInjCmd::eFinalize, -3, false, std::nullopt}}},
    {"Finalize", {{_EDepInjCmd::eFinalize, 70, true, 70}}},
};
// The base already is a testing::Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class TaskXSheetInjection : public TaskXSheet, public testing::WithParamInterface<InjectionCase> {};
TEST_P(TaskXSheetInjection, StepsInOrder) {
    for (const InjectionStep& step : GetParam().steps) {
        const nb::object value = step.value ? nb::object(nb::int_(*step.value)) : nb::none();
        EXPECT_EQ(_TaskXSheet::_ClsDepInjection(step.cmd, value), step.result);
        EXPECT_EQ(_TaskXSheet::_GetLcMonitorCyclicRunPauseTimespanMS(), step.pause);
        // This getter falls back to 50 when nothing is injected, while the one before it answers
        // with an empty optional.
        EXPECT_EQ(_TaskXSheet::_GetLcMonCyclicRunPauseTimespanMS(), step.pause.value_or(50));
    }
}
INSTANTIATE_TEST_SUITE_P(Table, TaskXSheetInjection, testing::ValuesIn(kInjectionCases),
                         [](const testing::TestParamInfo<InjectionCase>& p) { return std::string(p.param.name); });

// ---- Cards from C++.

TEST_F(TaskXSheet, ServiceCardFromCpp) {
    const auto card = _TaskXSheet::Create({.runPhaseFreqMS = nb::int_(20), .cceaseFreqMS = nb::int_(20)});
    ASSERT_TRUE(card->isValid());
    EXPECT_EQ(card->uniqueName(), "_TaskXSheet");
    EXPECT_EQ(card->runPhaseFreqMS(), 20);
    EXPECT_EQ(card->runPhaseMaxProcTimeMS(), 20);
    // Nothing is injected, so the revision uses the fallback pause of 50. By the table's rule 20
    // fits twice, 40 + 5 = 45, and the expected total lies 20 above that.
    EXPECT_EQ(card->_revisedPerLcMonCycleTotalProcTimespanMS(), 65);
    // Pending, since the figures rest on the fallback and not on an injected pause.
    EXPECT_EQ(card->_isRevisionPending(), true);
    card->CleanUp();
    EXPECT_FALSE(card->isValid());
}

TEST_F(TaskXSheet, MonitorCardNeedsTheInjectedPause) {
    ReportCapture capture;
    EXPECT_FALSE(_TaskXSheet::Create({.bLcMonitor = true})->isValid());
    // Compared before the injection below, so the list holds just the one report of the refused
    // card.
    EXPECT_EQ(capture.Reports(), Reports{"FTL " + std::to_string(velmor::toSInt(_EFwErrorCode::VFE_00189))});
    ASSERT_TRUE(_TaskXSheet::_ClsDepInjection(_EDepInjCmd::eInject, nb::int_(50)));
    const auto card = _TaskXSheet::Create({.bLcMonitor = true});
    // No frequency was given; the monitor card shows the injected pause here.
    EXPECT_EQ(card->runPhaseFreqMS(), 50);
    EXPECT_EQ(card->runPhaseMaxProcTimeMS(), 20);
    EXPECT_EQ(card->_isRevisionPending(), false);
}

TEST_F(TaskXSheet, CloneSharesStartArgumentsAndSettlesTheSource) {
    const auto card = _TaskXSheet::Create({.runPhaseFreqMS = nb::int_(30)});
    card->_SetStartArgs(nb::make_tuple(1, 2), nb::dict());
    // Injected after the card was built, so the card is still pending when it is cloned.
    ASSERT_TRUE(_TaskXSheet::_ClsDepInjection(_EDepInjCmd::eInject, nb::int_(100)));
    const auto copy = card->_Clone();
    ASSERT_TRUE(copy);
    // Identity, not equality: both cards refer to the same Python tuple.
    EXPECT_TRUE(copy->args().is(card->args()));
    EXPECT_EQ(card->_isRevisionPending(), false);
    // The table's row of 30 against 100; with the fallback of 50 it would be 30 + 5 = 35.
    EXPECT_EQ(copy->_revisedPerLcMonCycleProcTimespanMS(), 99);
    card->CleanUp();
    EXPECT_FALSE(card->_Clone());
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
