// What a phase step reports under a task's state mutex runs once the thread's outermost
// hold ends, in the order reported; so a report may take a lock that comes before the
// state mutex without inverting the order.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskstatescope.hpp"

#include "run_together.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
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
    {
        _TaskStateScope outer;
        _TaskStateScope::Report([&] { lines.emplace_back("first"); });
        {
            _TaskStateScope inner;
            _TaskStateScope::Report([&] { lines.emplace_back("second"); });
        }
        EXPECT_TRUE(lines.empty());
        _TaskStateScope::Report([&] {
            lines.emplace_back("third");
            // A report that steps a phase itself: its own report follows at that step's end.
            _TaskStateScope step;
            _TaskStateScope::Report([&] { lines.emplace_back("fourth"); });
        });
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"first", "second", "third", "fourth"}));
    EXPECT_FALSE(_TaskStateScope::IsHeld());
}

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
                _TaskStateScope held;
                std::lock_guard stateLocked(state);
                _TaskStateScope::Report([&] {
                    std::lock_guard tableLocked(table);
                    ++lookups;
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
