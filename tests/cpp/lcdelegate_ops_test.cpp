// The lifecycle delegate's operations over a running framework main task: the task
// manager and the delegate information it hands out, the two notifications with the
// API-lock hand-over on every path, and the start, finalisation and join of the task.
#include <gtest/gtest.h>

#include "lcdelegate_test_kit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcproxyinfo.hpp"

namespace velmor::test {
namespace {
namespace VELMOR_TEST_FILE {

// Fixture that puts a counter in place of the maker of cease blocks, so that a test can tell how
// often the delegate asked for one. The maker is a plain function, which is why the counter is
// static and SetUp has to reset it: a count left by an earlier test would otherwise carry over.
// TearDown unsets the maker before the base class takes its own set-up down, the reverse of the
// order in SetUp.
class LcDelegateOps : public LcDelegateTest {
protected:
    void SetUp() override {
        LcDelegateTest::SetUp();
        ceaseMade.store(0);
        _LcDelegate::_SetCeaseTLBMaker(&CountCease);
    }
    void TearDown() override {
        _LcDelegate::_SetCeaseTLBMaker(nullptr);
        LcDelegateTest::TearDown();
    }
    // Stands in for making the block: it counts the call and puts the fake task into cease mode.
    // Without that flag the delegate would find the task unchanged at its next query and ask for a
    // second block. A task that is no TDirFakeTask is counted but not marked.
    static void CountCease(const std::shared_ptr<_AbsCoreTask>& task_, bool) {
        ++ceaseMade;
        if (auto* t = dynamic_cast<TDirFakeTask*>(task_.get()))
            t->bCeaseMode = true;
    }
    // An application task of the table whose thread the test pretends to be on.
    Task OnAppTask(long long uid_, long long thread_) {
        // The task gets an error holder built on its own emblem and enters the manager's table
        // before the pretended thread changes, so a query made from thread_ finds a complete task.
        // The table entry is checked with EXPECT because an ASSERT cannot be used in a function
        // that returns a value.
        Task t = MakeTask(uid_, thread_, kXTask, _ETaskState::eRunning);
        auto holder = std::make_shared<_CoreTaskError>();
        holder->_Construct(_Mutex::Create(), t->taskEmblem(), std::nullopt);
        t->_tskError(holder);
        EXPECT_TRUE(_TaskDirectorImpl::_theTMgrImpl()->_AddToTable(t));
        host->asThread.store(thread_);
        return t;
    }
    static inline std::atomic<int> ceaseMade{0};
};

// ---- Task manager.

TEST_F(LcDelegateOps, TaskManagerIsHandedOutOnlyWhileAvailable) {
    auto d = Running();
    auto mgr = _TaskDirectorImpl::_theTMgrImpl();
    // The cast compares addresses as the interface type the delegate hands out; the implementation
    // object may start at another address than its interface part.
    EXPECT_EQ(d->_PxyGetTaskDirector().get(), static_cast<_ITTMgr*>(mgr.get()));
    EXPECT_EQ(d->_PxyGetTTaskDirector(), d->_PxyGetTaskDirector());
    EXPECT_EQ(d->_PxyIsTaskDirectorAvailable(), mgr->_isTMgrAvailable());
    EXPECT_TRUE(d->_PxyIsTaskDirectorAvailable()) << "the manager's delegate is in normal mode";
    // The mode bit alone withdraws the manager: the test still holds it in mgr, yet the delegate
    // now answers null and unavailable.
    d->_UpdateLcOpBM(_ELcOpModeBitFlag::ebfLcShutdown);
    EXPECT_EQ(d->_PxyGetTaskDirector(), nullptr);
    EXPECT_FALSE(d->_PxyIsTaskDirectorAvailable());
}

// ---- Delegate information.

TEST_F(LcDelegateOps, InfoIsAvailableWhileTheFrameworkMainTaskRuns) {
    (void)Inject();
    // The hub is set before the delegate is made, because the maker hands out whatever hub the
    // global holds at that moment.
    auto hub = Hub();
    auto d = Make();
    EXPECT_FALSE(d->_PxyIsLcDelegateInfoAvailable()) << "not started";
    EXPECT_FALSE(_LcDelegate::_bPIA());
    ASSERT_TRUE(d->_PxyStartFwHub());
    EXPECT_TRUE(d->_PxyIsLcDelegateInfoAvailable());
    EXPECT_TRUE(_LcDelegate::_bPIA());
    // The answer follows the task's phase at each query and does not latch: done makes the
    // information unavailable, and running again brings it back. The static _bPIA has to move
    // along with the delegate's own answer.
    hub->task->SetPhase(_ETaskState::eDone);
    EXPECT_FALSE(d->_PxyIsLcDelegateInfoAvailable()) << "ended";
    EXPECT_FALSE(_LcDelegate::_bPIA());
    hub->task->SetPhase(_ETaskState::eRunning);
    EXPECT_TRUE(d->_PxyIsLcDelegateInfoAvailable());
    d->CleanUpByOwnerRequest(kPass);
    EXPECT_FALSE(_LcDelegate::_bPIA()) << "the release resets it";
    EXPECT_FALSE(d->_PxyIsLcDelegateInfoAvailable());
}

// Thread 4242 belongs to no task made here and the hub was never started. The query returns null,
// yet it has a lasting effect: afterwards the manager's table has a row for that thread. A
// shortcut that returns early because information is unavailable would lose this row.
TEST_F(LcDelegateOps, UnknownThreadIsEnclosedEvenWhileInfoIsUnavailable) {
    auto mgr = Inject();
    (void)Hub();
    auto d = Make();
    host->asThread.store(4242);
    EXPECT_EQ(d->_PxyGetCurProxyInfo(), nullptr);
    EXPECT_NE(mgr->_RowByThread(4242), nullptr);
    EXPECT_FALSE(_LcDelegate::_bPIA());
}

// Thread 88 and task 1100 are the fake hub task's own IDs, so the current task and the framework
// main task are the same one. Its record appears as the current task and the hub record stays
// null. Coordinated shutdown is on from the start, so the count of 0 comes from the task being the
// hub and not from the mode.
TEST_F(LcDelegateOps, HubThreadSharesTheHubInfoAndNeverGetsACeaseBlock) {
    auto d = Running();
    mon->_EnableCoordinatedShutdown();
    host->asThread.store(88);
    const std::shared_ptr<_ProxyInfo> info = d->_PxyGetCurProxyInfo();
    ASSERT_NE(info, nullptr);
    ASSERT_NE(info->curTaskInfo(), nullptr);
    EXPECT_EQ(info->curTaskInfo()->dtaskUID(), 1100);
    EXPECT_EQ(info->fwHubInfo(), nullptr) << "one record for the one task";
    EXPECT_EQ(ceaseMade.load(), 0);
    EXPECT_TRUE(_LcDelegate::_bPIA());
    info->CleanUp();
}

// Three queries from thread 6001 are traced by the count. Before coordinated shutdown it stays 0;
// the first query after it makes the block, giving 1, and CountCease sets cease mode; the last
// query sees that mode and the count stays 1. Unlike on the hub's thread, the information here has
// a separate hub record. The test cleans up each information object it receives.
TEST_F(LcDelegateOps, AppTaskGetsItsCeaseBlockOnceDuringCoordinatedShutdown) {
    auto d = Running();
    Task app = OnAppTask(501, 6001);
    auto info = d->_PxyGetCurProxyInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->curTaskInfo()->dtaskUID(), 501);
    ASSERT_NE(info->fwHubInfo(), nullptr);
    EXPECT_EQ(ceaseMade.load(), 0) << "no coordinated shutdown yet";
    info->CleanUp();
    mon->_EnableCoordinatedShutdown();
    d->_PxyGetCurProxyInfo()->CleanUp();
    EXPECT_EQ(ceaseMade.load(), 1);
    d->_PxyGetCurProxyInfo()->CleanUp();
    EXPECT_EQ(ceaseMade.load(), 1) << "in cease mode already";
}

// The calling thread has a running task in the table, so an unknown thread cannot be the reason
// for the null answers. The shutdown mode is enough for the first, and the query must still be
// callable on a released delegate for the second.
TEST_F(LcDelegateOps, InfoIsNeutralInShutdownModeAndOnceReleased) {
    auto d = Running();
    (void)OnAppTask(502, 6002);
    d->_UpdateLcOpBM(_ELcOpModeBitFlag::ebfLcShutdown);
    EXPECT_EQ(d->_PxyGetCurProxyInfo(), nullptr);
    d->CleanUpByOwnerRequest(kPass);
    EXPECT_EQ(d->_PxyGetCurProxyInfo(), nullptr);
}

// ---- A client's question whether the delegate is in normal mode, answered without the
// delegate while nothing changed: every change after an answer is seen by the next one.

enum class ModeChange { eShutdown, ePreShutdown, eReleased, eUnbound };

struct ClientModeCase {
    const char* id;
    ModeChange change;
};

class LcDelegateClientMode : public LcDelegateOps, public ::testing::WithParamInterface<ClientModeCase> {};

// The mode is asked twice before the change, so that the second answer can be the one given
// without the delegate. Three of the changes are made on the delegate and the client is not told;
// the fourth is made on the client itself. A remembered answer that outlives one of them shows up
// as a normal mode after the switch.
TEST_P(LcDelegateClientMode, SeesEveryChangeAfterANormalAnswer) {
    auto d = Running();
    _LcDelegateClient client;
    client._PcSetLcDelegate(d);
    ASSERT_TRUE(client._PcIsLcDelegateModeNormal());
    ASSERT_TRUE(client._PcIsLcDelegateModeNormal()) << "asked again with nothing changed";
    switch (GetParam().change) {
        case ModeChange::eShutdown: d->_UpdateLcOpBM(_ELcOpModeBitFlag::ebfLcShutdown); break;
        case ModeChange::ePreShutdown: d->_UpdateLcOpBM(_ELcOpModeBitFlag::ebfLcPreShutdown); break;
        case ModeChange::eReleased: d->CleanUpByOwnerRequest(kPass); break;
        case ModeChange::eUnbound: client._PcSetLcDelegate(nullptr, true); break;
    }
    EXPECT_FALSE(client._PcIsLcDelegateModeNormal());
    client.CleanUp();
}

INSTANTIATE_TEST_SUITE_P(Table, LcDelegateClientMode,
                         ::testing::Values(ClientModeCase{"shutdown_mode", ModeChange::eShutdown},
                                           ClientModeCase{"pre_shutdown_mode", ModeChange::ePreShutdown},
                                           ClientModeCase{"delegate_released", ModeChange::eReleased},
                                           ClientModeCase{"client_unbound", ModeChange::eUnbound}),
                         [](const ::testing::TestParamInfo<ClientModeCase>& p_) { return std::string(p_.param.id); });

// ---- Start or stop of a component.

struct OpStateCase {
    // One call with its arguments and outcome. task is a selector and not an ID: 1 passes a real
    // task, 0 an empty argument, and 2 an empty argument with the refused flag set.
    const char* id;
    std::optional<_ELcCompID> comp;
    int task;  // 0 none, 1 a framework task, 2 refused (no framework task)
    bool expected;
    Reports reports;
};

class LcDelegateOpState : public LcDelegateOps, public ::testing::WithParamInterface<OpStateCase> {};

TEST_P(LcDelegateOpState, ChecksItsArgumentsThenAsksTheGuard) {
    const OpStateCase& c = GetParam();
    auto d = Running();
    // The three core components are recorded as operational first, so the core counts as operable
    // and the outcome of a row depends on its arguments.
    for (const _ELcCompID cid : {_ELcCompID::eLcDirector, _ELcCompID::eTMgr, _ELcCompID::eFwHub})
        ASSERT_TRUE(guard->_GSetLcOperationalState(cid, true));
    ASSERT_TRUE(d->_PxyIsLcCoreOperable());
    Task app = MakeTask(503, 6003, kXTask, _ETaskState::eRunning);
    // With task 2 the argument becomes {nullptr, true}, with task 0 {nullptr, false}. Both rows
    // expect the same code, VFE_00389, so a refused task is reported just like a missing one.
    const _LcWardenTaskArg arg = c.task == 1 ? _LcWardenTaskArg{app} : _LcWardenTaskArg{nullptr, c.task == 2};
    ReportCapture capture;
    EXPECT_EQ(d->_SetLcOperationalState(c.comp, true, arg), c.expected);
    EXPECT_EQ(capture.Reports(), c.reports);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LcDelegateOpState,
    ::testing::Values(OpStateCase{"no_component", std::nullopt, 1, false, {Ftl(_EFwErrorCode::VFE_00387)}},
                      OpStateCase{"no_task", _ELcCompID::eMainXTask, 0, false, {Ftl(_EFwErrorCode::VFE_00389)}},
                      OpStateCase{"refused_task", _ELcCompID::eMainXTask, 2, false, {Ftl(_EFwErrorCode::VFE_00389)}},
                      OpStateCase{"main_task_started", _ELcCompID::eMainXTask, 1, true, {}}),
    [](const ::testing::TestParamInfo<OpStateCase>& p_) { return std::string(p_.param.id); });

// After the release the same kind of request is turned down with an empty report list, whereas the
// bad arguments in the table above lead to a fatal report.
TEST_F(LcDelegateOps, OperationalStateIsRefusedSilentlyOnceReleased) {
    auto d = Running();
    Task app = MakeTask(504, 6004, kXTask, _ETaskState::eRunning);
    d->CleanUpByOwnerRequest(kPass);
    ReportCapture capture;
    EXPECT_FALSE(d->_PxySetLcOperationalState(_ELcCompID::eMainXTask, true, app));
    EXPECT_EQ(capture.Reports(), Reports{});
}

// ---- Failure notification: the API lock is free afterwards on every path.

enum class NotifyPath { eReply, eReplyByMR, eNoReply, eGuardRefuses, eCsdsEnabled, eMgrRaises, eHubRaises, eNoComponent };

// One path through the failure notification with the traces it leaves. The three middle fields
// follow the order of the work: record in the guard, tell the manager, pass the reply to the hub.
// A path that stops early therefore has zeros from that point on.
struct NotifyCase {
    const char* id;
    NotifyPath path;
    bool bRecorded;   // the failure is in the lifecycle state
    int mgrCalls;     // the lifecycle manager was told
    int hubActions;   // the reply reached the framework main task
    bool bRaises;
};

class LcDelegateNotify : public LcDelegateOps, public ::testing::WithParamInterface<NotifyCase> {};

TEST_P(LcDelegateNotify, GivesTheApiLockBackExactlyOnce) {
    const NotifyCase& c = GetParam();
    auto d = Running();
    auto hub = lcdelegateNextHub;
    // The manager replies on three paths, but a reply reaches the hub only where coordinated
    // shutdown was also activated by _ActivateCsdsByMR. That is why "reply" expects 0 hub actions
    // and "reply_handed_over" expects 1.
    lcMgr->bReply = c.path == NotifyPath::eReply || c.path == NotifyPath::eReplyByMR || c.path == NotifyPath::eHubRaises;
    lcMgr->bThrow = c.path == NotifyPath::eMgrRaises;
    hub->bThrowOnAction = c.path == NotifyPath::eHubRaises;
    if (c.path == NotifyPath::eReplyByMR || c.path == NotifyPath::eHubRaises)
        mon->_ActivateCsdsByMR(20);
    if (c.path == NotifyPath::eCsdsEnabled)
        mon->_EnableCoordinatedShutdown();
    const std::optional<_ELcCompID> comp =
        c.path == NotifyPath::eNoComponent ? std::nullopt : std::optional(_ELcCompID::eFwHub);
    // A null entry is what makes the guard refuse. The failure is then not recorded and the
    // manager is not told, the same outcome as with no component.
    const std::shared_ptr<_FatalLog> entry = c.path == NotifyPath::eGuardRefuses ? nullptr : FatalEntry();
    ReportCapture capture;
    if (c.bRaises) {
        // An exception from the manager or from the hub has to reach the caller unchanged. The
        // checks below still run afterwards, so they also cover the lock and the mark on the way
        // out through an exception.
        EXPECT_THROW(d->_NotifyLcFailure(comp, entry, {}), std::runtime_error);
    } else {
        d->_NotifyLcFailure(comp, entry, {});
    }
    EXPECT_EQ(guard->isFwHubFailed(), c.bRecorded);
    EXPECT_EQ(lcMgr->failures.load(), c.mgrCalls);
    EXPECT_EQ(hub->actions.load(), c.hubActions);
    if (c.mgrCalls > 0) {
        EXPECT_TRUE(lcMgr->prvReply);
    }
    // The mark is tested before the lock. _UnmarkHandOver answers true when it removed a mark, so
    // false means that the notification left none on this thread. A leftover mark would make a
    // later reply give back a hold that is not its own.
    EXPECT_FALSE(d->_UnmarkHandOver()) << "no mark is left behind";
    EXPECT_TRUE(ApiLockIsFree(d));
}

// The fakes count a call before they throw, so "manager_raises" expects 1 manager call and
// "hub_raises_in_reply" 1 hub action. In "coordinated_shutdown" the failure is recorded although
// the manager is no longer told.
INSTANTIATE_TEST_SUITE_P(
    Paths, LcDelegateNotify,
    ::testing::Values(NotifyCase{"reply", NotifyPath::eReply, true, 1, 0, false},
                      NotifyCase{"reply_handed_over", NotifyPath::eReplyByMR, true, 1, 1, false},
                      NotifyCase{"no_reply", NotifyPath::eNoReply, true, 1, 0, false},
                      NotifyCase{"guard_refuses", NotifyPath::eGuardRefuses, false, 0, 0, false},
                      NotifyCase{"coordinated_shutdown", NotifyPath::eCsdsEnabled, true, 0, 0, false},
                      NotifyCase{"manager_raises", NotifyPath::eMgrRaises, true, 1, 0, true},
                      NotifyCase{"hub_raises_in_reply", NotifyPath::eHubRaises, true, 1, 1, true},
                      NotifyCase{"no_component", NotifyPath::eNoComponent, false, 0, 0, false}),
    [](const ::testing::TestParamInfo<NotifyCase>& p_) { return std::string(p_.param.id); });

TEST_F(LcDelegateOps, ReplyWithoutAMarkTakesAndGivesItsOwnHold) {
    auto d = Running();
    mon->_ActivateCsdsByMR(20);
    EXPECT_TRUE(d->_PxyOnProcSDRequest(_ELcSDRequest::eRLcFailure, _ELcCompID::eFwHub, FatalEntry(), nullptr, true));
    EXPECT_TRUE(ApiLockIsFree(d));
}

// Two holds and two marks are set up on one thread. The request lacks a component and is rejected,
// but it still gives back the inner hold and uses up its mark. The first _UnmarkHandOver then
// removes the outer mark and the second finds nothing. Removing a mark does not release the lock,
// so the outer hold has to be given back by hand at the end.
TEST_F(LcDelegateOps, MarksNestAndEachReplyConsumesTheInnermostOnly) {
    auto d = Running();
    d->_LockAPI(true, 11);
    d->_MarkHandOver();
    d->_LockAPI(true, 11);
    d->_MarkHandOver();
    EXPECT_FALSE(d->_PxyOnProcSDRequest(_ELcSDRequest::eRShutdown, std::nullopt, nullptr, nullptr, true));  // bad: given back
    EXPECT_TRUE(d->_UnmarkHandOver()) << "the inner mark was consumed";
    EXPECT_FALSE(d->_UnmarkHandOver()) << "the outer one was not";
    EXPECT_FALSE(ApiLockIsFree(d, std::chrono::milliseconds(200))) << "the outer hold is still this thread's";
    d->_LockAPI(false, 11);
    EXPECT_TRUE(ApiLockIsFree(d));
}

// ---- Start.

enum class StartBreach { eNone, eFailureRecorded, eShutdownMode, eStartFails, eNotRunning, eEnclosing };

// One start attempt. semGiven has three states: true and false tell whether the hub's start
// received a semaphore, and nullopt means that the start was never reached.
struct StartCase {
    const char* id;
    StartBreach breach;
    bool expected;
    std::optional<_EFwErrorCode> recorded;
    Reports reports;
    int starts;
    std::optional<bool> semGiven;
};

class LcDelegateStart : public LcDelegateOps, public ::testing::WithParamInterface<StartCase> {};

TEST_P(LcDelegateStart, StartsOnceAndMovesTheModeToNormal) {
    const StartCase& c = GetParam();
    (void)Inject();
    auto hub = Hub();
    auto d = Make();
    ASSERT_FALSE(d->_isInvalid());
    // The first two breaches stop the start before the hub is called, so their rows expect 0
    // starts. The others change how the hub or its task behaves once it is called. With an
    // enclosing task the start is expected to work without a semaphore.
    switch (c.breach) {
        case StartBreach::eFailureRecorded: _LcFailure::CheckSetLcSetupFailure(_EFwErrorCode::FE_LCSF_005); break;
        case StartBreach::eShutdownMode: d->_UpdateLcOpBM(_ELcOpModeBitFlag::ebfLcShutdown); break;
        case StartBreach::eStartFails: hub->bStartResult = false; break;
        case StartBreach::eNotRunning: hub->bRunsAfterStart = false; break;
        case StartBreach::eEnclosing: hub->task->SetEmblem(HubEmblem({.bEncl = true})); break;
        case StartBreach::eNone: break;
    }
    ReportCapture capture;
    EXPECT_EQ(d->_PxyStartFwHub(), c.expected);
    EXPECT_EQ(capture.Reports(), c.reports);
    EXPECT_EQ(hub->starts.load(), c.starts);
    EXPECT_EQ(hub->startSemGiven, c.semGiven);
    if (c.recorded) {
        EXPECT_EQ(RecordedCode(), toSInt(*c.recorded));
    } else {
        EXPECT_EQ(RecordedCode(), std::nullopt);
    }
    if (c.breach != StartBreach::eShutdownMode) {
        EXPECT_EQ(d->_PxyIsLcDelegateModeNormal(), c.expected);
    }
    // The pointer is null when the hub was not called or got no semaphore. Otherwise the fake
    // still shares the semaphore after the delegate has cleaned it up, as a slow task would.
    if (hub->lastSem) {
        EXPECT_FALSE(hub->lastSem->_isValid()) << "cleaned up once the start returned";
        (void)hub->lastSem->Give();  // a task that gives it late changes nothing
    }
}

const Reports kStartFailed{Err(_EFwErrorCode::VUE_00036)};

// A start that returns true with a task that is not running counts as failed: "not_running" has
// the same code and report as "start_fails". In shutdown mode a code is recorded without a report,
// and a failure recorded earlier keeps its own code.
INSTANTIATE_TEST_SUITE_P(
    Table, LcDelegateStart,
    ::testing::Values(
        StartCase{"started", StartBreach::eNone, true, std::nullopt, {}, 1, true},
        StartCase{"encloses_the_caller", StartBreach::eEnclosing, true, std::nullopt, {}, 1, false},
        StartCase{"failure_recorded", StartBreach::eFailureRecorded, false, _EFwErrorCode::FE_LCSF_005, {}, 0, std::nullopt},
        StartCase{"shutdown_mode", StartBreach::eShutdownMode, false, _EFwErrorCode::FE_LCSF_079, {}, 0, std::nullopt},
        StartCase{"start_fails", StartBreach::eStartFails, false, _EFwErrorCode::FE_LCSF_081, kStartFailed, 1, true},
        StartCase{"not_running", StartBreach::eNotRunning, false, _EFwErrorCode::FE_LCSF_081, kStartFailed, 1, true}),
    [](const ::testing::TestParamInfo<StartCase>& p_) { return std::string(p_.param.id); });

// Here the failure comes through the guard and not from the set-up check used in the table. The
// code is read before the attempt and compared after it, because a refused start must not
// overwrite the cause that was recorded first.
TEST_F(LcDelegateOps, StartAfterAFailureStartsNothingAndKeepsTheFirstFailure) {
    (void)Inject();
    auto hub = Hub();
    auto d = Make();
    ASSERT_TRUE(guard->_GSetLcFailure(_ELcCompID::eFwHub, FatalEntry(), {}, true));
    const std::optional<long long> first = RecordedCode();
    ASSERT_TRUE(_LcFailure::IsLcNotErrorFree());
    EXPECT_FALSE(d->_PxyStartFwHub());
    EXPECT_EQ(hub->starts.load(), 0);
    EXPECT_EQ(RecordedCode(), first);
    EXPECT_FALSE(d->_PxyIsLcDelegateModeNormal());
}

// ---- Set-up finalisation.

TEST_F(LcDelegateOps, FinalisationPassesTheHubAnswerOn) {
    auto d = Running();
    EXPECT_TRUE(d->_PxyFinalizeSetup());
    EXPECT_FALSE(guard->isFwHubFailed());
}

// With no earlier failure, the hub's false answer is both reported and recorded against the hub.
// The manager's count of 0 separates this from the notification path, which records a failure and
// then tells the manager.
TEST_F(LcDelegateOps, FailedFinalisationRecordsAFailureOfTheFrameworkMainTask) {
    auto d = Running();
    lcdelegateNextHub->bFinalizeResult = false;
    ReportCapture capture;
    EXPECT_FALSE(d->_PxyFinalizeSetup());
    EXPECT_EQ(capture.Reports().front(), Err(_EFwErrorCode::VUE_00035));
    EXPECT_TRUE(guard->isFwHubFailed());
    EXPECT_EQ(lcMgr->failures.load(), 0) << "recorded without a reply";
    EXPECT_TRUE(_LcFailure::IsLcNotErrorFree());
}

// The set-up failure recorded beforehand changes the outcome: the report is the same, but the
// guard does not mark the hub as failed. The whole report list is compared, so an additional
// report would fail the test.
TEST_F(LcDelegateOps, FailedFinalisationAfterAFailureOnlyReports) {
    auto d = Running();
    lcdelegateNextHub->bFinalizeResult = false;
    _LcFailure::CheckSetLcSetupFailure(_EFwErrorCode::FE_LCSF_005);
    ReportCapture capture;
    EXPECT_FALSE(d->_PxyFinalizeSetup());
    EXPECT_EQ(capture.Reports(), Reports{Err(_EFwErrorCode::VUE_00035)});
    EXPECT_FALSE(guard->isFwHubFailed());
}

// ---- Join.

TEST_F(LcDelegateOps, JoinStopsRecordsJoinsBoundedAndStopsTheRest) {
    auto d = Running();
    auto hub = lcdelegateNextHub;
    // The hub has to be recorded as operational before the join, since a stop is recorded only for
    // a component known to have started; the test with the fatal end below shows the other case.
    ASSERT_TRUE(guard->_GSetLcOperationalState(_ELcCompID::eFwHub, true));
    const auto tasks = d->_PxyJoinFwHub();
    EXPECT_TRUE(tasks.empty());
    EXPECT_EQ(hub->stops.load(), 1);
    EXPECT_EQ(hub->stopSemGiven, true);
    EXPECT_FALSE(hub->lastSem->_isValid());
    EXPECT_TRUE(guard->isFwHubStopped());
    EXPECT_EQ(hub->task->hubJoins.load(), 1);
    // Called without an argument, the join must be bounded by the monitor's wait time for a
    // shutdown phase. The fake stores the timeout it received, and an unbounded join would leave
    // nullopt here.
    EXPECT_EQ(hub->task->joinTimeoutMS, _LcMonitorImpl::_GetPerShutdownPhaseTotalWaitTimespanMS());
    EXPECT_EQ(_TaskDirectorImpl::_GetLcDelegate(), nullptr) << "the manager dropped the delegate";
    EXPECT_FALSE(d->_isInvalid()) << "released later by its owner";
}

// A task that is already done makes the stop request unnecessary. The nullopt shows that
// _StopFwHub was not entered at all, while the join is still made once.
TEST_F(LcDelegateOps, JoinOfAStoppedHubStopsNothingButStillJoins) {
    auto d = Running();
    auto hub = lcdelegateNextHub;
    hub->task->SetPhase(_ETaskState::eDone);
    (void)d->_PxyJoinFwHub(4711);
    EXPECT_EQ(hub->stops.load(), 0);
    EXPECT_EQ(hub->stopSemGiven, std::nullopt);
    EXPECT_EQ(hub->task->hubJoins.load(), 1);
}

TEST_F(LcDelegateOps, JoinRecordsAFatalEndAsAFailureAndLeavesKnownFailuresAlone) {
    auto d = Running();
    auto hub = lcdelegateNextHub;
    // The main task is first recorded as started and then as failed, so a join that overwrote
    // failures would turn it into a stopped one. The hub is deliberately not recorded as started
    // and must not appear as stopped either.
    ASSERT_TRUE(guard->_GSetLcOperationalState(_ELcCompID::eMainXTask, true));
    ASSERT_TRUE(guard->_GSetLcFailure(_ELcCompID::eMainXTask, FatalEntry(), {}, true));
    (void)d->_PxyJoinFwHub(4711);
    EXPECT_TRUE(guard->isMainXTaskFailed());
    EXPECT_FALSE(guard->isMainXTaskStopped()) << "a known failure is left alone";
    EXPECT_FALSE(guard->isFwHubStopped()) << "never recorded as started";
    EXPECT_EQ(hub->task->hubJoins.load(), 1);
}

TEST_F(LcDelegateOps, JoinThatTimesOutIsAFailureAndStillStopsTheRest) {
    auto d = Running();
    auto hub = lcdelegateNextHub;
    // The fake's join now returns false and leaves the phase running, as a join that ran out of
    // time does. The report has to name the task, and the failure is recorded for the hub.
    hub->task->bEndsOnJoin = false;
    ReportCapture capture;
    (void)d->_PxyJoinFwHub();
    EXPECT_NE(capture.Text().find("FwHub"), std::string::npos) << capture.Text();
    EXPECT_EQ(hub->task->hubJoins.load(), 1);
    EXPECT_TRUE(guard->isFwHubFailed()) << "a main task left running is no clean stop";
    EXPECT_TRUE(_LcFailure::IsLcNotErrorFree());
}

TEST_F(LcDelegateOps, JoinOnAReleasedDelegateTouchesNothing) {
    auto d = Running();
    // The local pointer keeps the fake hub alive past the release, so its counters can still be
    // read. Both stay 0 and the returned list is empty.
    auto hub = lcdelegateNextHub;
    d->CleanUpByOwnerRequest(kPass);
    EXPECT_TRUE(d->_PxyJoinFwHub(4711).empty());
    EXPECT_EQ(hub->stops.load(), 0);
    EXPECT_EQ(hub->task->hubJoins.load(), 0);
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
}  // namespace velmor::test
