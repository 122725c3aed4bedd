// The lifecycle monitor as its C++ callers drive it: the state flags, the aging store,
// the coordinated-shutdown transitions with their run-state and history effects, block
// registration and attachment, the supervision pass and the alive reading, and the
// owner's release.
#include <nanobind/nanobind.h>

#include "embedded_python.hpp"
#include "lcmon_fakes.hpp"
#include "report_capture.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_thread.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskxsheet.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchimpl.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace nb = nanobind;

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_ELcMonStateFlag;
using velmor::_ELcSDRequest;
using velmor::_ELcTLBTaskState;
using velmor::_ELcXPhase;
using velmor::_HCLZ;
using velmor::_HCLZK;
using velmor::_LcMonitorImpl;
using velmor::_LcTLB;
using velmor::_LcTLBEmblem;
using velmor::_TlbSummary;
using Reports = std::vector<std::string>;
using F = _ELcMonStateFlag;

// The owner's pass. Create gets it, and CleanUpByOwnerRequest releases the monitor when it is
// given the same number: a request with kPass + 1 leaves the monitor valid. Tests that make a
// second monitor must release it with this value too.
constexpr long long kPass = 7;

using FakeTask = velmor::test::FakeLcTask;
using velmor::test::Emblem;
using velmor::test::ValidSheet;

// The calling thread's UID as the host gives it: the identity of its thread object.
long long CurThreadUID() {
    const nb::object thread = nb::module_::import_("threading").attr("current_thread")();
    return nb::cast<long long>(nb::module_::import_("builtins").attr("id")(thread));
}

// ---- The state flags.

TEST(LcMonStateFlag, PredicatesAndBitOperations) {
    EXPECT_TRUE(velmor::_IsCsdsIdle(F::ebfIdle));
    EXPECT_FALSE(velmor::_IsCsdsIdle(F::ebfCeasingGate));
    // Adding a flag that is already set and removing one that is not set both give the mask back
    // unchanged. The two gate flags are separate bits: with both set, taking away the shutdown
    // gate leaves the pre-shutdown gate.
    EXPECT_EQ(velmor::AddLcMonBitFlag(F::ebfCoordSDMode, F::ebfCoordSDMode), F::ebfCoordSDMode);
    EXPECT_EQ(velmor::RemoveLcMonBitFlag(F::ebfCoordSDMode, F::ebfCoordSDByMR), F::ebfCoordSDMode);
    const F both = velmor::AddLcMonBitFlag(F::ebfPreShutdownGate, F::ebfShutdownGate);
    EXPECT_TRUE(velmor::_IsCsdsGatePreShutdown(both));
    EXPECT_TRUE(velmor::_IsCsdsGateShutdown(both));
    EXPECT_FALSE(velmor::_IsCsdsRunning(both));
    EXPECT_EQ(velmor::RemoveLcMonBitFlag(both, F::ebfShutdownGate), F::ebfPreShutdownGate);
}

// ---- The aging store.

TEST(LcMonGC, EntryLeavesAtAgeElevenAndIsCleanedUpOnce) {
    // The first call enters the task at age 0 and each later call ages it by one, so it stands at
    // 10 after the loop. The call with a fresh task brings it to 11: it is cleaned up and leaves,
    // and the one entry left is the fresh task.
    velmor::_LcMonGC gc;
    auto task = std::make_shared<FakeTask>();
    gc.CleanUpItems({task});
    ASSERT_EQ(gc._items()->size(), 1u);
    EXPECT_EQ(gc._items()->front().itemAge(), 0);
    for (int step = 1; step <= velmor::_LcMonGC::kMaxItemAge; ++step)
        gc.CleanUpItems({task});  // handed in again: neither re-entered nor reset
    ASSERT_EQ(gc._items()->size(), 1u);
    EXPECT_EQ(gc._items()->front().itemAge(), 10);
    EXPECT_EQ(task->cleanUps, 0);
    gc.CleanUpItems({std::make_shared<FakeTask>()});
    ASSERT_EQ(gc._items()->size(), 1u);
    EXPECT_EQ(task->cleanUps, 1);
}

// A task handed in again in a later call adds no entry, but the same task twice within one call
// does. The two entries compare equal, since an entry's ID is the address of its task object.
TEST(LcMonGC, TwiceInOneStepGivesTwoEntries) {
    velmor::_LcMonGC gc;
    auto task = std::make_shared<FakeTask>();
    gc.CleanUpItems({task, task});
    ASSERT_EQ(gc._items()->size(), 2u);
    EXPECT_TRUE(gc._items()->at(0) == gc._items()->at(1));
    EXPECT_EQ(gc._items()->at(0).itemID(), reinterpret_cast<std::uintptr_t>(task.get()));
}

// Releasing the store does not clean up the tasks it holds, and a second release does no harm. The
// 12 further calls are more than an entry needs to age out, so a store that still worked would
// have raised cleanUps above 0.
TEST(LcMonGC, ReleasedStoreDoesNothing) {
    velmor::_LcMonGC gc;
    auto task = std::make_shared<FakeTask>();
    gc.CleanUpItems({task});
    gc.CleanUp();
    gc.CleanUp();
    EXPECT_EQ(gc._items(), nullptr);
    for (int step = 0; step < 12; ++step)
        gc.CleanUpItems({task});
    EXPECT_EQ(task->cleanUps, 0);
}

// ---- Construction, singleton and release.

struct MonitorFixture : testing::Test {
    // The order of these members matters: C++ initialises them as declared, and mon is built from
    // rs and xh.
    std::shared_ptr<_HCLZ> rs = std::make_shared<_HCLZ>();
    std::shared_ptr<velmor::_LcXPhaseHistory> xh = std::make_shared<velmor::_LcXPhaseHistory>(kPass);
    std::shared_ptr<_LcMonitorImpl> mon = _LcMonitorImpl::Create(kPass, rs, xh);

