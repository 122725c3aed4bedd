// The shutdown coordinator over a real monitor and real cease blocks: tasks on threads
// of their own follow the cease course as their runnables do, the coordinator runs the
// three gates on the test's thread as the guard would. Also the per-block time-outs,
// the request waits, the refused pre-shutdown gate and a shutdown stopped mid-pass.
#include <nanobind/nanobind.h>

#include "embedded_python.hpp"
#include "lcmon_fakes.hpp"
#include "report_capture.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcstopc.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_ELcMonStateFlag;
using velmor::_ELcSDRequest;
using velmor::_LcCeaseTLB;
using velmor::_LcMonitorImpl;
using velmor::_LcStopCoordinator;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The monitor is created with this value, and TearDown passes the same one to release it, so the
// two uses have to stay equal.
constexpr long long kPass = 7;
constexpr auto kPoll = 1ms;
// Far above the time any of these tests needs; it bounds waits and durations so that a hang ends
// as a failed check, and it is no measure of speed.
constexpr auto kWaitBound = 10s;

// Builds the line in the form in which ReportCapture returns a fatal report: the level, a space
// and the signed number of the code.
std::string Fatal(velmor::_EFwErrorCode code_) { return "FTL " + std::to_string(velmor::toSInt(code_)); }

bool AnyLineHas(const std::vector<std::string>& lines_, std::string_view text_) {
    return std::ranges::any_of(lines_, [text_](const std::string& l) { return l.find(text_) != std::string::npos; });
}

// ---- The per-block time-outs with the fixed timespans.

struct TimeoutRow {
    std::size_t blocks;
    long long xTaskMS;
    long long fwTaskMS;
};
// Application blocks share 10000 ms by whole division, so 3 blocks get 3333 ms each. 600 blocks
// would get 16 ms, but the row expects the floor of 20. Framework blocks get 200 ms up to 9
// blocks; from 10 blocks on they get the same share as application blocks.
constexpr TimeoutRow kTimeoutRows[] = {{1, 10000, 200}, {2, 5000, 200}, {3, 3333, 200}, {9, 1111, 200},
                                       {10, 1000, 1000}, {11, 909, 909}, {100, 100, 100}, {500, 20, 20},
                                       {600, 20, 20}};

class StopCoordinatorTimeouts : public testing::TestWithParam<TimeoutRow> {};

TEST_P(StopCoordinatorTimeouts, ShareOfTheBudgetPerBlock) {
    EXPECT_EQ(_LcStopCoordinator::_XTaskGateTimespanMS(GetParam().blocks), GetParam().xTaskMS);
    EXPECT_EQ(_LcStopCoordinator::_FwTaskGateTimespanMS(GetParam().blocks), GetParam().fwTaskMS);
}

INSTANTIATE_TEST_SUITE_P(Table, StopCoordinatorTimeouts, testing::ValuesIn(kTimeoutRows),
                         [](const testing::TestParamInfo<TimeoutRow>& p) {
                             // The block count names the test, so two rows with the same count
                             // would clash.
                             return "Blocks" + std::to_string(p.param.blocks);
                         });

// ---- Coordinated shutdowns.

using CeasingTask = velmor::test::CeasingTask<1>;

struct StopCoordinator : testing::Test {
    // Fixed per-block time-outs and request waits; only the pauses are short, so that a
    // time-out used up shows in the duration.
    velmor::test::WaitSpansScope spans{{.singleStepMS = 2}};
    // Declared after the spans, so the short pauses are in force before the monitor exists and are
    // put back only after it is gone.
    std::shared_ptr<_LcMonitorImpl> mon = _LcMonitorImpl::Create(kPass, nullptr, nullptr);

    void TearDown() override { mon->CleanUpByOwnerRequest(kPass); }

