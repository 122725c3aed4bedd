// The queue's store without the interpreter: many producers and consumers lose, repeat
// and reorder nothing; the wait for an element ends at once for each of its causes.
#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcrunflags.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/fwfifo_core.hpp"
#include "velmorrte/support/owed_wakes.hpp"

#include <gtest/gtest.h>

#include "run_together.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_EQResult;
using velmor::_EQWaitEnd;
using Queue = velmor::_FwQueue<long long>;
using namespace std::chrono_literals;

// Far beyond any wait these tests expect to end early: reaching it fails the test.
constexpr auto kLongWait = std::chrono::seconds(20);
// Bound of "at once" under ThreadSanitizer on a loaded machine.
constexpr auto kAtOnce = std::chrono::seconds(5);

constexpr int kProducers = 4;
constexpr int kConsumers = 4;
constexpr long long kPerProducer = 20000;

long long Item(int producer_, long long seq_) { return producer_ * kPerProducer + seq_; }

TEST(FwQueueStress, NothingLostOrRepeatedAndEachProducersOrderKept) {
    Queue q(64, true);
    std::atomic<long long> taken{0};
    std::vector<std::vector<long long>> got(kConsumers);
    velmor::test::RunTogether(kProducers + kConsumers, [&](int i) {
        if (i < kProducers) {
            for (long long seq = 0; seq < kPerProducer; ++seq) {
                long long item = Item(i, seq);
                while (q.Push(std::move(item)) != _EQResult::eDone)
                    std::this_thread::yield();
            }
            return;
        }
        std::vector<long long>& mine = got[i - kProducers];
        while (taken.load() < kProducers * kPerProducer) {
            long long item = -1;
            if (q.Pop(item) == _EQResult::eDone) {
                mine.push_back(item);
                taken.fetch_add(1);
                continue;
            }
            (void)q.WaitForElement(1ms);
        }
    });
    std::vector<int> seen(kProducers * kPerProducer, 0);
    for (const std::vector<long long>& mine : got) {
        std::vector<long long> last(kProducers, -1);
        for (long long item : mine) {
            ++seen[item];
            const auto producer = static_cast<std::size_t>(item / kPerProducer);
            EXPECT_GT(item % kPerProducer, last[producer]) << "consumer saw a producer's items out of order";
            last[producer] = item % kPerProducer;
        }
    }
    for (std::size_t item = 0; item < seen.size(); ++item)
        ASSERT_EQ(seen[item], 1) << "item " << item;
    EXPECT_EQ(q.qsize(), 0U);
}

// Contention alone never refuses: the dispatcher drops a message after a few refusals.
TEST(FwQueueStress, ContentionAloneRefusesNoPushAndNoPop) {
    constexpr int kThreads = 8;
    constexpr long long kEach = 20000;
    Queue q(kThreads * kEach, true);
    std::atomic<long long> refused{0};
    velmor::test::RunTogether(kThreads, [&](int i) {
        for (long long n = 0; n < kEach; ++n)
            if (q.Push(Item(i, n)) != _EQResult::eDone)
                refused.fetch_add(1);
    });
    EXPECT_EQ(refused.load(), 0);
    EXPECT_TRUE(q.isFull());
    velmor::test::RunTogether(kThreads, [&](int) {
        long long out = 0;
        for (long long n = 0; n < kEach; ++n)
            if (q.Pop(out) != _EQResult::eDone)
                refused.fetch_add(1);
    });
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(q.qsize(), 0U);
}

TEST(FwQueue, NeverAboveCapacityAndAnswersFullAndEmpty) {
    Queue q(2, true);
    long long out = 0;
    EXPECT_EQ(q.Pop(out), _EQResult::eEmpty);
    EXPECT_EQ(q.Push(1), _EQResult::eDone);
    EXPECT_EQ(q.Push(2), _EQResult::eDone);
    EXPECT_TRUE(q.isFull());
    EXPECT_EQ(q.Push(3), _EQResult::eFull);
    EXPECT_EQ(q.qsize(), 2U);
}

TEST(FwQueue, LastInFirstOutWhenNotFifo) {
    Queue q(0, false);
    for (long long i = 1; i <= 3; ++i)
        ASSERT_EQ(q.Push(std::move(i)), _EQResult::eDone);
    std::vector<long long> out(3);
    for (long long& item : out)
        ASSERT_EQ(q.Pop(item), _EQResult::eDone);
    EXPECT_EQ(out, (std::vector<long long>{3, 2, 1}));
}