    // Both steps undo process-wide state: the monitor is registered statically, and the alarm
    // setting belongs to the _LcTLB class, so a value left behind would change the passes of later
    // tests. A test may already have released mon itself, as a repeated release does nothing.
    void TearDown() override {
        mon->CleanUpByOwnerRequest(kPass);
        _LcTLB::_SetAliveAlarmPasses(0);
    }
    [[nodiscard]] bool RunState(_HCLZK f_) const {
        return (static_cast<int>(rs->_mask()) & static_cast<int>(f_)) != 0;
    }
    // The default task is made anew on each call, so two registrations never share one by
    // accident. Tests that look a block up by thread must pass the thread's UID; the default of -1
    // serves the others. Registering a known uid_ gives back the block that is already there.
    std::shared_ptr<_LcTLB> Register(long long uid_, bool isFwHub_, bool bUTask_,
                                     std::shared_ptr<FakeTask> task_ = std::make_shared<FakeTask>(),
                                     long long threadUID_ = -1) {
        return mon->_CreateTLB(std::move(task_), Emblem(uid_, isFwHub_, threadUID_), ValidSheet(), bUTask_);
    }
};

using LcMonitor = MonitorFixture;

TEST_F(LcMonitor, FreshMonitorAnswersItsInitialState) {
    EXPECT_TRUE(mon->isValid());
    EXPECT_FALSE(mon->_isDummyMonitor());
    EXPECT_EQ(mon->_mainTLB(), nullptr);
    EXPECT_FALSE(mon->_lcMonRunPhaseFreqMS());
    EXPECT_EQ(mon->_ToString(), "");
    EXPECT_EQ(mon->_stateMask(), F::ebfIdle);
    EXPECT_EQ(mon->_tlbCount(), 0u);
    // One monitor is reachable through three static lookups: its own class, the dynamic blocks and
    // the cease blocks. Release must clear them together, or blocks would go on asking a monitor
    // that has ended.
    EXPECT_EQ(_LcMonitorImpl::_theLcMon(), mon);
    EXPECT_EQ(velmor::_LcDynamicTLB::_lcMonitor(), mon);
    EXPECT_EQ(velmor::_LcCeaseTLB::_lcMonitor(), mon);
    // Read with the default timespans: 11000 ms is the 550 steps of 20 ms that the cease-block
    // wait runs through before it times out.
    EXPECT_EQ(_LcMonitorImpl::_GetPerShutdownPhaseTotalWaitTimespanMS(), 11000);
    EXPECT_NE(velmor::_LcDummyDynamicTLB::_dummyTLB(), nullptr);
}

// A plain CleanUp and a request with the wrong pass are ignored without harm. The release with the
// right pass cleans up the blocks still registered, and it has to cope with one that was cleaned
// up before, which is why the second block is made invalid first.
TEST_F(LcMonitor, PlainCleanUpIsBannedAndReleaseIsOnce) {
    mon->CleanUp();
    EXPECT_TRUE(mon->isValid());
    mon->CleanUpByOwnerRequest(kPass + 1);
    EXPECT_TRUE(mon->isValid());
    auto task = std::make_shared<FakeTask>();
    const auto tlb = Register(1002, false, false, task);
    const auto invalidTlb = Register(1003, false, false);
    invalidTlb->CleanUp();
    mon->CleanUpByOwnerRequest(kPass);
    EXPECT_FALSE(mon->isValid());
    EXPECT_TRUE(tlb->isCleanedUp());
    EXPECT_EQ(mon->_mainTLB(), nullptr);
    EXPECT_FALSE(mon->_lcMonRunPhaseFreqMS());
    EXPECT_EQ(mon->_tlbCount(), 0u);
    EXPECT_EQ(_LcMonitorImpl::_theLcMon(), nullptr);
    EXPECT_EQ(velmor::_LcDynamicTLB::_lcMonitor(), nullptr);
    EXPECT_EQ(velmor::_LcDummyDynamicTLB::_dummyTLB(), nullptr);
    mon->CleanUpByOwnerRequest(kPass);  // nothing more
    // After the release the call still stores the period, but it no longer sets the flag. A
    // released monitor answers false to the idle question as well, so "not idle" must not be read
    // as "a shutdown is going on".
    mon->_ActivateCsdsByMR(100);        // kept all the same
    EXPECT_EQ(mon->_lcMonRunPhaseFreqMS(), 100);
    EXPECT_FALSE(mon->_isCsdsByMR());
    EXPECT_FALSE(mon->_isCsdsIdle());
}

// Creating a second monitor replaces the registered one. The release of the older must then leave
// the static lookups and the dummy block alone, because they belong to the newer; they are cleared
// when that one is released.
TEST_F(LcMonitor, OlderMonitorReleaseLeavesTheNewerOneInstalled) {
    const auto newer = _LcMonitorImpl::Create(kPass, rs, xh);
    mon->CleanUpByOwnerRequest(kPass);
    EXPECT_EQ(_LcMonitorImpl::_theLcMon(), newer);
    EXPECT_EQ(velmor::_LcCeaseTLB::_lcMonitor(), newer);
    EXPECT_NE(velmor::_LcDummyDynamicTLB::_dummyTLB(), nullptr);
    newer->CleanUpByOwnerRequest(kPass);
    EXPECT_EQ(_LcMonitorImpl::_theLcMon(), nullptr);
    EXPECT_EQ(velmor::_LcDummyDynamicTLB::_dummyTLB(), nullptr);
}

// ---- Coordinated-shutdown transitions: a start state, one trigger, the result.