    // Makes the task block first and then asks for the cease block by the same uid. The pause
    // gives each block a start time of its own, because the coordinator takes the latest block
    // first and the tests rely on that order.
    std::shared_ptr<_LcCeaseTLB> Block(long long uid_, bool bUTask_, bool isFwHub_ = false) {
        std::this_thread::sleep_for(1ms);  // distinct start times
        (void)mon->_CreateTLB(std::make_shared<velmor::test::FakeLcTask>(), velmor::test::Emblem(uid_, isFwHub_),
                              velmor::test::ValidSheet(), bUTask_);
        return mon->_CreateCeaseTLB(uid_, velmor::_Mutex::Create(), false);
    }
    // The three gates as a runner calls them, then the end of the shutdown.
    void RunGates(_LcStopCoordinator& c_) {
        c_._ExecuteCoordinatedCeasingGate();
        // The shutdown can be stopped during a pass, so the running state is asked anew before
        // each further gate.
        if (mon->_isCsdsRunning())
            c_._ExecuteCoordinatedPreShutdownGate();
        // Without this request the shutdown gate would use up its whole request wait, as
        // RequestThatNeverComesIsAwaitedForOneSecond shows.
        mon->_HMDivCD(_ELcSDRequest::eRShutdown);  // the guard's request after the pre-shutdown gate
        if (mon->_isCsdsRunning())
            c_._ExecuteCoordinatedShutdownGate();
        mon->_StopCoordinatedShutdown();
    }
    // Reads the gate bit of the monitor, not that of a block; the two can differ, as when the
    // monitor gate opens and the pass leaves a block out.
    bool GateBit(_ELcMonStateFlag f_) const { return velmor::IsLcMonBitFlagSet(*mon->_stateMask(), f_); }
};

TEST_F(StopCoordinator, TasksPassEveryGateOnceAndEndDeceasedWithoutUsingATimeOut) {
    std::vector<CeasingTask> tasks;
    for (const auto& [uid, xtask] : {std::pair{1001, false}, {1002, true}, {1003, true}, {1004, false}})
        tasks.push_back({Block(uid, xtask)});
    mon->_EnableCoordinatedShutdown();
    std::vector<std::thread> threads;
    // The threads keep references into the vector, so nothing may be added to it from here on.
    for (CeasingTask& t : tasks)
        threads.emplace_back([&t] { t.Run(); });
    _LcStopCoordinator coordinator(mon);
    const auto start = Clock::now();
    RunGates(coordinator);
    const auto took = Clock::now() - start;
    for (std::thread& t : threads)
        t.join();
    // The shortest time-out is the framework blocks' 200 ms.
    EXPECT_LT(took, 200ms);
    for (const CeasingTask& t : tasks) {
        EXPECT_TRUE(t.block->_isDeceased());
        // Three gates were passed, yet the teardown must have run just once.
        EXPECT_EQ(t.teardowns, 1);
    }
    EXPECT_TRUE(GateBit(_ELcMonStateFlag::ebfCeasingGate));
    EXPECT_TRUE(GateBit(_ELcMonStateFlag::ebfPreShutdownGate));
    EXPECT_TRUE(GateBit(_ELcMonStateFlag::ebfShutdownGate));
    EXPECT_FALSE(mon->_isCsdsRunning());
}

TEST_F(StopCoordinator, StuckTaskDelaysOnlyToItsBoundAndOthersStillPass) {
    // Covers the fixture's spans until the test body ends. With two application blocks, 200 ms
    // gives each a share of 100 ms.
    velmor::test::WaitSpansScope shorter({.singleStepMS = 2, .shutdownPhaseMS = 200});
    const auto stuck = Block(1001, true);  // its task never moves
    CeasingTask moving{Block(1002, true)};
    mon->_EnableCoordinatedShutdown();
    std::thread mover([&moving] { moving.Run(); });
    _LcStopCoordinator coordinator(mon);
    const auto start = Clock::now();
    RunGates(coordinator);
    const auto took = Clock::now() - start;
    mover.join();
    // Three gates, each waiting 100 ms for the stuck block (application share of 200 ms).
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, kWaitBound);
    EXPECT_TRUE(moving.block->_isDeceased());
    // A time-out ends only the wait for this block. The later passes still open its gates,
    // although its task never answered.
    EXPECT_TRUE(stuck->_isShutdownGateOpened());
    EXPECT_TRUE(stuck->_isPrepareCeasing());
}

TEST_F(StopCoordinator, RefusedPreShutdownGateStopsTheShutdownAndOpensNothing) {
    const auto block = Block(1001, true);
    mon->_EnableCoordinatedShutdown();
    // Replaces the pre-shutdown request that enabling made current, so the pre-shutdown gate finds
    // the wrong request and refuses.
    mon->_HMDivCD(_ELcSDRequest::eRShutdown);
    velmor::test::ReportCapture capture;
    _LcStopCoordinator coordinator(mon);
    coordinator._ExecuteCoordinatedPreShutdownGate();
    EXPECT_EQ(capture.Reports(), std::vector<std::string>{Fatal(velmor::_EFwErrorCode::VFE_00421)});
    EXPECT_FALSE(mon->_isCsdsRunning());
    EXPECT_FALSE(GateBit(_ELcMonStateFlag::ebfPreShutdownGate));
    // The refusal comes before any block is touched, so even the first gate of the block stays
    // closed.
    EXPECT_FALSE(block->_isCeasingGateOpened());
}

