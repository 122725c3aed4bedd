// A thread's record: made on its first use, its own on every thread, and freed when the
// thread ends, a record that another record's destructor makes then included.
#include "velmorrte/support/thread_record.hpp"

#include "run_together.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <barrier>
#include <thread>

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_ThreadRecord;

constexpr int kThreads = 4;
constexpr int kRounds = 2000;

std::atomic<int> recordsAlive{0};

struct Counted {
    Counted() noexcept { recordsAlive.fetch_add(1); }
    ~Counted() { recordsAlive.fetch_sub(1); }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    int owner = -1;
};

thread_local constinit _ThreadRecord<Counted> plainRecord;
thread_local constinit _ThreadRecord<Counted> lateRecord;  // made only by earlyRecord's destructor

struct MakesLateAtExit {
    ~MakesLateAtExit() { lateRecord->owner = 1; }
};
thread_local constinit _ThreadRecord<MakesLateAtExit> earlyRecord;

TEST(ThreadRecord, MadeOnFirstUseAndOwnPerThread) {
    std::array<const Counted*, kThreads> seen{};
    std::barrier allMade(kThreads);  // no thread ends, freeing its record for another, before all made theirs
    velmor::test::RunTogether(kThreads, [&seen, &allMade](int i_) {
        EXPECT_EQ(plainRecord.IfMade(), nullptr);
        plainRecord->owner = i_;
        seen[static_cast<std::size_t>(i_)] = plainRecord.IfMade();
        bool bOwn = true;
        for (int round = 0; round < kRounds; ++round)
            bOwn = bOwn && plainRecord->owner == i_ && &plainRecord.Get() == seen[static_cast<std::size_t>(i_)];
        EXPECT_TRUE(bOwn) << "thread " << i_ << " read another thread's record";
        allMade.arrive_and_wait();
    });
    for (std::size_t i = 0; i < seen.size(); ++i)
        for (std::size_t j = i + 1; j < seen.size(); ++j)
            EXPECT_NE(seen[i], seen[j]);
}

TEST(ThreadRecord, FreedWhenItsThreadEnds) {
    const int before = recordsAlive.load();
    std::thread([before] {
        plainRecord->owner = 0;
        (void)earlyRecord.Get();
        EXPECT_EQ(recordsAlive.load(), before + 1);
    }).join();
    EXPECT_EQ(recordsAlive.load(), before);  // the late record, made while the thread ended, too
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