enum class Start { eIdle, eActivated, eRunning, eRunningByMR, eStopped };
// eEnable calls without an argument, while eEnableTrue and eEnableFalse pass the value. Only the
// explicit false differs in the table: it drops an earlier activation by the main runner.
enum class Trigger { eActivate, eDeactivate, eEnable, eEnableTrue, eEnableFalse, eStop, eStopUnexpected, ePhase, eGate };

// One row of the transition table: the state to start from, the single call to make and what must
// hold afterwards.
struct CsdsCase {
    const char* name;
    Start start;
    Trigger trigger;
    F mask;                          // afterwards
    bool managed;                    // _isCsdsManagedByMR afterwards
    int shutdownPhaseEntries;        // eShutdownPhase recorded afterwards (0 or 1)
    bool shutdownPassed;             // eShutdownPassed recorded afterwards
    bool runStateRunning;            // eRStCsdsRnunning afterwards
    bool runStateStopped;            // eRStCsdsStopped afterwards
};
constexpr F Or(F a_, F b_) { return velmor::AddLcMonBitFlag(a_, b_); }
// A running shutdown has both bits. Stopping takes away the running bit and leaves the mode bit,
// so a stopped shutdown still counts as enabled and can't be mistaken for an idle monitor.
constexpr F kRun = Or(F::ebfCoordSDMode, F::ebfCoordSDRunning);
// Example: activation sets ebfCoordSDByMR, and enabling with false removes it and starts the
// shutdown, which gives kRun and managed false. With the shutdown already running the same call
// changes nothing, so the mask keeps ebfCoordSDByMR. After a stop, enabling is refused too. An
// unexpected stop marks the run state as stopped but leaves eShutdownPassed unset. Gates open in
// any of the states tried here, even idle.
constexpr CsdsCase kCsdsCases[] = {
    {"IdleActivate", Start::eIdle, Trigger::eActivate, F::ebfCoordSDByMR, false, 0, false, false, false},
    {"ActivatedDeactivate", Start::eActivated, Trigger::eDeactivate, F::ebfIdle, false, 0, false, false, false},
    {"IdleEnable", Start::eIdle, Trigger::eEnable, kRun, false, 1, false, true, false},
    {"IdleEnableTrue", Start::eIdle, Trigger::eEnableTrue, kRun, false, 1, false, true, false},
    {"ActivatedEnable", Start::eActivated, Trigger::eEnable, Or(kRun, F::ebfCoordSDByMR), true, 1, false, true, false},
    {"ActivatedEnableTrue", Start::eActivated, Trigger::eEnableTrue, Or(kRun, F::ebfCoordSDByMR), true, 1, false, true,
     false},
    {"ActivatedEnableFalse", Start::eActivated, Trigger::eEnableFalse, kRun, false, 1, false, true, false},
    {"RunningByMREnableFalseRefused", Start::eRunningByMR, Trigger::eEnableFalse, Or(kRun, F::ebfCoordSDByMR), true, 1,
     false, true, false},
    {"StoppedEnableRefused", Start::eStopped, Trigger::eEnable, F::ebfCoordSDMode, false, 1, true, false, true},
    {"RunningStop", Start::eRunning, Trigger::eStop, F::ebfCoordSDMode, false, 1, true, false, true},
    {"RunningStopUnexpected", Start::eRunning, Trigger::eStopUnexpected, F::ebfCoordSDMode, false, 1, false, false,
     true},
    {"IdleStopIgnored", Start::eIdle, Trigger::eStop, F::ebfIdle, false, 0, false, false, false},
    {"StoppedStopIgnored", Start::eStopped, Trigger::eStop, F::ebfCoordSDMode, false, 1, true, false, true},
    {"RunningPhase", Start::eRunning, Trigger::ePhase, kRun, false, 1, false, true, false},
    {"IdleGate", Start::eIdle, Trigger::eGate, F::ebfCeasingGate, false, 0, false, false, false},
    {"StoppedGateStays", Start::eStopped, Trigger::eGate, Or(F::ebfCoordSDMode, F::ebfCeasingGate), false, 1, true,
     false, true},
};

// Being a fixture with a parameter, it gives each row a new monitor, run state and history, so no
// row sees flags left by the one before.
class LcMonitorCsds : public MonitorFixture, public testing::WithParamInterface<CsdsCase> {};