TEST_F(StopCoordinator, GateBeforeTheCeasingGateOpensOnlyTheMonitorGate) {
    const auto block = Block(1001, true);
    mon->_EnableCoordinatedShutdown();  // makes the pre-shutdown request current
    _LcStopCoordinator coordinator(mon);
    coordinator._ExecuteCoordinatedPreShutdownGate();
    EXPECT_TRUE(GateBit(_ELcMonStateFlag::ebfPreShutdownGate));
    // The ceasing pass never reached this block, so the pre-shutdown pass leaves it out while the
    // monitor's own bit is set.
    EXPECT_FALSE(block->_isPreShutdownGateOpened());
}

// Release mode on or off: the warning is logged only in release mode.
class StopCoordinatorStopped : public StopCoordinator, public testing::WithParamInterface<bool> {};

TEST_P(StopCoordinatorStopped, StoppedShutdownEndsTheRequestWaitAtOnce) {
    mon->_EnableCoordinatedShutdown();
    mon->_StopCoordinatedShutdown();
    mon->_HMDivCD(_ELcSDRequest::eRShutdown);
    // A single step of 1000 ms would already break the 500 ms limit below, so the duration shows
    // whether the wait slept at all.
    velmor::test::WaitSpansScope slowSteps({.singleStepMS = 1000});
    velmor::_LogConfig config(GetParam(), velmor::_ELogLevel::eTrace, velmor::_ELogLevel::eTrace);
    velmor::test::ReportCapture capture;
    _LcStopCoordinator coordinator(mon);
    const auto start = Clock::now();
    coordinator._ExecuteCoordinatedShutdownGate();
    const auto took = Clock::now() - start;
    // Read while the log configuration under test is still in force; the default comes back only
    // afterwards.
    const auto lines = capture.Reports();
    config._RestoreDefault();
    EXPECT_LT(took, 500ms);  // no sleep
    EXPECT_EQ(AnyLineHas(lines, "The coordinated shutdown did not complete."), GetParam());
    // The monitor gate opens even though the shutdown was stopped before the call.
    EXPECT_TRUE(GateBit(_ELcMonStateFlag::ebfShutdownGate));
}

INSTANTIATE_TEST_SUITE_P(ReleaseMode, StopCoordinatorStopped, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& p) { return p.param ? "On" : "Off"; });

TEST_F(StopCoordinator, MainRunnerWithoutAMainBlockStillRunsTheGates) {
    CeasingTask other{Block(1001, false)};
    // Comes before the enabling, which then takes the main runner as the one who manages the
    // shutdown.
    mon->_ActivateCsdsByMR(20);
    mon->_EnableCoordinatedShutdown();
    std::thread mover([&other] { other.Run(); });
    _LcStopCoordinator coordinator(mon);
    RunGates(coordinator);
    mover.join();
    // No block was made with the hub emblem, so the coordinator has no main block whose life sign
    // it could move.
    EXPECT_EQ(mon->_mainTLB(), nullptr);
    EXPECT_TRUE(other.block->_isDeceased());
}

// The fixed request wait: 50 steps of 20 ms.
TEST_F(StopCoordinator, RequestThatNeverComesIsAwaitedForOneSecond) {
    // Empty spans bring the fixed values back over the fixture's 2 ms steps, with which the wait
    // would take only about 100 ms.
    velmor::test::WaitSpansScope real({});
    mon->_EnableCoordinatedShutdown();
    velmor::test::ReportCapture capture;
    _LcStopCoordinator coordinator(mon);
    const auto start = Clock::now();
    coordinator._ExecuteCoordinatedShutdownGate();
    const auto took = Clock::now() - start;
    // The lower limit is exact, as 50 sleeps of 20 ms cannot take less than 1000 ms; the upper one
    // only catches a hang.
    EXPECT_GE(took, 1s);
    EXPECT_LT(took, 1s + kWaitBound);
    EXPECT_TRUE(AnyLineHas(capture.Reports(), "The coordinated shutdown did not complete."));
}

