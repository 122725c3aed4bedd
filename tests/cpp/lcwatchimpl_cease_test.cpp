// The monitor's wait for the tasks' cease blocks before the ceasing gate: what it
// collects, passes over and waits for, how it orders the lists, and how it ends (no
// task left to wait for, the shutdown stopped, the time-out), with shortened timespans
// but one case at the real bound.
#include <nanobind/nanobind.h>

#include "embedded_python.hpp"
#include "lcmon_fakes.hpp"
#include "report_capture.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_ELcCeaseTLBState;
using velmor::_LcCeaseTLB;
using velmor::_LcMonitorImpl;
using velmor::_LcTLB;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr long long kPass = 7;
// Shortened: 2 ms steps, 300 ms in all before the time-out.
constexpr _LcMonitorImpl::_WaitTimespans kShortSpans{.singleStepMS = 2,
                                                     .openGateMS = 20,
                                                     .shutdownRequestMS = 40,
                                                     .shutdownPhaseMS = 200,
                                                     .shutdownPhaseFwcMS = 100};
constexpr auto kShortTotal = 300ms;
// For the tests where something ends the wait early: the wait counts its steps, so on a
// loaded machine the short spans could run out before a late stopper thread even runs.
constexpr _LcMonitorImpl::_WaitTimespans kLongSpans = [] {
    auto spans = kShortSpans;
    spans.shutdownPhaseMS = 5000;
    return spans;
}();
constexpr auto kLongTotal = 5100ms;
// A wait that ends early ends well before this; a scheduler hiccup stays below it.
constexpr auto kEarly = 150ms;
constexpr auto kWaitBound = 10s;

struct CeaseLists : testing::Test {
    velmor::test::WaitSpansScope spans{kShortSpans};
    std::shared_ptr<_LcMonitorImpl> mon = _LcMonitorImpl::Create(kPass, nullptr, nullptr);

    void TearDown() override { mon->CleanUpByOwnerRequest(kPass); }

    std::shared_ptr<_LcTLB> Register(long long uid_, bool bUTask_ = false, bool isFwHub_ = false) {
        // Distinct start times, so that the order by start is the order of registration.
        std::this_thread::sleep_for(1ms);
        return mon->_CreateTLB(std::make_shared<velmor::test::FakeLcTask>(), velmor::test::Emblem(uid_, isFwHub_),
                               velmor::test::ValidSheet(), bUTask_);
    }
    std::shared_ptr<_LcCeaseTLB> Cease(long long uid_, bool bEnding_ = false) {
        return mon->_CreateCeaseTLB(uid_, velmor::_Mutex::Create(), bEnding_);
    }
    // The wait, and how long it took.
    std::pair<std::optional<_LcMonitorImpl::_CeaseTLBLists>, Clock::duration> Wait(bool bRSorted_ = true) {
        const auto start = Clock::now();
        auto lists = mon->_GetCeaseTLBLists(_ELcCeaseTLBState::eRFTPrepareCeasing, bRSorted_);
        return {std::move(lists), Clock::now() - start};
    }
};

std::vector<long long> Uids(const std::vector<std::shared_ptr<_LcCeaseTLB>>& blocks_) {
    std::vector<long long> uids;
    for (const auto& b : blocks_)
        uids.push_back(b->lcStaticTLB()->taskEmblem().dtaskUID.value_or(0));
    return uids;
}

TEST_F(CeaseLists, CeaseBlockAnswersWithTheMonitorThatMadeIt) {
    (void)Register(1001);
    const auto cease = Cease(1001);
    mon->_EnableCoordinatedShutdown();
    const auto newer = _LcMonitorImpl::Create(kPass, nullptr, nullptr);  // now the registered one, idle
    EXPECT_TRUE(cease->_isCsdsRunning());
    mon->CleanUpByOwnerRequest(kPass);
    EXPECT_FALSE(cease->_isCsdsRunning());
    newer->CleanUpByOwnerRequest(kPass);
}

TEST_F(CeaseLists, NoneWhileTheShutdownDoesNotRunOrTheMonitorIsReleased) {
    (void)Register(1001);
    (void)Cease(1001);
    EXPECT_FALSE(Wait().first);
    mon->_EnableCoordinatedShutdown();
    mon->CleanUpByOwnerRequest(kPass);
    EXPECT_FALSE(Wait().first);
}

TEST_F(CeaseLists, EveryTaskWithItsBlockReturnsAfterOneScanSortedByKindAndLatestStart) {
    for (const auto& [uid, xtask] : {std::pair{1001, false}, {1002, true}, {1003, false}, {1004, true}}) {
        (void)Register(uid, xtask);
        (void)Cease(uid);
    }
    mon->_EnableCoordinatedShutdown();
    velmor::test::WaitSpansScope slowSteps({.singleStepMS = 1000});
    const auto [sorted, took] = Wait();
    ASSERT_TRUE(sorted);
    EXPECT_LT(took, kEarly);  // no sleep
    EXPECT_EQ(Uids(sorted->fwTasks), (std::vector<long long>{1003, 1001}));
    EXPECT_EQ(Uids(sorted->xTasks), (std::vector<long long>{1004, 1002}));
    const auto unsorted = Wait(false).first;
    EXPECT_EQ(Uids(unsorted->fwTasks), (std::vector<long long>{1001, 1003}));
    EXPECT_EQ(Uids(unsorted->xTasks), (std::vector<long long>{1002, 1004}));
}