TEST_P(LcMonitorCsds, FollowsTheTransitionTable) {
    // The start state is reached through the monitor's own calls and not by setting a mask, so the
    // rows also cover the side effects that those calls leave in the history and the run state.
    const CsdsCase& c = GetParam();
    switch (c.start) {
        case Start::eIdle: break;
        case Start::eActivated: mon->_ActivateCsdsByMR(100); break;
        case Start::eRunning: mon->_EnableCoordinatedShutdown(); break;
        case Start::eRunningByMR:
            mon->_ActivateCsdsByMR(100);
            mon->_EnableCoordinatedShutdown();
            break;
        case Start::eStopped:
            mon->_EnableCoordinatedShutdown();
            mon->_StopCoordinatedShutdown();
            break;
    }
    switch (c.trigger) {
        case Trigger::eActivate: mon->_ActivateCsdsByMR(100); break;
        // An empty period is the request to deactivate; there is no separate call for it.
        case Trigger::eDeactivate: mon->_ActivateCsdsByMR(std::nullopt); break;
        case Trigger::eEnable: mon->_EnableCoordinatedShutdown(); break;
        case Trigger::eEnableTrue: mon->_EnableCoordinatedShutdown(true); break;
        case Trigger::eEnableFalse: mon->_EnableCoordinatedShutdown(false); break;
        case Trigger::eStop: mon->_StopCoordinatedShutdown(); break;
        case Trigger::eStopUnexpected: mon->_StopCoordinatedShutdown(true); break;
        case Trigger::ePhase: mon->_HMDivCD(_ELcSDRequest::eRShutdown); break;
        case Trigger::eGate: mon->_OpenCoordinatedGate(F::ebfCeasingGate); break;
    }
    EXPECT_EQ(mon->_stateMask(), c.mask);
    EXPECT_EQ(mon->_isCsdsManagedByMR(), c.managed);
    // The history answers whether a phase is set, so the row's number is turned into a yes or no
    // before it is compared.
    EXPECT_EQ(xh->IsLcExecutionStateSet(_ELcXPhase::eShutdownPhase), c.shutdownPhaseEntries == 1);
    EXPECT_EQ(xh->IsLcExecutionStateSet(_ELcXPhase::eShutdownPassed), c.shutdownPassed);
    EXPECT_EQ(RunState(_HCLZK::eRStCsdsRnunning), c.runStateRunning);
    EXPECT_EQ(RunState(_HCLZK::eRStCsdsStopped), c.runStateStopped);
    // The monitor's own answers are checked against the free predicates applied to the expected
    // mask, so the two ways of asking can't drift apart.
    EXPECT_EQ(mon->_isCsdsIdle(), c.mask == F::ebfIdle);
    EXPECT_EQ(mon->_isCsdsEnabled(), velmor::_IsCsdsEnabled(c.mask));
    EXPECT_EQ(mon->_isCsdsRunning(), velmor::_IsCsdsRunning(c.mask));
    EXPECT_EQ(mon->_isCsdsByMR(), velmor::_IsCsdsByMR(c.mask));
}
INSTANTIATE_TEST_SUITE_P(Table, LcMonitorCsds, testing::ValuesIn(kCsdsCases),
                         [](const testing::TestParamInfo<CsdsCase>& p) { return std::string(p.param.name); });

// With no phase set before, enabling starts at eRPreShutdown and passes it on to the run state.
// The run state does not name the main runner, since no activation came first.
TEST_F(LcMonitor, EnableSetsPreShutdownPhaseAndTellsTheRunState) {
    rs->_HMLZBC({.bFwssmEnabled_ = true});  // the services' gates run: enabling expires them
    mon->_EnableCoordinatedShutdown();
    EXPECT_EQ(mon->_hpDivAC(), _ELcSDRequest::eRPreShutdown);
    EXPECT_EQ(rs->_HMLZAK(), _ELcSDRequest::eRPreShutdown);
    EXPECT_TRUE(RunState(_HCLZK::eRStFwSSMExpired));
    EXPECT_FALSE(rs->_byMainRunner());
}

// A phase set by hand reaches the run state at once, even while the shutdown is idle. Enabling
// fills in eRPreShutdown only where no phase is set, so it must not turn eRShutdown back to the
// earlier phase.
TEST_F(LcMonitor, PhaseSetBeforeEnableStays) {
    EXPECT_FALSE(mon->_hpDivAC());
    mon->_HMDivCD(_ELcSDRequest::eRShutdown);
    EXPECT_EQ(rs->_HMLZAK(), _ELcSDRequest::eRShutdown);
    mon->_EnableCoordinatedShutdown();
    EXPECT_EQ(mon->_hpDivAC(), _ELcSDRequest::eRShutdown);
}

// The latest period wins, 50 over 100. Deactivating clears the flag but not the period, so a
// stored period is no sign that the main runner is active.
TEST_F(LcMonitor, ActivationKeepsThePeriodAcrossDeactivation) {
    mon->_ActivateCsdsByMR(100);
    mon->_ActivateCsdsByMR(50);
    EXPECT_EQ(mon->_lcMonRunPhaseFreqMS(), 50);
    mon->_ActivateCsdsByMR(std::nullopt);
    EXPECT_TRUE(mon->_isCsdsIdle());
    EXPECT_EQ(mon->_lcMonRunPhaseFreqMS(), 50);
}

// A value the monitor does not accept as a gate must not reach the mask, where it would make an
// idle monitor look busy. It gives exactly one report.
TEST_F(LcMonitor, ForeignGateFlagIsReportedAndChangesNothing) {
    velmor::test::ReportCapture capture;
    mon->_OpenCoordinatedGate(static_cast<F>(64));
    EXPECT_EQ(mon->_stateMask(), F::ebfIdle);
    EXPECT_EQ(capture.Reports(), Reports{"FTL -10425"});
}

// The block is made before the shutdown is enabled and its answers change afterwards, so it has to
// ask the monitor each time and can't keep a copy from its creation.
TEST_F(LcMonitor, BlocksAnswerTheShutdownPredicatesFromTheMonitor) {
    const auto tlb = Register(1002, false, false);
    EXPECT_FALSE(tlb->_isCsdsEnabled());
    mon->_EnableCoordinatedShutdown();
    mon->_OpenCoordinatedGate(F::ebfShutdownGate);
    EXPECT_TRUE(tlb->_isCsdsEnabled());
    EXPECT_TRUE(tlb->_isCsdsRunning());
    EXPECT_TRUE(tlb->_isCsdsShutdownGateOpened());
}

// ---- Registration and attachment.

TEST_F(LcMonitor, RegistrationReturnsTheFirstBlockAndTracksTheMainBlock) {
    velmor::test::ReportCapture capture;
    const auto hub = Register(1001, true, false);
    ASSERT_NE(hub, nullptr);
    EXPECT_EQ(mon->_mainTLB(), hub);
    // The uid decides, not the rest of the emblem: the second registration of 1001 says it is no
    // hub, yet it gets the hub's block and the main block stays.
    EXPECT_EQ(Register(1001, false, false), hub);
    EXPECT_EQ(mon->_mainTLB(), hub);
    // A hub with a new uid takes over as the main block. The former one stays registered, which
    // makes the count 2.
    const auto hub2 = Register(1005, true, false);
    EXPECT_EQ(mon->_mainTLB(), hub2);
    EXPECT_EQ(mon->_tlbCount(), 2u);
    EXPECT_TRUE(capture.Reports().empty());
}

