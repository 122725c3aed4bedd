// The log manager's data under many logging threads: the API lock serialises its
// holders and counts each one's levels, counts made without it are never lost, and a
// clean-up while threads count and measure frees nothing under them.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logdirectordata.hpp"

#include "run_together.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_ApiLock;
using velmor::_LogConfig;
using velmor::_LogDirectorData;

constexpr int kThreads = 8;
constexpr int kRounds = 2000;

std::shared_ptr<_LogDirectorData> NewData() {
    const _LogConfig::_Values cfg = _LogConfig::_Current();
    return std::make_shared<_LogDirectorData>(
        velmor::_LogStartupLevels{.fwLogLevel = cfg.eLL, .userLogLevel = cfg.eULL, .bReleaseMode = cfg.bRM});
}

TEST(ApiLock, SerialisesItsHoldersAndCountsTheirLevels) {
    _ApiLock lock;
    int inside = 0;  // guarded by the lock under test
    std::atomic<int> overlaps{0};
    velmor::test::RunTogether(kThreads, [&](int) {
        for (int r = 0; r < kRounds / 10; ++r) {
            lock.Lock();
            lock.Lock();  // re-entrant
            if (++inside != 1)
                ++overlaps;
            EXPECT_EQ(lock.LevelsOfCaller(), 2);
            --inside;
            EXPECT_TRUE(lock.Unlock());
            EXPECT_TRUE(lock.Unlock());
            EXPECT_FALSE(lock.Unlock());  // a thread without a level gives nothing back
        }
    });
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(lock.Levels(), 0);
}

TEST(ApiLock, FullUnlockGivesBackEveryLevelOfTheCaller) {
    _ApiLock lock;
    lock.Lock();
    lock.Lock();
    lock.Lock();
    EXPECT_EQ(lock.FullUnlock(), 3);
    EXPECT_EQ(lock.Levels(), 0);
    EXPECT_EQ(lock.FullUnlock(), 0);
}

TEST(LogDirectorData, CountsFromManyThreadsAreNotLost) {
    const auto data = NewData();
    ASSERT_TRUE(data->isValid());
    velmor::test::RunTogether(kThreads, [&](int) {
        for (int r = 0; r < kRounds; ++r) {
            data->AddCount(30);
            (void)data->UpdateMaxLogTime(false, r % 2 == 0);
        }
    });
    EXPECT_EQ(data->Count(30), static_cast<long long>(kThreads) * kRounds);
    data->CleanUp();
}

TEST(LogDirectorData, CleanUpWhileThreadsCountAndLock) {
    const auto data = NewData();
    velmor::test::RunTogether(kThreads, [&](int i) {
        if (i == 0) {
            data->CleanUp();
            return;
        }
        for (int r = 0; r < kRounds / 10; ++r) {
            data->AddCount(60);
            data->LockApi();
            data->SetPendingTaskID(i);
            data->UnlockApi();
            (void)data->UpdateMaxLogTime();
        }
    });
    EXPECT_FALSE(data->isValid());
    EXPECT_EQ(data->nestingCount(), std::nullopt);
    EXPECT_EQ(data->Count(60), 0);
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