TEST_F(CeaseLists, EndedOrEndingBlocksAndOtherStatesAreNeitherCollectedNorWaitedFor) {
    (void)Register(1001);
    (void)Cease(1001, true);  // ending: the task is aborting
    (void)Register(1002);
    const auto deceased = Cease(1002);
    for (int hop = 0; hop < 4; ++hop)
        deceased->HopToNextCeaseState(false);
    ASSERT_TRUE(deceased->_isDeceased());
    (void)Register(1003, true);
    Cease(1003)->HopToNextCeaseState(false);  // entering its ceasing already
    (void)Register(1004);
    Cease(1004)->CleanUp();
    mon->_EnableCoordinatedShutdown();
    const auto [lists, took] = Wait();
    ASSERT_TRUE(lists);
    EXPECT_LT(took, kEarly);
    EXPECT_TRUE(lists->fwTasks.empty());
    EXPECT_TRUE(lists->xTasks.empty());
}

TEST_F(CeaseLists, TaskThatGetsItsBlockDuringTheWaitIsCollectedAndEndsTheWait) {
    const velmor::test::WaitSpansScope longer{kLongSpans};
    (void)Register(1001);
    mon->_EnableCoordinatedShutdown();
    auto late = std::async(std::launch::async, [this] {
        std::this_thread::sleep_for(20ms);
        return Cease(1001);
    });
    const auto [lists, took] = Wait();
    ASSERT_TRUE(lists);
    EXPECT_LT(took, kLongTotal);
    EXPECT_EQ(Uids(lists->fwTasks), (std::vector<long long>{1001}));
    EXPECT_EQ(late.get()->ceaseState(), _ELcCeaseTLBState::eRFTPrepareCeasing);
}

// How a waited-for task, never getting a cease block, ends.
struct GoneCase {
    const char* name;
    void (*end)(_LcMonitorImpl&, _LcTLB&);
};
const GoneCase kGoneCases[] = {
    {"Terminated", [](_LcMonitorImpl&, _LcTLB& t) { t.lcDynamicTLB()->_SetTaskState(velmor::_ELcTLBTaskState::eDone); }},
    {"CleanedUp", [](_LcMonitorImpl&, _LcTLB& t) { t.CleanUp(); }},
    {"Invalid", [](_LcMonitorImpl&, _LcTLB& t) { t.lcDynamicTLB()->CleanUp(); }},
};

class CeaseListsGone : public CeaseLists, public testing::WithParamInterface<GoneCase> {};

TEST_P(CeaseListsGone, WaitedForTaskThatEndsWithoutBlockIsPassedOver) {
    const auto gone = Register(1001);
    (void)Register(1002);
    (void)Cease(1002);
    mon->_EnableCoordinatedShutdown();
    std::thread ender([this, gone, end = GetParam().end] {
        std::this_thread::sleep_for(20ms);
        end(*mon, *gone);
    });
    const auto [lists, took] = Wait();
    ender.join();
    ASSERT_TRUE(lists);
    EXPECT_LT(took, kEarly);
    EXPECT_EQ(Uids(lists->fwTasks), (std::vector<long long>{1002}));
}

INSTANTIATE_TEST_SUITE_P(Table, CeaseListsGone, testing::ValuesIn(kGoneCases),
                         [](const testing::TestParamInfo<GoneCase>& p) { return std::string(p.param.name); });

bool HasTimeOutWarning(const std::vector<std::string>& lines_) {
    return std::ranges::any_of(lines_, [](const std::string& l) {
        return l.find("1 task(s) did not reach their cease state") != std::string::npos;
    });
}

// Release mode on or off: the time-out's urgent warning is logged only in release mode.
class CeaseListsTimeOut : public CeaseLists, public testing::WithParamInterface<bool> {};

TEST_P(CeaseListsTimeOut, StillReturnsTheCollectedTasks) {
    (void)Register(1001);  // never gets a cease block
    (void)Register(1002, true);
    (void)Cease(1002);
    mon->_EnableCoordinatedShutdown();
    velmor::_LogConfig config(GetParam(), velmor::_ELogLevel::eTrace, velmor::_ELogLevel::eTrace);
    velmor::test::ReportCapture capture;
    const auto [lists, took] = Wait();
    const auto lines = capture.Reports();
    config._RestoreDefault();
    ASSERT_TRUE(lists);
    EXPECT_GE(took, kShortTotal);
    EXPECT_TRUE(lists->fwTasks.empty());
    EXPECT_EQ(Uids(lists->xTasks), (std::vector<long long>{1002}));
    EXPECT_EQ(HasTimeOutWarning(lines), GetParam());
}