TEST_F(StopCoordinator, ShutdownStoppedMidPassLeavesTheRestUntouched) {
    // Five stuck application blocks, 40 ms each.
    velmor::test::WaitSpansScope shorter({.singleStepMS = 2, .shutdownPhaseMS = 200});
    std::vector<std::shared_ptr<_LcCeaseTLB>> blocks;
    for (long long uid = 1001; uid <= 1005; ++uid)
        blocks.push_back(Block(uid, true));
    const auto fw = Block(1006, false);
    mon->_EnableCoordinatedShutdown();
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        // Sorted latest first: the second block waited for is 1004.
        const auto deadline = Clock::now() + kWaitBound;
        while (!blocks[3]->_isCeasingGateOpened() && Clock::now() < deadline)
            std::this_thread::sleep_for(kPoll);
        // 10 ms lies well inside the 40 ms wait for block 1004, so the stop arrives before the
        // pass can go on to 1003.
        std::this_thread::sleep_for(10ms);
        mon->_StopCoordinatedShutdown();
        stopped.store(true);
    });
    _LcStopCoordinator coordinator(mon);
    coordinator._ExecuteCoordinatedCeasingGate();
    stopper.join();
    ASSERT_TRUE(stopped.load());
    // Listed in the order of the pass, 1005 down to 1001, so the gates opened before the stop form
    // the front of the list.
    const std::vector<bool> opened = {blocks[4]->_isCeasingGateOpened(), blocks[3]->_isCeasingGateOpened(),
                                      blocks[2]->_isCeasingGateOpened(), blocks[1]->_isCeasingGateOpened(),
                                      blocks[0]->_isCeasingGateOpened()};
    EXPECT_EQ(opened, (std::vector<bool>{true, true, false, false, false}));
    // This block started last, yet it is untouched: the pass takes the application blocks before
    // the framework blocks.
    EXPECT_FALSE(fw->_isCeasingGateOpened());
    // The monitor's bit is set although the pass over the blocks was cut short.
    EXPECT_TRUE(GateBit(_ELcMonStateFlag::ebfCeasingGate));
}

TEST_F(StopCoordinator, MainRunnerLeavesItsOwnBlockOutAndKeepsItsLifeSignMoving) {
    // The hub emblem makes this the main block, the one that belongs to the main runner itself.
    const auto hub = Block(1000, false, true);
    CeasingTask other{Block(1001, false)};
    mon->_ActivateCsdsByMR(20);
    mon->_EnableCoordinatedShutdown();
    std::thread mover([&other] { other.Run(); });
    _LcStopCoordinator coordinator(mon);
    ASSERT_TRUE(coordinator._isManagedByMR());
    const long long before = hub->ceaseAliveCounter();
    RunGates(coordinator);
    mover.join();
    // The main runner is the one executing the gates; a wait for its own block could only run into
    // the time-out.
    EXPECT_FALSE(hub->_isCeasingGateOpened());
    EXPECT_TRUE(other.block->_isDeceased());
    // No thread runs the hub's task here, so the growth comes from the coordinator, which moves
    // the counter on the main runner's behalf.
    EXPECT_GT(hub->ceaseAliveCounter(), before);
}

TEST_F(StopCoordinator, ForcedBlockFollowsTheMonitorGatesAndEndsDeceased) {
    CeasingTask late{Block(1001, true)};
    mon->_EnableCoordinatedShutdown();
    late.block->UpdateCeaseState(true);  // as the wait's time-out does: no pass will reach it
    std::thread mover([&late] { late.Run(); });
    for (const _ELcMonStateFlag gate :
         {_ELcMonStateFlag::ebfCeasingGate, _ELcMonStateFlag::ebfPreShutdownGate, _ELcMonStateFlag::ebfShutdownGate}) {
        // Gives the task time to reach its next wait, so that the gate opens for a task already
        // waiting.
        std::this_thread::sleep_for(5ms);
        // No coordinator takes part: the gates open on the monitor alone and in their fixed order,
        // and the forced block has to follow them.
        mon->_OpenCoordinatedGate(gate);
    }
    mover.join();
    EXPECT_TRUE(late.block->_isDeceased());
    EXPECT_EQ(late.teardowns, 1);
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