// A pop of the whole store takes what the single pops would, in their order, after what
// the caller already holds; the store is empty afterwards, and a drained store refuses.
struct PopAllCase {
    const char* name;
    bool fifo;
    int stored;
    bool drained;
    _EQResult expected;
    std::vector<long long> expectedOut;  // after the caller's 0
};
const PopAllCase kPopAllCases[] = {
    {"FifoThree", true, 3, false, _EQResult::eDone, {0, 1, 2, 3}},
    {"LifoThree", false, 3, false, _EQResult::eDone, {0, 3, 2, 1}},
    {"Empty", true, 0, false, _EQResult::eEmpty, {0}},
    {"Drained", true, 0, true, _EQResult::eRefused, {0}},
};
class FwQueuePopAll : public testing::TestWithParam<PopAllCase> {};
TEST_P(FwQueuePopAll, TakesEverythingInPopOrder) {
    const PopAllCase& c = GetParam();
    Queue q(0, c.fifo);
    for (long long i = 1; i <= c.stored; ++i)
        ASSERT_EQ(q.Push(std::move(i)), _EQResult::eDone);
    if (c.drained)
        (void)q._Drain();
    std::vector<long long> out{0};
    EXPECT_EQ(q.PopAll(out), c.expected);
    EXPECT_EQ(out, c.expectedOut);
    EXPECT_EQ(q.qsize(), 0U);
}
INSTANTIATE_TEST_SUITE_P(Table, FwQueuePopAll, testing::ValuesIn(kPopAllCases),
                         [](const testing::TestParamInfo<PopAllCase>& p) { return std::string(p.param.name); });

// Entries taken and put back are taken again first, in the order they were taken,
// for both ends of the store; a full store still takes them back.
struct PutBackCase {
    const char* name;
    bool fifo;
    std::size_t capacity;
    int taken;    // of the three stored before
    int pushedBetween;  // pushed after the take, before the put-back
    std::vector<long long> expectedOrder;
};
const PutBackCase kPutBackCases[] = {
    {"FifoTwoOfThree", true, 0, 2, 0, {1, 2, 3}},
    {"FifoWithLaterPush", true, 0, 2, 1, {1, 2, 3, 4}},
    {"FifoFullStore", true, 3, 3, 3, {1, 2, 3, 4, 5, 6}},
    {"LifoTwoOfThree", false, 0, 2, 0, {3, 2, 1}},
    {"LifoWithLaterPush", false, 0, 2, 1, {3, 2, 4, 1}},
    {"NothingTaken", true, 0, 0, 0, {1, 2, 3}},
};
class FwQueuePutBack : public testing::TestWithParam<PutBackCase> {};
TEST_P(FwQueuePutBack, TakenAgainFirstInTheirOrder) {
    const PutBackCase& c = GetParam();
    Queue q(c.capacity, c.fifo);
    for (long long i = 1; i <= 3; ++i)
        ASSERT_EQ(q.Push(std::move(i)), _EQResult::eDone);
    std::deque<long long> taken;
    for (int i = 0; i < c.taken; ++i) {
        long long item = 0;
        ASSERT_EQ(q.Pop(item), _EQResult::eDone);
        taken.push_back(item);
    }
    for (long long i = 4; i < 4 + c.pushedBetween; ++i)
        ASSERT_EQ(q.Push(std::move(i)), _EQResult::eDone);
    ASSERT_EQ(q.PutBack(taken), _EQResult::eDone);
    EXPECT_TRUE(taken.empty());
    std::vector<long long> out;
    for (long long item = 0; q.Pop(item) == _EQResult::eDone;)
        out.push_back(item);
    EXPECT_EQ(out, c.expectedOrder);
}
INSTANTIATE_TEST_SUITE_P(Table, FwQueuePutBack, testing::ValuesIn(kPutBackCases),
                         [](const testing::TestParamInfo<PutBackCase>& p) { return std::string(p.param.name); });

TEST(FwQueue, PutBackAfterDrainIsRefusedAndLeavesTheEntriesWithTheCaller) {
    Queue q(0, true);
    (void)q._Drain();
    std::deque<long long> taken{1, 2};
    EXPECT_EQ(q.PutBack(taken), _EQResult::eRefused);
    EXPECT_EQ(taken, (std::deque<long long>{1, 2}));
}