// Each call breaks one precondition: a valid task, a filled emblem, a valid sheet, a uid and a
// mutex. Refusal shows in the null result alone, so callers have to check it.
TEST_F(LcMonitor, RefusedRegistrationsReportNothing) {
    velmor::test::ReportCapture capture;
    auto invalidTask = std::make_shared<FakeTask>();
    invalidTask->valid = false;
    EXPECT_EQ(mon->_CreateTLB(invalidTask, Emblem(1002), ValidSheet(), false), nullptr);
    EXPECT_EQ(mon->_CreateTLB(std::make_shared<FakeTask>(), _LcTLBEmblem{}, ValidSheet(), false), nullptr);
    EXPECT_EQ(mon->_CreateTLB(std::make_shared<FakeTask>(), std::nullopt, ValidSheet(), false), nullptr);
    EXPECT_EQ(mon->_CreateTLB(std::make_shared<FakeTask>(), Emblem(1002), std::make_shared<velmor::_TaskXSheet>(),
                              false),
              nullptr);
    EXPECT_EQ(mon->_CreateCeaseTLB(std::nullopt, velmor::_Mutex::Create(), false), nullptr);
    EXPECT_EQ(mon->_CreateCeaseTLB(1002, nullptr, false), nullptr);
    // The arguments are good here; the call fails because no task 1002 is registered, the attempts
    // above having been refused. A cease block needs its task's block first.
    EXPECT_EQ(mon->_CreateCeaseTLB(1002, velmor::_Mutex::Create(), false), nullptr);
    EXPECT_EQ(mon->_tlbCount(), 0u);
    EXPECT_TRUE(capture.Reports().empty());
}

// The static creators take no monitor and find the registered one themselves, so they work on the
// fixture's monitor.
TEST_F(LcMonitor, CreationGoesThroughTheRegisteredMonitor) {
    const auto tlb = velmor::_LcDynamicTLB::_CreateTLBFor(std::make_shared<FakeTask>(), Emblem(1002), ValidSheet(),
                                                          false);
    ASSERT_NE(tlb, nullptr);
    EXPECT_EQ(mon->_tlbCount(), 1u);
    const auto cease = velmor::_LcCeaseTLB::_CreateCeaseTLBFor(1002, velmor::_Mutex::Create(), false);
    ASSERT_NE(cease, nullptr);
    EXPECT_EQ(tlb->lcCeaseTLB(), cease);
    EXPECT_TRUE(cease->_isPrepareCeasing());
    // A second cease block for the same task replaces the first and invalidates it. Whoever still
    // holds the old pointer has an object that is alive but no longer valid.
    const auto second = mon->_CreateCeaseTLB(1002, velmor::_Mutex::Create(), true);
    EXPECT_EQ(tlb->lcCeaseTLB(), second);
    EXPECT_FALSE(cease->isValid());  // one cease block at a time
}

// Attachment goes through three stages: no block, then a running task with or without a cease
// block, then a deceased cease block. The last detaches the thread although its task state is
// still eRunning.
TEST_F(LcMonitor, CurrentThreadAttachment) {
    const long long self = CurThreadUID();
    EXPECT_EQ(mon->_GetCurrentTLB(), nullptr);
    EXPECT_FALSE(mon->_isCurThreadAttachedToFW());
    const auto tlb = Register(1002, false, false, std::make_shared<FakeTask>(), self);
    EXPECT_EQ(mon->_GetCurrentTLB(), tlb);
    EXPECT_TRUE(mon->_isCurThreadAttachedToFW());
    tlb->lcDynamicTLB()->_SetTaskState(velmor::_ELcTLBTaskState::eRunning);
    const auto cease = mon->_CreateCeaseTLB(1002, velmor::_Mutex::Create(), false);
    EXPECT_TRUE(mon->_isCurThreadAttachedToFW());
    for (int hop = 0; hop < 5; ++hop)
        cease->HopToNextCeaseState(false);  // to deceased, while the dynamic part still runs
    EXPECT_FALSE(mon->_isCurThreadAttachedToFW());
}

// With no cease block to ask, the task state decides: eDone alone detaches the thread.
TEST_F(LcMonitor, TerminatedTaskWithoutCeaseBlockIsDetached) {
    const long long self = CurThreadUID();
    const auto tlb = Register(1002, false, false, std::make_shared<FakeTask>(), self);
    tlb->lcDynamicTLB()->_SetTaskState(velmor::_ELcTLBTaskState::eDone);
    EXPECT_FALSE(mon->_isCurThreadAttachedToFW());
}

// A thread object made where an ended task's one was carries its identity: the ended
// task's block, registered first, is not the new thread's.
TEST_F(LcMonitor, EndedTasksBlockIsNotFoundByTheIdentityItsThreadLeft) {
    const long long self = CurThreadUID();
    const auto ended = std::make_shared<FakeTask>();
    const auto stale = Register(1002, false, false, ended, self);
    // Only the task object turns invalid; its block stays registered under the same thread UID.
    // The lookup therefore has to check the task as well as the UID and search on past a stale
    // match, or the new thread would get the block of 1002 in place of 1003.
    ended->valid = false;  // cleaned up: its host thread object may be gone
    EXPECT_EQ(mon->_GetCurrentTLB(), nullptr);
    EXPECT_FALSE(mon->_isCurThreadAttachedToFW());
    const auto own = Register(1003, false, false, std::make_shared<FakeTask>(), self);
    EXPECT_EQ(mon->_GetCurrentTLB(), own);
    EXPECT_NE(own, stale);
}

