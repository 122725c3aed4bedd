// What a phase step reports under a task's state mutex runs once the thread's outermost
// hold ends, in the order reported; so a report may take a lock that comes before the
// state mutex without inverting the order. A report that raises reaches the caller.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskstatescope.hpp"

#include "run_together.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_TaskStateScope;

constexpr int kRounds = 2000;

TEST(TaskStateScope, ReportsWithoutAHoldRunAtOnce) {
    std::vector<std::string> lines;
    _TaskStateScope::Report([&] { lines.emplace_back("now"); });
    EXPECT_EQ(lines, std::vector<std::string>{"now"});
    EXPECT_FALSE(_TaskStateScope::IsHeld());
}

TEST(TaskStateScope, ReportsUnderNestedHoldsWaitForTheOutermostInOrder) {
    std::vector<std::string> lines;
    const int answer = _TaskStateScope::Hold([&] {
        _TaskStateScope::Report([&] { lines.emplace_back("first"); });
        _TaskStateScope::Hold([&] { _TaskStateScope::Report([&] { lines.emplace_back("second"); }); });
        EXPECT_TRUE(lines.empty());
        _TaskStateScope::Report([&] {
            lines.emplace_back("third");
            // A report that steps a phase itself: its own report follows at that step's end.
            _TaskStateScope::Hold([&] { _TaskStateScope::Report([&] { lines.emplace_back("fourth"); }); });
        });
        return 7;
    });
    EXPECT_EQ(answer, 7);
    EXPECT_EQ(lines, (std::vector<std::string>{"first", "second", "third", "fourth"}));
    EXPECT_FALSE(_TaskStateScope::IsHeld());
}

struct ReportFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reports that raise at the end of a hold, and what the hold's caller sees: the first
// report's exception, or the step's own; every report ran, and nothing stays held or
// pending for the thread's next hold.
struct RaisingCase {
    const char* name;
    bool bStepRaises;
    const char* expected;  // the text of the exception the caller catches
};
constexpr RaisingCase kRaisingCases[] = {{"ReportRaises", false, "first report"}, {"StepRaises", true, "step"}};
class TaskStateScopeRaising : public testing::TestWithParam<RaisingCase> {};

TEST_P(TaskStateScopeRaising, TheCallerCatchesItAfterEveryReportRan) {
    const RaisingCase& c = GetParam();
    std::vector<std::string> lines;
    std::optional<std::string> caught;
    try {
        _TaskStateScope::Hold([&] {
            _TaskStateScope::Hold([&] {
                _TaskStateScope::Report([&] {
                    lines.emplace_back("first");
                    throw ReportFailure("first report");
                });
            });
            _TaskStateScope::Report([&] {
                lines.emplace_back("second");
                throw ReportFailure("second report");
            });
            if (c.bStepRaises)
                throw ReportFailure("step");
        });
    } catch (const ReportFailure& e) {
        caught = e.what();
    }
    EXPECT_EQ(caught, std::optional<std::string>(c.expected));
    EXPECT_EQ(lines, (std::vector<std::string>{"first", "second"}));
    EXPECT_FALSE(_TaskStateScope::IsHeld());
    _TaskStateScope::Hold([] {});  // nothing left pending from the failed hold
    _TaskStateScope::Report([&] { lines.emplace_back("after"); });
    EXPECT_EQ(lines, (std::vector<std::string>{"first", "second", "after"}));
}
INSTANTIATE_TEST_SUITE_P(Table, TaskStateScopeRaising, testing::ValuesIn(kRaisingCases),
                         [](const testing::TestParamInfo<RaisingCase>& p_) { return std::string(p_.param.name); });

// The table mutex comes before the state mutex. One thread steps phases and reports a
// line that looks the task up under the table mutex; the other reads a phase under the
// table mutex. Reported at once under the state mutex, they deadlock (and TSan reports
// the inversion).
TEST(TaskStateScope, ReportTakingAnEarlierLockRunsAfterTheStateMutex) {
    std::mutex table;  // first
    std::mutex state;  // second
    int lookups = 0;
    velmor::test::RunTogether(2, [&](int t_) {
        for (int i = 0; i < kRounds; ++i) {
            if (t_ == 0) {
                _TaskStateScope::Hold([&] {
                    std::lock_guard stateLocked(state);
                    _TaskStateScope::Report([&] {
                        std::lock_guard tableLocked(table);
                        ++lookups;
                    });
                });
            } else {
                std::lock_guard tableLocked(table);
                std::lock_guard stateLocked(state);
            }
        }
    });
    EXPECT_EQ(lookups, kRounds);
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