TEST(FwQueue, PutBackEndsAWait) {
    Queue q(0, true);
    std::deque<long long> taken{1};
    std::atomic<bool> ended{false};
    velmor::test::RunTogether(2, [&](int i) {
        if (i == 0) {
            EXPECT_EQ(q.WaitForElement(kLongWait), _EQWaitEnd::eElement);
            ended = true;
            return;
        }
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(q.PutBack(taken), _EQResult::eDone);
    });
    EXPECT_TRUE(ended);
}

TEST(FwQueue, DrainHandsOutEverythingAndRefusesAfterwards) {
    Queue q(0, true);
    ASSERT_EQ(q.Push(1), _EQResult::eDone);
    ASSERT_EQ(q.Push(2), _EQResult::eDone);
    EXPECT_EQ(q._Drain(), (std::deque<long long>{1, 2}));
    long long out = 0;
    EXPECT_EQ(q.Push(3), _EQResult::eRefused);
    EXPECT_EQ(q.Pop(out), _EQResult::eRefused);
    EXPECT_EQ(q.qsize(), 0U);
}

// Publishes a fresh run state for the test and takes it back afterwards.
class PublishedRunState {
public:
    PublishedRunState() : rs_(std::make_shared<velmor::_HCLZ>()) { velmor::_FwSSCommon::_HMDivCG(rs_); }
    ~PublishedRunState() { velmor::_FwSSCommon::_HMDivCG(nullptr); }
    PublishedRunState(const PublishedRunState&) = delete;
    PublishedRunState& operator=(const PublishedRunState&) = delete;

    void StartShutdown() { rs_->_HMLZBC({.bCsdsEnabled_ = true}); }

private:
    std::shared_ptr<velmor::_HCLZ> rs_;
};

TEST(FwQueue, ShutdownRefusesPushAndPopButKeepsTheStore) {
    PublishedRunState rs;
    Queue q(0, true);
    ASSERT_EQ(q.Push(1), _EQResult::eDone);
    rs.StartShutdown();
    long long out = 0;
    EXPECT_EQ(q.Push(2), _EQResult::eRefused);
    EXPECT_EQ(q.Pop(out), _EQResult::eRefused);
    std::vector<long long> all;
    EXPECT_EQ(q.PopAll(all), _EQResult::eRefused);
    EXPECT_EQ(q.qsize(), 1U);
}

struct WaitCase {
    const char* name;
    std::function<void(Queue&, PublishedRunState&)> end;  // from another thread, while the wait runs
    _EQWaitEnd expected;
};

const WaitCase kWaitCases[] = {
    {"Push", [](Queue& q, PublishedRunState&) { ASSERT_EQ(q.Push(7), _EQResult::eDone); }, _EQWaitEnd::eElement},
    {"Wake", [](Queue& q, PublishedRunState&) { q.Wake(); }, _EQWaitEnd::eWake},
    {"CleanUp", [](Queue& q, PublishedRunState&) { (void)q._Drain(); }, _EQWaitEnd::eCleanUp},
    {"Shutdown", [](Queue&, PublishedRunState& rs) { rs.StartShutdown(); }, _EQWaitEnd::eShutdown},
};

class FwQueueWait : public testing::TestWithParam<WaitCase> {};

// The waits' lengths: one with a deadline, and the longest, which sleeps with none.
constexpr std::chrono::nanoseconds kWaitLengths[] = {kLongWait, std::chrono::nanoseconds::max()};

