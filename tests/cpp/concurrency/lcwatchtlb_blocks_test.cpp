// The life-sign blocks a task holds: one shared dummy even for racing first users, real
// dynamic blocks that record what their task reports and turn the task phase into the
// run state the monitor reads, and cease blocks only beside a real block.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_enums.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskphase.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchtlb.hpp"

#include "run_together.hpp"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <string>

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_ELcTLBTaskState;
using velmor::_ETaskState;
using velmor::_LcDynamicTLB;

// Also the size of the array of results below, where each thread has its own slot.
constexpr int kThreads = 8;

struct BlockTask final : velmor::_ILcTLBTask {
    bool isValid() const override { return true; }
    void CleanUp() override {}
};

// Registers every block it is asked for; it makes no cease blocks.
class BlockMaker final : public velmor::_ILcTLBMonitor {
public:
    std::shared_ptr<velmor::_LcTLB> _CreateTLB(std::shared_ptr<velmor::_ILcTLBTask> tskInst_,
                                               const std::optional<velmor::_LcTLBEmblem>& tskBadg_,
                                               std::shared_ptr<velmor::_TaskXSheet> xcard_, bool bUTask_) override {
        // The maker keeps no reference to the block, so its life is left to whoever asked for it.
        return std::make_shared<velmor::_LcTLB>(std::move(tskInst_), tskBadg_, std::move(xcard_), bUTask_);
    }
    std::shared_ptr<velmor::_LcCeaseTLB> _CreateCeaseTLB(std::optional<long long>, std::shared_ptr<velmor::_Mutex>,
                                                         bool) override {
        return nullptr;
    }
    bool _isCsdsEnabled() const override { return false; }
    bool _isCsdsRunning() const override { return false; }
    bool _isCsdsShutdownGateOpened() const override { return false; }
};

// A real block made through a registered monitor (the dynamic slot only).
std::shared_ptr<_LcDynamicTLB> RealBlock() {
    // The monitor slot is static and thus shared by all tests in the process; it is filled just
    // for the creation below.
    _LcDynamicTLB::_SetLcMonitorImpl(std::make_shared<BlockMaker>());
    std::shared_ptr<_LcDynamicTLB> block = _LcDynamicTLB::_CreateTLB(
        std::make_shared<BlockTask>(), velmor::_LcTLBEmblem{1002, "Blocked", 1, false}, nullptr, false);
    // Emptied again before the block is handed out, so the block outlives its registration and
    // later requests find no monitor in the slot.
    _LcDynamicTLB::_SetLcMonitorImpl(nullptr);
    return block;
}

TEST(LcWatchTLBBlocks, RacingFirstUsersShareOneDummy) {
    // Drops a dummy that an earlier test may have left; otherwise the threads would find it ready
    // and not race to make the first one.
    velmor::_LcDummyDynamicTLB::_CleanUpDummyTLB();
    std::array<std::shared_ptr<_LcDynamicTLB>, kThreads> seen;
    // Each thread writes only its own element, so the array needs no lock, and it is compared once
    // they are through.
    velmor::test::RunTogether(kThreads, [&](int t_) { seen[t_] = _LcDynamicTLB::_GetDummyTLB(); });
    ASSERT_NE(seen[0], nullptr);
    EXPECT_TRUE(seen[0]->_isDummyTLB());
    // With seen[0] known to be non-null, equality also rules out a null in the other slots.
    for (const auto& block : seen)
        EXPECT_EQ(block, seen[0]);
    EXPECT_EQ(seen[0]->_CreateCeaseTLB(velmor::_Mutex::Create(), false), nullptr);
    velmor::_LcDummyDynamicTLB::_CleanUpDummyTLB();
}

