// What the interpreter's exit reads of the threads: the standstill, when each of the
// application's threads waits for another thread without a limit (what tasks or the
// framework's own threads do has no say); any move of those threads between two readings
// tells the readings apart; which of them still work; which threads run a task.
#include <gmock/gmock.h>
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
    Hold app;          // an application's thread
    Hold other;        // another thread
    bool bOtherIsApp;  // whether the other thread is the application's too
    bool bStill;
};
constexpr StandstillCase kStandstillCases[] = {
    {"EachApplicationThreadWaitsForAnother", {false, _EFwWait::eForOthers}, {false, _EFwWait::eForOthers}, true, true},
    {"AnApplicationThreadWaitsWithALimit", {false, _EFwWait::eForOthers}, {false, _EFwWait::eByItself}, true, false},
    {"AnApplicationThreadNeverWaited", {false, _EFwWait::eForOthers}, {false, std::nullopt}, true, false},
    {"ATaskPausesBetweenCycles", {false, _EFwWait::eForOthers}, {true, _EFwWait::eByItself}, false, true},
    {"ATaskRuns", {false, _EFwWait::eForOthers}, {true, std::nullopt}, false, true},
    {"AFrameworkThreadCycles", {false, _EFwWait::eForOthers}, {false, _EFwWait::eByItself}, false, true},
    {"TheApplicationThreadRunsATaskThatWaits", {true, _EFwWait::eForOthers}, {false, std::nullopt}, false, true},
    {"TheApplicationThreadPauses", {false, _EFwWait::eByItself}, {true, _EFwWait::eForOthers}, false, false},
};

class FwWaitScopeStandstill : public testing::TestWithParam<StandstillCase> {};

TEST_P(FwWaitScopeStandstill, IsReadOnlyWhenEachApplicationThreadWaitsForAnother) {
    const StandstillCase& c = GetParam();
    const Parked app(c.app);
    const Parked other(c.other);
    std::vector<unsigned long> appThreads{app.ident()};
    if (c.bOtherIsApp)
        appThreads.push_back(other.ident());
    EXPECT_EQ(_FwWaitScope::Standstill(appThreads).has_value(), c.bStill);
}

INSTANTIATE_TEST_SUITE_P(Table, FwWaitScopeStandstill, testing::ValuesIn(kStandstillCases),
                         [](const testing::TestParamInfo<StandstillCase>& p) { return std::string(p.param.name); });

TEST(FwWaitScope, AMoveOfAnApplicationThreadBetweenTwoReadingsTellsThemApart) {
    Parked app({false, _EFwWait::eForOthers});
    Parked task({true, _EFwWait::eForOthers});
    const std::optional<_FwWaitScope::_Moves> first = _FwWaitScope::Standstill({app.ident()});
    ASSERT_TRUE(first.has_value());
    task.WaitAgain();  // a task's move has no say
    EXPECT_EQ(_FwWaitScope::Standstill({app.ident()}), first);
    app.WaitAgain();  // woke, and waits again
    const std::optional<_FwWaitScope::_Moves> second = _FwWaitScope::Standstill({app.ident()});
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(second, first);
}

TEST(FwWaitScope, TheWorkingThreadsAreThoseThatDoNotWaitForAnother) {
    const Parked waiting({false, _EFwWait::eForOthers});
    const Parked pausing({false, _EFwWait::eByItself});
    const Parked running({false, std::nullopt});
    EXPECT_THAT(_FwWaitScope::Working({waiting.ident(), pausing.ident(), running.ident()}),
                testing::UnorderedElementsAre(pausing.ident(), running.ident()));
}

TEST(FwXTaskRunScope, TheRunningThreadsAreThoseInsideATasksRun) {
    const Parked task({true, _EFwWait::eByItself});
    const Parked plain({false, _EFwWait::eByItself});
    const std::vector<unsigned long> running = _FwXTaskRunScope::Running();
    EXPECT_THAT(running, testing::Contains(task.ident()));
    EXPECT_THAT(running, testing::Not(testing::Contains(plain.ident())));
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
}  // namespace velmor::test