// Each thread writes to its own slot of the two arrays, so they need no lock, and the comparison
// is left to the main thread. That thread registered nothing and must find nothing, even with two
// blocks present.
TEST_F(LcMonitor, EachThreadFindsItsOwnBlock) {
    constexpr int kThreads = 2;
    std::array<std::shared_ptr<_LcTLB>, kThreads> own{}, found{};
    velmor::test::RunOnAttachedThreads(kThreads, [&](int i) {
        own[i] = Register(1002 + i, false, false, std::make_shared<FakeTask>(), CurThreadUID());
        found[i] = mon->_GetCurrentTLB();
    });
    for (int i = 0; i < kThreads; ++i) {
        ASSERT_NE(own[i], nullptr);
        EXPECT_EQ(found[i], own[i]) << i;
    }
    EXPECT_EQ(mon->_GetCurrentTLB(), nullptr);  // this thread registered none
}

// Blocks are found by the identity of the Python thread object. A block registered under the
// runtime's thread ID is accepted but never matches the thread that asks.
TEST_F(LcMonitor, KernelThreadIdIsNotTheKey) {
    Register(1002, false, false, std::make_shared<FakeTask>(), velmor::_TaskKit::GetCurPyThreadRuntimeID());
    EXPECT_EQ(mon->_GetCurrentTLB(), nullptr);
    EXPECT_FALSE(mon->_isCurThreadAttachedToFW());
}

TEST_F(LcMonitor, ThreadThatNeverRanPythonHasNoBlockAndStaysUnknown) {
    Register(1002, false, false, std::make_shared<FakeTask>(), CurThreadUID());
    const auto activeThreads = [] { return nb::cast<long long>(nb::module_::import_("threading").attr("active_count")()); };
    const long long before = activeThreads();
    bool found = true;
    bool attached = true;
    {
        // The GIL is given up before the join: if the new thread had to take it while this one
        // held it and waited, neither could go on.
        const nb::gil_scoped_release detached;
        std::thread([&] {
            found = mon->_GetCurrentTLB() != nullptr;
            attached = mon->_isCurThreadAttachedToFW();
        }).join();
    }
    EXPECT_FALSE(found);
    EXPECT_FALSE(attached);
    EXPECT_EQ(activeThreads(), before);  // no stand-in thread object was registered for it
}

// ---- Supervision.

TEST_F(LcMonitor, PassCountsAndKeepsTheUnchangedCounter) {
    Register(1001, true, false)->lcDynamicTLB()->_SetTaskState(velmor::_ELcTLBTaskState::eRunning);
    _TlbSummary sum;
    // The main block is left out of the counts, so they stay at 0 as in a new summary. The first
    // pass thus already counts as unchanged and gives 1.
    mon->_Update(&sum);  // only the main block: all counts 0
    EXPECT_EQ(sum.unchangedCounter(), 1);
    EXPECT_EQ(sum.numTasks(), 0);
    EXPECT_FALSE(sum.lifeSignAlarmReport());

    Register(1002, false, false)->lcDynamicTLB()->_SetTaskState(velmor::_ELcTLBTaskState::eRunning);
    Register(501003, false, true)->lcDynamicTLB()->_SetTaskState(velmor::_ELcTLBTaskState::eRunning);
    (void)Register(501004, false, true);  // not started: counted, not running
    mon->_Update(&sum);
    // Three tasks besides the main one: 1002, 501003 and 501004. Two are X tasks, so the core
    // count is 3 - 2 = 1; two run, one of them an X task, so 2 - 1 = 1 core task runs. The counts
    // moved, which sets the unchanged counter back to 0, and the next equal pass makes it 1.
    EXPECT_EQ(sum.unchangedCounter(), 0);
    EXPECT_EQ(sum.numTasks(), 3);
    EXPECT_EQ(sum.numXTasks(), 2);
    EXPECT_EQ(sum.numRunningTasks(), 2);
    EXPECT_EQ(sum.numRunningXTasks(), 1);
    EXPECT_EQ(sum.numCoreTasks(), 1);
    EXPECT_EQ(sum.numRunningCoreTasks(), 1);
    mon->_Update(&sum);
    EXPECT_EQ(sum.unchangedCounter(), 1);
}

TEST_F(LcMonitor, AlarmEntriesFormTheReport) {
    // With a limit of 2, three passes are enough for a task whose counter never moves. Task 1003
    // counts up before each pass and so must stay out of the report, although it runs just as
    // long.
    _LcTLB::_SetAliveAlarmPasses(2);
    Register(1002, false, false)->lcDynamicTLB()->_SetTaskState(velmor::_ELcTLBTaskState::eRunning);
    const auto lively = Register(1003, false, false);
    lively->lcDynamicTLB()->_SetTaskState(velmor::_ELcTLBTaskState::eRunning);
    _TlbSummary sum;
    for (int pass = 0; pass < 3; ++pass) {
        lively->lcDynamicTLB()->IncrementAliveCounter();
        mon->_Update(&sum);
    }
    ASSERT_TRUE(sum.lifeSignAlarmReport());
    EXPECT_NE(sum.lifeSignAlarmReport()->find("Task1002"), std::string::npos);
    EXPECT_EQ(sum.lifeSignAlarmReport()->find("Task1003"), std::string::npos);
}