INSTANTIATE_TEST_SUITE_P(ReleaseMode, CeaseListsTimeOut, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& p) { return p.param ? "On" : "Off"; });

TEST_F(CeaseLists, ShutdownStoppedDuringTheWaitDropsWhatWasCollected) {
    const velmor::test::WaitSpansScope longer{kLongSpans};
    (void)Register(1001);
    (void)Register(1002);
    (void)Cease(1002);
    mon->_EnableCoordinatedShutdown();
    std::thread stopper([this] {
        std::this_thread::sleep_for(20ms);
        mon->_StopCoordinatedShutdown();
    });
    const auto [lists, took] = Wait();
    stopper.join();
    EXPECT_FALSE(lists);
    EXPECT_LT(took, kLongTotal);
}

// A rest on the monitor ends at the publication that makes its condition hold (the
// shutdown gate opens, the coordinated shutdown stops), not at one that leaves it false
// (an earlier gate), and a block's ending rest ends with it; else it lasts its whole span.
enum class RestChange { eNone, eShutdownGate, eCeasingGate, eStop };
struct MonRestCase {
    const char* name;
    RestChange change;
    bool expectEnded;
};
constexpr MonRestCase kMonRestCases[] = {{"ShutdownGateOpens", RestChange::eShutdownGate, true},
                                         {"ShutdownStops", RestChange::eStop, true},
                                         {"EarlierGateOnly", RestChange::eCeasingGate, false},
                                         {"NoChange", RestChange::eNone, false}};

TEST_F(CeaseLists, RestEndsAtThePublicationThatEndsTheShutdownsWait) {
    constexpr long long kRestMS = 400;  // well above kEarly
    constexpr auto kChangeDelay = 10ms;
    for (const MonRestCase& c : kMonRestCases) {
        for (const bool byBlock : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (byBlock ? " block" : " monitor"));
            const std::shared_ptr<_LcMonitorImpl> m = _LcMonitorImpl::Create(kPass, nullptr, nullptr);
            m->_EnableCoordinatedShutdown();
            (void)m->_CreateTLB(std::make_shared<velmor::test::FakeLcTask>(), velmor::test::Emblem(1001, false),
                                velmor::test::ValidSheet(), false);
            const std::shared_ptr<_LcCeaseTLB> block = m->_CreateCeaseTLB(1001, velmor::_Mutex::Create(), false);
            ASSERT_TRUE(block);
            // Rested on a thread of its own: the main thread rests in slices, whose looks
            // would end it without the publication's signal.
            bool ended = false;
            Clock::duration rested{};
            std::thread rester([&] {
                const auto start = Clock::now();
                if (byBlock)
                    block->_RestWhileCsdsEnds(kRestMS);
                else
                    ended = m->_RestUntil(kRestMS, [&m] { return !m->_isCsdsRunning() || m->_isCsdsShutdownGateOpened(); });
                rested = Clock::now() - start;
            });
            std::this_thread::sleep_for(kChangeDelay);
            switch (c.change) {
            case RestChange::eShutdownGate: m->_OpenCoordinatedGate(velmor::_ELcMonStateFlag::ebfShutdownGate); break;
            case RestChange::eCeasingGate: m->_OpenCoordinatedGate(velmor::_ELcMonStateFlag::ebfCeasingGate); break;
            case RestChange::eStop: m->_StopCoordinatedShutdown(); break;
            case RestChange::eNone: break;
            }
            rester.join();
            if (!byBlock) {
                EXPECT_EQ(ended, c.expectEnded);
            }
            if (c.expectEnded)
                EXPECT_LT(rested, kEarly);
            else
                EXPECT_GE(rested, std::chrono::milliseconds(kRestMS));
            m->CleanUpByOwnerRequest(kPass);
        }
    }
}

TEST_F(CeaseLists, MainRunnerKeepsItsAliveCounterMovingWhileItWaits) {
    (void)Register(1000, false, true);
    const auto mainCease = Cease(1000);
    (void)Register(1001);  // never gets a cease block
    mon->_ActivateCsdsByMR(20);
    mon->_EnableCoordinatedShutdown();
    ASSERT_TRUE(mon->_isCsdsManagedByMR());
    (void)Wait();
    // One sign per sleep: 150 sleeps of 2 ms before the time-out.
    EXPECT_EQ(mainCease->ceaseAliveCounter(), kShortSpans.shutdownPhaseMS / 2 + kShortSpans.shutdownPhaseFwcMS / 2);
}

// The fixed bound: 550 steps of 20 ms; the warning only in release mode, the default.
TEST_F(CeaseLists, RealBoundTimesOutAfterElevenSecondsWithAnUrgentWarning) {
    velmor::test::WaitSpansScope real({});
    (void)Register(1001);
    mon->_EnableCoordinatedShutdown();
    velmor::test::ReportCapture capture;
    const auto [lists, took] = Wait();
    ASSERT_TRUE(lists);
    EXPECT_GE(took, 11s);
    EXPECT_LT(took, 11s + kWaitBound);
    EXPECT_TRUE(HasTimeOutWarning(capture.Reports()));
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