TEST_P(FwQueueWait, EndsAtOnce) {
    const WaitCase& c = GetParam();
    for (const std::chrono::nanoseconds length : kWaitLengths) {
        SCOPED_TRACE(length == std::chrono::nanoseconds::max() ? "endless wait" : "wait with a deadline");
        PublishedRunState rs;
        Queue q(0, true);
        _EQWaitEnd end = _EQWaitEnd::eTimeout;
        std::chrono::steady_clock::duration took{};
        velmor::test::RunTogether(2, [&](int i) {
            if (i == 1) {
                std::this_thread::sleep_for(50ms);  // most likely inside the wait by now; before it is fine too
                c.end(q, rs);
                return;
            }
            const auto t0 = std::chrono::steady_clock::now();
            end = q.WaitForElement(length);
            took = std::chrono::steady_clock::now() - t0;
        });
        EXPECT_EQ(end, c.expected);
        EXPECT_LT(took, kAtOnce);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FwQueueWait, testing::ValuesIn(kWaitCases),
                         [](const testing::TestParamInfo<WaitCase>& p) { return std::string(p.param.name); });

// The message-driven wait: an element or a wake ends it while the store serves; a
// shutdown or a clean-up does not, so that the shutdown's nudge of every store sends no
// waiter back to the interpreter. It says that the store stopped serving and goes on
// until the wake.
class FwQueueWaitThenWake : public testing::TestWithParam<WaitCase> {};

TEST_P(FwQueueWaitThenWake, EndsAtTheElementOrTheWake) {
    const WaitCase& c = GetParam();
    const bool stopsServing = c.expected == _EQWaitEnd::eCleanUp || c.expected == _EQWaitEnd::eShutdown;
    for (const std::chrono::nanoseconds length : kWaitLengths) {
        SCOPED_TRACE(length == std::chrono::nanoseconds::max() ? "endless wait" : "wait with a deadline");
        PublishedRunState rs;
        Queue q(0, true);
        bool serving = true;
        _EQWaitEnd end = _EQWaitEnd::eTimeout;
        std::atomic<bool> woken{false};
        bool endedAfterTheWake = false;
        velmor::test::RunTogether(2, [&](int i) {
            if (i == 1) {
                std::this_thread::sleep_for(20ms);  // most likely inside the wait by now; before it is fine too
                c.end(q, rs);
                std::this_thread::sleep_for(50ms);
                woken = true;
                q.Wake();
                return;
            }
            end = q.WaitForElementThenWake(length, serving);
            endedAfterTheWake = woken;
        });
        EXPECT_EQ(end, stopsServing ? _EQWaitEnd::eWake : c.expected);
        EXPECT_EQ(serving, !stopsServing);
        EXPECT_TRUE(!stopsServing || endedAfterTheWake) << "ended before the wake";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FwQueueWaitThenWake, testing::ValuesIn(kWaitCases),
                         [](const testing::TestParamInfo<WaitCase>& p) { return std::string(p.param.name); });

// The message-driven wait that takes: what is stored when it ends is moved out under the
// same lock, in pop order after what the caller holds, while the store serves; a store
// that no longer serves keeps its elements, and the wait goes on for the wake alone.
struct WaitTakeCase {
    const char* name;
    bool fifo;
    std::function<void(Queue&, PublishedRunState&)> before;  // on the waiting thread, before the wait
    _EQWaitEnd expected;
    std::vector<long long> expectedTaken;  // after the caller's 0
    std::size_t expectedLeft;
};
void StoreThree(Queue& q_) {
    for (long long i = 1; i <= 3; ++i)
        ASSERT_EQ(q_.Push(std::move(i)), _EQResult::eDone);
}
const WaitTakeCase kWaitTakeCases[] = {
    {"FifoStored", true, [](Queue& q, PublishedRunState&) { StoreThree(q); }, _EQWaitEnd::eElement, {0, 1, 2, 3}, 0},
    {"LifoStored", false, [](Queue& q, PublishedRunState&) { StoreThree(q); }, _EQWaitEnd::eElement, {0, 3, 2, 1}, 0},
    {"WakeWithStored", true, [](Queue& q, PublishedRunState&) { q.Wake(); StoreThree(q); }, _EQWaitEnd::eWake, {0, 1, 2, 3}, 0},
    {"Empty", true, [](Queue&, PublishedRunState&) {}, _EQWaitEnd::eTimeout, {0}, 0},
    {"Shutdown", true, [](Queue& q, PublishedRunState& rs) { StoreThree(q); rs.StartShutdown(); }, _EQWaitEnd::eTimeout, {0}, 3},
    {"ShutdownThenWake", true, [](Queue& q, PublishedRunState& rs) { StoreThree(q); rs.StartShutdown(); q.Wake(); },
     _EQWaitEnd::eWake, {0}, 3},
};
class FwQueueWaitThenTake : public testing::TestWithParam<WaitTakeCase> {};
TEST_P(FwQueueWaitThenTake, TakesWhatIsStoredWhileServing) {
    const WaitTakeCase& c = GetParam();
    PublishedRunState rs;
    Queue q(0, c.fifo);
    c.before(q, rs);
    bool serving = true;
    std::vector<long long> taken{0};
    EXPECT_EQ(q.WaitForElementThenWake(1ms, serving, &taken), c.expected);
    EXPECT_EQ(taken, c.expectedTaken);
    EXPECT_EQ(q.qsize(), c.expectedLeft);
}
INSTANTIATE_TEST_SUITE_P(Table, FwQueueWaitThenTake, testing::ValuesIn(kWaitTakeCases),
                         [](const testing::TestParamInfo<WaitTakeCase>& p) { return std::string(p.param.name); });

// An element pushed while the taking wait sleeps ends it and is taken by it.
TEST(FwQueue, WaitThenTakeTakesThePushThatEndsIt) {
    for (const std::chrono::nanoseconds length : kWaitLengths) {
        SCOPED_TRACE(length == std::chrono::nanoseconds::max() ? "endless wait" : "wait with a deadline");
        Queue q(0, true);
        bool serving = true;
        std::vector<long long> taken;
        _EQWaitEnd end = _EQWaitEnd::eTimeout;
        velmor::test::RunTogether(2, [&](int i) {
            if (i == 1) {
                std::this_thread::sleep_for(20ms);  // most likely inside the wait by now; before it is fine too
                ASSERT_EQ(q.Push(7), _EQResult::eDone);
                return;
            }
            end = q.WaitForElementThenWake(length, serving, &taken);
        });
        EXPECT_EQ(end, _EQWaitEnd::eElement);
        EXPECT_EQ(taken, std::vector<long long>{7});
        EXPECT_EQ(q.qsize(), 0U);
    }
}

// A queue that no longer serves leaves its waiters to their own stop: the wait for the
// wake outlasts the shutdown, the clean-up and a push, and ends at the wake.
TEST(FwQueue, WaitForWakeEndsOnlyAtTheWake) {
    PublishedRunState rs;
    Queue q(0, true);
    ASSERT_EQ(q.Push(1), _EQResult::eDone);
    _EQWaitEnd end = _EQWaitEnd::eTimeout;
    std::chrono::steady_clock::duration took{};
    std::atomic<bool> woken{false};
    velmor::test::RunTogether(2, [&](int i) {
        if (i == 1) {
            std::this_thread::sleep_for(20ms);
            rs.StartShutdown();
            std::this_thread::sleep_for(20ms);
            (void)q._Drain();
            std::this_thread::sleep_for(20ms);
            woken = true;
            q.Wake();
            return;
        }
        const auto t0 = std::chrono::steady_clock::now();
        end = q.WaitForWake(kLongWait);
        took = std::chrono::steady_clock::now() - t0;
        EXPECT_TRUE(woken) << "ended before the wake";
    });
    EXPECT_EQ(end, _EQWaitEnd::eWake);
    EXPECT_LT(took, kAtOnce);
    EXPECT_EQ(q.WaitForWake(20ms), _EQWaitEnd::eTimeout);  // the wake is used up
}

// Waits on many stores at once, each with its own waiter: a shutdown ends every one.
TEST(FwQueueStress, ShutdownEndsTheWaitsOfEveryStore) {
    constexpr int kStores = 64;
    PublishedRunState rs;
    std::vector<std::unique_ptr<Queue>> stores;
    for (int i = 0; i < kStores; ++i)
        stores.push_back(std::make_unique<Queue>(0, true));
    std::atomic<int> ended{0};
    velmor::test::RunTogether(kStores + 1, [&](int i) {
        if (i == kStores) {
            std::this_thread::sleep_for(50ms);
            rs.StartShutdown();
            return;
        }
        if (stores[static_cast<std::size_t>(i)]->WaitForElement(kLongWait) == _EQWaitEnd::eShutdown)
            ended.fetch_add(1);
    });
    EXPECT_EQ(ended.load(), kStores);
}

TEST(FwQueue, WaitTimesOutAndAWakeWithoutWaiterEndsTheNextWait) {
    Queue q(0, true);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(q.WaitForElement(20ms), _EQWaitEnd::eTimeout);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 20ms);
    q.Wake();
    EXPECT_EQ(q.WaitForElement(kLongWait), _EQWaitEnd::eWake);
    EXPECT_EQ(q.WaitForElement(0ms), _EQWaitEnd::eTimeout);  // the wake is used up
    ASSERT_EQ(q.Push(1), _EQResult::eDone);
    EXPECT_EQ(q.WaitForElement(kLongWait), _EQWaitEnd::eElement);  // nothing is popped
    EXPECT_EQ(q.qsize(), 1U);
}

// A push inside a send scope wakes its sleeper when the scope ends, or earlier when the
// sender waits for anything itself: a sender waiting for its receiver's answer inside the
// scope must not wait for a wake it still keeps.
struct OwedWakeCase {
    const char* name;
    bool bSenderWaitsInScope;  // for the answer of the receiver it woke
};
constexpr OwedWakeCase kOwedWakeCases[] = {
    {"MadeAtTheScopesEnd", false},
    {"MadeBeforeTheSenderWaits", true},
};
class FwQueueOwedWake : public testing::TestWithParam<OwedWakeCase> {};

TEST_P(FwQueueOwedWake, ReachesTheSleeper) {
    Queue toReceiver(0, true), toSender(0, true);
    velmor::test::RunTogether(2, [&](int i) {
        if (i == 0) {
            EXPECT_EQ(toReceiver.WaitForElement(kLongWait), _EQWaitEnd::eElement);
            EXPECT_EQ(toSender.Push(2), _EQResult::eDone);
            return;
        }
        std::this_thread::sleep_for(20ms);  // the receiver is asleep by now
        {
            const velmor::_OwedWakeScope send;
            ASSERT_EQ(toReceiver.Push(1), _EQResult::eDone);
            if (GetParam().bSenderWaitsInScope) {
                EXPECT_EQ(toSender.WaitForElement(kAtOnce), _EQWaitEnd::eElement);
            }
        }
        // Far shorter than the receiver's own wait, which alone would end it otherwise.
        EXPECT_EQ(toSender.WaitForElement(kAtOnce), _EQWaitEnd::eElement);
    });
}
INSTANTIATE_TEST_SUITE_P(Table, FwQueueOwedWake, testing::ValuesIn(kOwedWakeCases),
                         [](const testing::TestParamInfo<OwedWakeCase>& p) { return std::string(p.param.name); });

// A sleeper a push has woken, and that has not looked yet, takes the pushes after it too:
// they owe it no wake of their own.
TEST(FwQueue, PushesToAWokenSleeperOweOneWake) {
    Queue toReceiver(0, true);
    std::vector<long long> taken;
    velmor::test::RunTogether(2, [&](int i) {
        if (i == 0) {
            bool serving = true;
            EXPECT_EQ(toReceiver.WaitForElementThenWake(kLongWait, serving, &taken), _EQWaitEnd::eElement);
            return;
        }
        std::this_thread::sleep_for(20ms);  // the receiver is asleep by now
        const velmor::_OwedWakeScope send;
        for (long long item = 1; item <= 3; ++item)
            ASSERT_EQ(toReceiver.Push(std::move(item)), _EQResult::eDone);
        EXPECT_LE(velmor::detail::owedWakes->count, 1U);
    });
    const std::size_t left = toReceiver.qsize();
    EXPECT_EQ(taken.size() + left, 3U);  // a sleeper that woke before the last push leaves it stored
    EXPECT_FALSE(taken.empty());
}

// The thread that owed a wake keeps its word after making it: the word its owner let go
// inside the send is still there to wake, and later sends, to the same word or to others in
// any order, wake their sleepers as the first did.
struct HeldWordCase {
    const char* name;
    std::vector<int> order;  // the words woken, one send scope each
};
const HeldWordCase kHeldWordCases[] = {
    {"SameWordAgain", {0, 0, 0}},
    {"AnotherWordAfter", {0, 1}},
    {"BackToTheFirst", {0, 1, 0}},
};
class OwedWakeHeldWord : public testing::TestWithParam<HeldWordCase> {};

// Whether a sleeper on word_, woken by a wake owed in a send scope, woke at once.
bool SleeperWokenInTime(const std::shared_ptr<velmor::_FutexWord>& word_) {
    const std::uint32_t seen = word_->Load();
    std::chrono::steady_clock::duration slept{};
    std::thread sleeper([&] {
        const auto t0 = std::chrono::steady_clock::now();
        const auto deadline = t0 + kLongWait;
        while (word_->Load() == seen && std::chrono::steady_clock::now() < deadline)
            word_->SleepWhile(seen, deadline);
        slept = std::chrono::steady_clock::now() - t0;
    });
    std::this_thread::sleep_for(20ms);  // the sleeper is asleep by now
    {
        const velmor::_OwedWakeScope send;
        word_->Bump();
        velmor::_WakeOneOwed(word_);
    }
    sleeper.join();
    return slept < kAtOnce;
}

TEST_P(OwedWakeHeldWord, EachSleeperWokenAtOnce) {
    std::vector<std::shared_ptr<velmor::_FutexWord>> words;
    for (int i = 0; i < 2; ++i)
        words.push_back(std::make_shared<velmor::_FutexWord>());
    std::thread([&] {
        for (std::size_t k = 0; k < GetParam().order.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_TRUE(SleeperWokenInTime(words[static_cast<std::size_t>(GetParam().order[k])]));
        }
    }).join();
}
INSTANTIATE_TEST_SUITE_P(Table, OwedWakeHeldWord, testing::ValuesIn(kHeldWordCases),
                         [](const testing::TestParamInfo<HeldWordCase>& p) { return std::string(p.param.name); });

TEST(OwedWake, WordItsOwnerLetGoInTheSendIsWoken) {
    std::thread([] {
        const velmor::_OwedWakeScope send;
        auto word = std::make_shared<velmor::_FutexWord>();
        velmor::_WakeOneOwed(word);
        word.reset();  // the queue went: the owed wake's hold is the word's last
    }).join();
}

// Python code inside a send waits with the host's own primitives, which make no owed wake:
// code the send runs after its push (an override, a payload class), and code around a send
// made inside another, finds its receiver woken.
enum class PythonCodeAt { eAfterThePush, eAroundANestedSend, eAroundAnUnmarkedNestedSend };
struct PythonWaitCase {
    const char* name;
    PythonCodeAt at;
};
constexpr PythonWaitCase kPythonWaitCases[] = {
    {"AfterThePush", PythonCodeAt::eAfterThePush},
    {"AroundANestedSend", PythonCodeAt::eAroundANestedSend},
    {"AroundAnUnmarkedNestedSend", PythonCodeAt::eAroundAnUnmarkedNestedSend},
};
class FwQueuePythonWait : public testing::TestWithParam<PythonWaitCase> {};

// A wait as the host's primitives make it: no detach of ours, so no owed wake made.
bool HostWaitFor(const std::atomic<bool>& flag_) {
    const auto deadline = std::chrono::steady_clock::now() + kAtOnce;
    while (!flag_.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    return flag_.load();
}

TEST_P(FwQueuePythonWait, FindsTheReceiverWoken) {
    Queue toReceiver(0, true);
    std::atomic<bool> taken{false};
    velmor::test::RunTogether(2, [&](int i) {
        if (i == 0) {
            EXPECT_EQ(toReceiver.WaitForElement(kLongWait), _EQWaitEnd::eElement);
            taken.store(true);
            return;
        }
        std::this_thread::sleep_for(20ms);  // the receiver is asleep by now
        const velmor::_OwedWakeScope send;
        switch (GetParam().at) {
        case PythonCodeAt::eAfterThePush: {
            ASSERT_EQ(toReceiver.Push(1), _EQResult::eDone);
            const velmor::_OwedWakesBeforePython python;
            EXPECT_TRUE(HostWaitFor(taken));
            break;
        }
        case PythonCodeAt::eAroundANestedSend: {
            const velmor::_OwedWakesBeforePython python;
            {
                const velmor::_OwedWakeScope nested;
                ASSERT_EQ(toReceiver.Push(1), _EQResult::eDone);
            }
            EXPECT_TRUE(HostWaitFor(taken));
            break;
        }
        case PythonCodeAt::eAroundAnUnmarkedNestedSend: {
            {
                const velmor::_OwedWakeScope nested;
                ASSERT_EQ(toReceiver.Push(1), _EQResult::eDone);
            }
            EXPECT_TRUE(HostWaitFor(taken));
            break;
        }
        }
    });
}
INSTANTIATE_TEST_SUITE_P(Table, FwQueuePythonWait, testing::ValuesIn(kPythonWaitCases),
                         [](const testing::TestParamInfo<PythonWaitCase>& p) { return std::string(p.param.name); });

}  // namespace VELMOR_TEST_FILE
}  // namespace