TEST_F(LcMonitor, PassDropsInvalidBlocksAndAgesFinishedAppTasks) {
    const auto hub = Register(1001, true, false);
    hub->lcDynamicTLB()->IncrementAliveCounter();
    hub->lcDynamicTLB()->IncrementAliveCounter();
    auto appTask = std::make_shared<FakeTask>();
    Register(501002, false, true, appTask)->lcDynamicTLB()->_SetTaskState(velmor::_ELcTLBTaskState::eDone);
    auto coreTask = std::make_shared<FakeTask>();
    Register(1002, false, false, coreTask)->lcDynamicTLB()->_SetTaskState(velmor::_ELcTLBTaskState::eDone);
    // Cleaned up before the first pass, the hub is dropped by it, and the count falls from 3 to 2.
    // The monitor still keeps hold of it as the main block, so its last reading of 2 can be had
    // afterwards.
    hub->CleanUp();
    mon->_Update();
    EXPECT_EQ(mon->_tlbCount(), 2u);  // the main block left, the finished ones stay
    ASSERT_EQ(mon->_agingItems()->size(), 1u);
    EXPECT_EQ(mon->_agingItems()->front().item(), appTask);
    // The dropped main block stays readable with its last counts.
    const auto reading = mon->_GetAliveCounter();
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->aliveCtr, 2);
    EXPECT_EQ(mon->_mainTLB(), hub);
    // The app task entered the aging store at age 0 in the pass above, so 11 more passes bring it
    // to 11 and it is cleaned up once. The core task never enters the store, which leaves its
    // clean-up to its owner.
    for (int pass = 0; pass < 11; ++pass)
        mon->_Update();
    EXPECT_EQ(appTask->cleanUps, 1);
    EXPECT_EQ(coreTask->cleanUps, 0);
}

// A task object whose clean-up releases it, as a real task's does.
struct ReleasingTask final : velmor::_ILcTLBTask {
    bool valid = true;
    [[nodiscard]] bool isValid() const override { return valid; }
    void CleanUp() override { valid = false; }
};

// Whether a finished task's block goes depends on its task object being released. The rows differ
// in who releases it, the owner at once or the aging store after enough passes.
struct ReleaseCase {
    const char* name;
    bool bUTask;
    velmor::_ELcTLBTaskState state;
    bool releasedByOwner;  // else only the aging store can release it
    int passes;
    std::size_t blocksLeft;  // besides the main block
};
// For an app task left to the store, pass 1 enters it at age 0, pass 11 finds it at 10 and pass 12
// brings it to 11 and cleans it up, so 13 passes leave no block and 11 leave one. A finished core
// task stays for as long as its object is valid, and a running one stays even if its object is
// not.
constexpr ReleaseCase kReleaseCases[] = {
    {"FinishedAppTaskLeavesOnceAgedOut", true, velmor::_ELcTLBTaskState::eDone, false, 13, 0},
    {"FinishedAppTaskStaysWhileAging", true, velmor::_ELcTLBTaskState::eDone, false, 11, 1},
    {"ReleasedAppTaskLeavesAtOnce", true, velmor::_ELcTLBTaskState::eDone, true, 1, 0},
    {"ReleasedCoreTaskLeavesAtOnce", false, velmor::_ELcTLBTaskState::eDone, true, 1, 0},
    {"FinishedCoreTaskStaysWhileHeld", false, velmor::_ELcTLBTaskState::eDone, false, 13, 1},
    {"RunningTaskStays", false, velmor::_ELcTLBTaskState::eRunning, true, 1, 1},
};
class LcMonitorRelease : public MonitorFixture, public testing::WithParamInterface<ReleaseCase> {};

TEST_P(LcMonitorRelease, FinishedTaskLeavesNoBlockOnceReleased) {
    const ReleaseCase& c = GetParam();
    Register(1001, true, false);
    auto task = std::make_shared<ReleasingTask>();
    // Held weakly, so that the test itself does not keep the block alive and expired() shows
    // whether anyone else does. A block that left the monitor but was still held elsewhere would
    // pass the count check and fail this one.
    const std::weak_ptr<_LcTLB> block = mon->_CreateTLB(task, Emblem(501002), ValidSheet(), c.bUTask);
    ASSERT_FALSE(block.expired());
    block.lock()->lcDynamicTLB()->_SetTaskState(c.state);
    task->valid = !c.releasedByOwner;
    for (int pass = 0; pass < c.passes; ++pass)
        mon->_Update();
    EXPECT_EQ(mon->_tlbCount(), 1 + c.blocksLeft);
    EXPECT_EQ(block.expired(), c.blocksLeft == 0);  // nothing else keeps a dropped block
}
INSTANTIATE_TEST_SUITE_P(Table, LcMonitorRelease, testing::ValuesIn(kReleaseCases),
                         [](const testing::TestParamInfo<ReleaseCase>& p) { return std::string(p.param.name); });

// A pass after quiet ones sees each kind of change a block tells: a running core task,
// a not started app task, then one change.
struct ChangeCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table can't capture anything; they get the
    // fixture and both blocks as arguments.
    void (*change)(MonitorFixture& f_, const std::shared_ptr<_LcTLB>& running_, const std::shared_ptr<_LcTLB>& idle_);
    std::array<long long, 4> counts;  // tasks, X tasks, running, running X
    int unchangedCounter;
};
// The counts start at two tasks, one of them an X task, and one running. The first pass sets the
// unchanged counter to 0 and the second to 1; the third makes it 2 if nothing changed, else 0.
// Setting the same state again is no change. An ended or cleaned-up task leaves the counts
// altogether, so both tasks and running tasks drop by one.
const ChangeCase kChangeCases[] = {
    {"NoChange", [](MonitorFixture&, const auto&, const auto&) {}, {2, 1, 1, 0}, 2},
    {"RepeatedStateIsNoChange",
     [](MonitorFixture&, const auto& running_, const auto&) { running_->lcDynamicTLB()->_SetTaskState(_ELcTLBTaskState::eRunning); },
     {2, 1, 1, 0}, 2},
    {"NewBlock", [](MonitorFixture& f_, const auto&, const auto&) { (void)f_.Register(501004, false, true); }, {3, 2, 1, 0}, 0},
    {"TaskStarts",
     [](MonitorFixture&, const auto&, const auto& idle_) { idle_->lcDynamicTLB()->_SetTaskState(_ELcTLBTaskState::eRunning); },
     {2, 1, 2, 1}, 0},
    {"TaskEnds",
     [](MonitorFixture&, const auto& running_, const auto&) { running_->lcDynamicTLB()->_SetTaskState(_ELcTLBTaskState::eDone); },
     {1, 1, 0, 0}, 0},
    {"BlockCleanedUp", [](MonitorFixture&, const auto& running_, const auto&) { running_->CleanUp(); }, {1, 1, 0, 0}, 0},
    {"DynamicPartCleanedUp", [](MonitorFixture&, const auto& running_, const auto&) { running_->lcDynamicTLB()->CleanUp(); },
     {1, 1, 0, 0}, 0},
};
class LcMonitorChange : public MonitorFixture, public testing::WithParamInterface<ChangeCase> {};

