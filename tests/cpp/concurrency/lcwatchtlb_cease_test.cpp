// A cease block between a task that follows the cease phases and a coordinator that
// opens the three gates in turn: the task passes prepare ceasing, ceasing and ending in
// this order, counts a life sign every poll, and ends deceased; a gate returns once the
// task moved past it.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchtlb.hpp"

#include "run_together.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_ELcCeaseStep;
using velmor::_LcCeaseTLB;
using namespace std::chrono_literals;

constexpr auto kPoll = 1ms;
// A gate waits for this many new life signs at its step before it opens.
constexpr long long kSignsPerGate = 3;
constexpr auto kWaitBound = 10s;

std::shared_ptr<_LcCeaseTLB> CeaseBlock() {
    auto task = std::make_shared<const velmor::_LcStaticTLB>(velmor::_LcTLBEmblem{.dtaskUID = 7, .dtaskName = "Tsk7"}, false, nullptr);
    return std::make_shared<_LcCeaseTLB>(task, nullptr, false);
}

// The task side, as the run loop's cease phases poll the block.
struct CeasingTask {
    _LcCeaseTLB& block;
    std::atomic<bool>& coordinatorDone;
    std::vector<_ELcCeaseStep> seen;
    int teardowns = 0;

    void Poll() {
        block.IncrementCeaseAliveCounter();
        std::this_thread::sleep_for(kPoll);
    }
    void Run() {
        seen.push_back(block._ceaseStep());
        while (!block._isCeasingGateOpened())
            Poll();
        block.HopToNextCeaseState(false);
        seen.push_back(block._ceaseStep());
        block.HopToNextCeaseState(false);
        bool passed = false;
        while (block._isCeasing()) {
            Poll();
            if (!passed && block._isPreShutdownGateOpened()) {
                passed = true;
                ++teardowns;
                seen.push_back(block._ceaseStep());
                block.HopToNextCeaseState(false);
                continue;
            }
            if (block._isShutdownGateOpened())
                break;
        }
        block.HopToNextCeaseState(false);
        seen.push_back(block._ceaseStep());
        while (!coordinatorDone.load())
            Poll();
        block.HopToNextCeaseState(true);
        seen.push_back(block._ceaseStep());
    }
};

// Waits until the task is at step_ and has counted kSignsPerGate signs there.
bool AwaitStepAndSigns(const _LcCeaseTLB& block_, _ELcCeaseStep step_) {
    const auto deadline = std::chrono::steady_clock::now() + kWaitBound;
    while (block_._ceaseStep() != step_)
        if (std::chrono::steady_clock::now() > deadline)
            return false;
    const long long from = block_.ceaseAliveCounter();
    while (block_.ceaseAliveCounter() < from + kSignsPerGate)
        if (std::chrono::steady_clock::now() > deadline)
            return false;
    return true;
}

TEST(LcCeaseTLB, TaskPassesTheGatesInOrderAndEndsDeceased) {
    const auto block = CeaseBlock();
    std::atomic<bool> coordinatorDone{false};
    CeasingTask task{*block, coordinatorDone, {}, 0};
    std::vector<bool> reached;
    velmor::test::RunTogether(2, [&](int i_) {
        if (i_ == 0) {
            task.Run();
            return;
        }
        reached.push_back(AwaitStepAndSigns(*block, _ELcCeaseStep::ePrepareCeasing));
        block->_OpenCeasingGate();
        reached.push_back(AwaitStepAndSigns(*block, _ELcCeaseStep::eCeasing));
        block->_OpenPreShutdownGate();
        reached.push_back(AwaitStepAndSigns(*block, _ELcCeaseStep::eCeasingPastPreShutdown));
        block->_OpenShutdownGate();
        reached.push_back(AwaitStepAndSigns(*block, _ELcCeaseStep::eEndingCease));
        coordinatorDone.store(true);
    });
    EXPECT_EQ(reached, std::vector<bool>(4, true));
    const std::vector<_ELcCeaseStep> order = {_ELcCeaseStep::ePrepareCeasing, _ELcCeaseStep::eEnterCeasing,
                                               _ELcCeaseStep::eCeasing, _ELcCeaseStep::eEndingCease,
                                               _ELcCeaseStep::eDeceased};
    EXPECT_EQ(task.seen, order);
    EXPECT_EQ(task.teardowns, 1);
    EXPECT_EQ(block->ceaseState(), velmor::_ELcCeaseTLBState::eDeceased);
    EXPECT_FALSE(block->_hpDivAA());
}

// (gates open before the ceasing step ends, whether the pre-shutdown point is passed, the step reached)
struct CeasingHop {
    bool preShutdownOpen;
    _ELcCeaseStep after;
};

class LcCeaseTLBHop : public ::testing::TestWithParam<CeasingHop> {};

TEST_P(LcCeaseTLBHop, CeasingEndsPastThePreShutdownPointOnlyWithItsGateOpen) {
    const auto block = CeaseBlock();
    block->HopToNextCeaseState(false);
    block->HopToNextCeaseState(false);
    if (GetParam().preShutdownOpen)
        block->_OpenPreShutdownGate();
    block->HopToNextCeaseState(false);
    EXPECT_EQ(block->_ceaseStep(), GetParam().after);
    EXPECT_EQ(block->_isCeasingGateOpened(), GetParam().preShutdownOpen);  // a later gate opens the earlier ones
}