// An empty tskState or bCleanedUp means that the update leaves this value out, which is not the
// same as giving false.
struct UpdateCase {
    const char* name;
    std::optional<_ETaskState> tskState;
    std::optional<bool> bCleanedUp;
    _ELcTLBTaskState runState;
};
// The run state is checked only through isRunning and isTerminated, so eNotStarted in a row stands
// for both being false. The names become test names, which is why they hold letters only.
const UpdateCase kUpdateCases[] = {
    {"RunningRuns", _ETaskState::eRunning, std::nullopt, _ELcTLBTaskState::eRunning},
    {"PendingRunHasNotStarted", _ETaskState::ePendingRun, std::nullopt, _ELcTLBTaskState::eNotStarted},
    {"FailedIsDone", _ETaskState::eFailed, std::nullopt, _ELcTLBTaskState::eDone},
    {"StopRequestLeavesTheRunState", _ETaskState::ePendingStopRequest, std::nullopt, _ELcTLBTaskState::eNotStarted},
    {"CleanUpEndsIt", std::nullopt, true, _ELcTLBTaskState::eDone},
};
class LcWatchTLBUpdate : public testing::TestWithParam<UpdateCase> {};
TEST_P(LcWatchTLBUpdate, RecordsTheValuesAndDrivesTheRunState) {
    const UpdateCase& c = GetParam();
    const std::shared_ptr<_LcDynamicTLB> block = RealBlock();
    ASSERT_NE(block, nullptr);
    EXPECT_FALSE(block->_isDummyTLB());
    // The first update gives only the number, the second only the phase or the clean-up. Together
    // they show that a value left out does not wipe the one recorded before, while both calls are
    // counted.
    block->_UpdateDynTLB(4, std::nullopt, std::nullopt, std::nullopt);
    block->_UpdateDynTLB(std::nullopt, std::nullopt, c.tskState, c.bCleanedUp);
    const velmor::_LcDynTLBRecord rec = block->_lastUpdate();
    EXPECT_EQ(rec.updateCount, 2);
    EXPECT_EQ(rec.euRNumber, 4);  // kept: the second update did not give it
    EXPECT_EQ(rec.tskState, c.tskState);
    // The record holds a plain bool here: a clean-up that was not reported reads as false, as in
    // the first four rows.
    EXPECT_EQ(rec.bCleanedUp, c.bCleanedUp.value_or(false));
    // In the row FailedIsDone, for instance, isRunning must be false and isTerminated true; for
    // PendingRunHasNotStarted both must be false.
    EXPECT_EQ(block->isRunning(), c.runState == _ELcTLBTaskState::eRunning);
    EXPECT_EQ(block->isTerminated(), c.runState == _ELcTLBTaskState::eDone);
}
INSTANTIATE_TEST_SUITE_P(Table, LcWatchTLBUpdate, testing::ValuesIn(kUpdateCases),
                         [](const testing::TestParamInfo<UpdateCase>& p) { return std::string(p.param.name); });

TEST(LcWatchTLBBlocks, NoCeaseBlockWithoutAMonitorToRegisterIt) {
    const std::shared_ptr<_LcDynamicTLB> block = RealBlock();
    ASSERT_NE(block, nullptr);
    // The block is a real one, unlike the dummy above, but RealBlock has already emptied the
    // monitor slot, so the request yields null.
    EXPECT_EQ(block->_CreateCeaseTLB(velmor::_Mutex::Create(), true), nullptr);
}

TEST(LcWatchTLBBlocks, ConcurrentUpdatesAreEachCounted) {
    const std::shared_ptr<_LcDynamicTLB> block = RealBlock();
    ASSERT_NE(block, nullptr);
    constexpr int kRounds = 500;
    // The threads give different numbers but the same phase. Which number is recorded last depends
    // on timing and is not checked; the count and the run state come out the same in whatever
    // order the updates land.
    velmor::test::RunTogether(kThreads, [&](int t_) {
        for (int i = 0; i < kRounds; ++i)
            block->_UpdateDynTLB(static_cast<long long>(t_), std::nullopt, _ETaskState::eRunning, std::nullopt);
    });
    // 8 threads with 500 updates each make 4000; an increment lost between two threads would leave
    // the count below that.
    EXPECT_EQ(block->_lastUpdate().updateCount, static_cast<long long>(kThreads) * kRounds);
    EXPECT_TRUE(block->isRunning());
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