TEST_P(LcMonitorChange, PassAfterQuietOnesCountsTheChange) {
    const ChangeCase& c = GetParam();
    Register(1001, true, false)->lcDynamicTLB()->_SetTaskState(_ELcTLBTaskState::eRunning);
    const auto running = Register(1002, false, false);
    running->lcDynamicTLB()->_SetTaskState(_ELcTLBTaskState::eRunning);
    const auto idle = Register(501003, false, true);
    _TlbSummary sum;
    mon->_Update(&sum);
    mon->_Update(&sum);  // quiet
    c.change(*this, running, idle);
    mon->_Update(&sum);
    EXPECT_EQ((std::array{sum.numTasks(), sum.numXTasks(), sum.numRunningTasks(), sum.numRunningXTasks()}), c.counts);
    EXPECT_EQ(sum.unchangedCounter(), c.unchangedCounter);
}
INSTANTIATE_TEST_SUITE_P(Table, LcMonitorChange, testing::ValuesIn(kChangeCases),
                         [](const testing::TestParamInfo<ChangeCase>& p) { return std::string(p.param.name); });

// A quiet pass leaves a running task's block alone, unless the life-sign alarm is set:
// then every pass looks at every running task.
struct QuietCase {
    const char* name;
    int alarmPasses;
    bool refreshed;
};
// The alarm compares life signs from pass to pass, so with it on a pass can't skip a running task
// even if nothing was reported as changed.
constexpr QuietCase kQuietCases[] = {{"AlarmOffLeavesTheBlock", 0, false}, {"AlarmOnRefreshesTheBlock", 5, true}};
class LcMonitorQuietPass : public MonitorFixture, public testing::WithParamInterface<QuietCase> {};

TEST_P(LcMonitorQuietPass, QuietPassVisitsNoRunningTaskWithoutAlarm) {
    constexpr auto kGap = std::chrono::milliseconds(30);  // well above the clock's millisecond reading
    const QuietCase& c = GetParam();
    _LcTLB::_SetAliveAlarmPasses(c.alarmPasses);
    const auto block = Register(1002, false, false);
    block->lcDynamicTLB()->_SetTaskState(_ELcTLBTaskState::eRunning);
    _TlbSummary sum;
    mon->_Update(&sum);
    std::this_thread::sleep_for(kGap);
    mon->_Update(&sum);
    // If the second pass visited the block, its last update is just past and the elapsed time is
    // below the 30 ms gap; if not, the time covers the whole sleep. The running count stays 1 in
    // both cases, so a skipped visit does not lose the task.
    EXPECT_EQ(block->elapsedTimeSinceLastUpdate() < kGap.count(), c.refreshed);
    EXPECT_EQ(sum.numRunningTasks(), 1);
}
INSTANTIATE_TEST_SUITE_P(Table, LcMonitorQuietPass, testing::ValuesIn(kQuietCases),
                         [](const testing::TestParamInfo<QuietCase>& p) { return std::string(p.param.name); });

TEST_F(LcMonitor, PassSkippedWhileCoordinatedShutdownIsEnabled) {
    Register(1002, false, false);
    _TlbSummary sum;
    // The preset text serves as a marker: a pass that ran would have replaced or cleared it. The
    // skipped pass leaves the caller's summary as it was, so its numbers may be those of an
    // earlier pass.
    sum.lifeSignAlarmReport("kept");
    mon->_EnableCoordinatedShutdown();
    mon->_Update(&sum);
    EXPECT_EQ(sum.lifeSignAlarmReport(), "kept");
    EXPECT_EQ(sum.unchangedCounter(), 0);
}

// The reading needs a main block and is empty without one. Its count comes from the dynamic part,
// here 1, until the shutdown is enabled and the main task has its cease block. From then on it is
// the cease block's own count: 3, not 1 + 3. Enabling alone does not switch it.
TEST_F(LcMonitor, AliveReadingFollowsTheShutdownState) {
    EXPECT_FALSE(mon->_GetAliveCounter());
    const auto hub = Register(1001, true, false);
    hub->lcDynamicTLB()->IncrementAliveCounter();
    auto reading = mon->_GetAliveCounter();
    ASSERT_TRUE(reading);
    EXPECT_FALSE(reading->bSDEnabled);
    EXPECT_FALSE(reading->curSDPh);
    EXPECT_EQ(reading->aliveCtr, 1);
    mon->_EnableCoordinatedShutdown();
    EXPECT_EQ(mon->_GetAliveCounter()->aliveCtr, 1);  // no cease block yet
    const auto cease = mon->_CreateCeaseTLB(1001, velmor::_Mutex::Create(), false);
    for (int i = 0; i < 3; ++i)
        cease->IncrementCeaseAliveCounter();
    reading = mon->_GetAliveCounter();
    EXPECT_TRUE(reading->bSDEnabled);
    EXPECT_EQ(reading->curSDPh, _ELcSDRequest::eRPreShutdown);
    EXPECT_EQ(reading->aliveCtr, 3);
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