INSTANTIATE_TEST_SUITE_P(Gates, LcCeaseTLBHop,
                         ::testing::Values(CeasingHop{true, _ELcCeaseStep::eCeasingPastPreShutdown},
                                           CeasingHop{false, _ELcCeaseStep::eEndingCease}));

// The coordinator's side: each gate returns as soon as the task moved past it, long
// before its bound; the task hops only once it sees its gate open.
TEST(LcCeaseTLB, GateReturnsOnceTheTaskMovedPastIt) {
    const auto block = CeaseBlock();
    std::vector<bool> passed;
    std::chrono::steady_clock::duration took{};
    velmor::test::RunTogether(2, [&](int i_) {
        if (i_ == 0) {
            const auto deadline = std::chrono::steady_clock::now() + kWaitBound;
            const auto awaitGate = [&](bool (_LcCeaseTLB::*opened_)() const noexcept) {
                while (!((*block).*opened_)() && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(kPoll);
            };
            awaitGate(&_LcCeaseTLB::_isCeasingGateOpened);
            block->HopToNextCeaseState(false);
            block->HopToNextCeaseState(false);
            awaitGate(&_LcCeaseTLB::_isPreShutdownGateOpened);
            block->HopToNextCeaseState(false);
            awaitGate(&_LcCeaseTLB::_isShutdownGateOpened);
            block->HopToNextCeaseState(false);
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        passed.push_back(block->_OpenCeasingGate(kWaitBound));
        passed.push_back(block->_OpenPreShutdownGate(kWaitBound));
        passed.push_back(block->_OpenShutdownGate(kWaitBound));
        took = std::chrono::steady_clock::now() - start;
    });
    EXPECT_EQ(passed, std::vector<bool>(3, true));
    EXPECT_LT(took, kWaitBound);
    EXPECT_EQ(block->_ceaseStep(), _ELcCeaseStep::eEndingCease);
}

TEST(LcCeaseTLB, GateOfACleanedUpBlockDoesNotWait) {
    const auto block = CeaseBlock();
    block->CleanUp();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(block->_OpenCeasingGate(kWaitBound));
    EXPECT_LT(std::chrono::steady_clock::now() - start, kWaitBound);
}

// The task's rest between two looks: ended by a gate opened after its mark or by the
// clean-up, not by a gate it had seen already nor by a hop; else it lasts to its end.
enum class RestEnd { eNothing, eCeasingGate, eCeasingGateSeen, eCleanUp, eHop };
struct RestCase {
    const char* name;
    RestEnd during;
    bool expectEnded;
};
constexpr RestCase kRestCases[] = {{"GateOpens", RestEnd::eCeasingGate, true},
                                   {"CleanUp", RestEnd::eCleanUp, true},
                                   {"GateSeenBefore", RestEnd::eCeasingGateSeen, false},
                                   {"HopOnly", RestEnd::eHop, false},
                                   {"Nothing", RestEnd::eNothing, false}};

TEST(LcCeaseTLB, RestEndsWhenAGateBeyondItsMarkOpens) {
    constexpr auto kShortRest = 60ms;
    constexpr auto kActDelay = 10ms;
    for (const RestCase& c : kRestCases) {
        SCOPED_TRACE(c.name);
        const auto block = CeaseBlock();
        if (c.during == RestEnd::eCeasingGateSeen)
            (void)block->_OpenCeasingGate();
        const unsigned mark = block->_openedGatesMark();
        std::thread actor([&] {
            std::this_thread::sleep_for(kActDelay);
            switch (c.during) {
            case RestEnd::eCeasingGate:
            case RestEnd::eCeasingGateSeen:
                (void)block->_OpenCeasingGate();  // no bound: returns at once
                break;
            case RestEnd::eCleanUp:
                block->CleanUp();
                break;
            case RestEnd::eHop:
                block->HopToNextCeaseState(false);
                break;
            case RestEnd::eNothing:
                break;
            }
        });
        const auto start = std::chrono::steady_clock::now();
        const bool ended = block->_WaitGatesBeyond(mark, start + (c.expectEnded ? kWaitBound : kShortRest));
        const auto rested = std::chrono::steady_clock::now() - start;
        actor.join();
        EXPECT_EQ(ended, c.expectEnded);
        if (c.expectEnded)
            EXPECT_LT(rested, kWaitBound / 2);
        else
            EXPECT_GE(rested, kShortRest);
    }
}

TEST(LcCeaseTLB, AbortingEndIsRecordedAtTheEndingHop) {
    const auto block = CeaseBlock();
    for (int i = 0; i < 3; ++i)
        block->HopToNextCeaseState(true);
    EXPECT_EQ(block->_ceaseStep(), _ELcCeaseStep::eEndingCease);
    EXPECT_TRUE(block->_hpDivAA());
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
