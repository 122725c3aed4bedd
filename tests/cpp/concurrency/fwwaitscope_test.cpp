// The standstill the exit watcher reads: the application's threads and every thread that
// runs an application task wait for another thread, or the reading is none; a thread of
// the framework's own does not count; any move between two readings tells them apart.
#include <gtest/gtest.h>

#include "run_together.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/fwwaitscope.hpp"

#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velmor::test {
namespace {
namespace VELMOR_TEST_FILE {

// What a parked thread holds: an application task's run, and a wait of a kind.
struct Hold {
    bool bXTask = false;
    std::optional<_EFwWait> wait;
};

// A thread that enters the scopes of its hold and stays in them until let go; asked to,
// it leaves its wait and enters it again.
class Parked {
public:
    explicit Parked(Hold hold_) : thread_([this, hold_] { Body(hold_); }) { AwaitEntries(1); }
    ~Parked() {
        {
            const std::lock_guard lock(mtx_);
            bLetGo_ = true;
        }
        changed_.notify_all();
    }
    Parked(const Parked&) = delete;
    Parked& operator=(const Parked&) = delete;

    [[nodiscard]] unsigned long ident() const {
        const std::lock_guard lock(mtx_);
        return ident_;
    }
    void WaitAgain() {
        int now = 0;
        {
            const std::lock_guard lock(mtx_);
            bAgain_ = true;
            now = entries_;
        }
        changed_.notify_all();
        AwaitEntries(now + 1);
    }

private:
    void Body(Hold hold_) {
        std::optional<_FwXTaskRunScope> run;
        if (hold_.bXTask)
            run.emplace();
        for (;;) {
            std::optional<_FwWaitScope> waiting;
            if (hold_.wait)
                waiting.emplace(*hold_.wait);
            std::unique_lock lock(mtx_);
            ident_ = static_cast<unsigned long>(pthread_self());
            ++entries_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return bLetGo_ || bAgain_; });
            if (bLetGo_)
                return;
            bAgain_ = false;
        }
    }
    void AwaitEntries(int count_) {
        std::unique_lock lock(mtx_);
        ASSERT_TRUE(changed_.wait_for(lock, kThreadsDeadline, [&] { return entries_ >= count_; }));
    }

    mutable std::mutex mtx_;  // guards the members below
    std::condition_variable changed_;
    unsigned long ident_ = 0;
    int entries_ = 0;
    bool bAgain_ = false;
    bool bLetGo_ = false;
    std::jthread thread_;  // last: joined first, while the members above still live
};

struct StandstillCase {
    const char* name;
    Hold app;     // the application's thread
    Hold other;   // another thread
    bool bStill;
};
constexpr StandstillCase kStandstillCases[] = {
    {"EachWaitsForAnother", {false, _EFwWait::eForOthers}, {true, _EFwWait::eForOthers}, true},
    {"ATaskPausesBetweenCycles", {false, _EFwWait::eForOthers}, {true, _EFwWait::eByItself}, false},
    {"ATaskRuns", {false, _EFwWait::eForOthers}, {true, std::nullopt}, false},
    {"TheApplicationThreadPauses", {false, _EFwWait::eByItself}, {true, _EFwWait::eForOthers}, false},
    {"TheApplicationThreadRunsATaskThatWaits", {true, _EFwWait::eForOthers}, {false, std::nullopt}, true},
    {"AFrameworkThreadCycles", {false, _EFwWait::eForOthers}, {false, _EFwWait::eByItself}, true},
    {"TheApplicationThreadNeverWaited", {false, std::nullopt}, {true, _EFwWait::eForOthers}, false},
};

class FwWaitScopeStandstill : public testing::TestWithParam<StandstillCase> {};

TEST_P(FwWaitScopeStandstill, IsReadOnlyWhenNothingCanRunOn) {
    const StandstillCase& c = GetParam();
    const Parked app(c.app);
    const Parked other(c.other);
    EXPECT_EQ(_FwWaitScope::Standstill({app.ident()}).has_value(), c.bStill);
}

INSTANTIATE_TEST_SUITE_P(Table, FwWaitScopeStandstill, testing::ValuesIn(kStandstillCases),
                         [](const testing::TestParamInfo<StandstillCase>& p) { return std::string(p.param.name); });

TEST(FwWaitScope, AMoveBetweenTwoReadingsTellsThemApart) {
    const Parked app({false, _EFwWait::eForOthers});
    Parked task({true, _EFwWait::eForOthers});
    const std::optional<_FwWaitScope::_Moves> first = _FwWaitScope::Standstill({app.ident()});
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(_FwWaitScope::Standstill({app.ident()}), first);
    task.WaitAgain();  // woke, and waits again
    const std::optional<_FwWaitScope::_Moves> second = _FwWaitScope::Standstill({app.ident()});
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(second, first);
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
}  // namespace velmor::test
