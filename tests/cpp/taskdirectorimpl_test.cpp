// The task manager over a host the test controls: the singleton and its injection,
// enclosing per thread state, the queries, the lifecycle hooks, the precheck of
// executable requests, the root cause of a failure and the clean-up of task instances.
#include <gtest/gtest.h>
#include <nanobind/nanobind.h>

#include "concurrency/run_together.hpp"
#include "concurrency/tdir_fakes.hpp"
#include "embedded_python.hpp"
#include "report_capture.hpp"
#include "tdir_test_kit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirector.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskemblem.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/vmoexception_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/msgids.hpp"
#include "velmorrte/module_paths.hpp"

#include <future>
#include <string>
#include <thread>
#include <vector>

namespace nb = nanobind;

namespace velmor::test {
namespace {
namespace VELMOR_TEST_FILE {

// ---- The singleton.

struct DiCase {
    // Becomes the last part of the test's name, so it must be unique within the suite and hold
    // only letters, digits and underscores. The other case tables below use their id the same way.
    const char* id;
    // All steps run against one host, in order, and each result is checked, so a case can state
    // what a command answers while a manager is already there.
    std::vector<std::pair<Cmd, bool>> steps;  // command, expected result
    bool bPublished;
    // Compared as a whole list, in order: an extra report fails the case as much as a missing one,
    // and an empty list demands silence.
    Reports reports;
};

class TDirDepInjectionTest : public TDirTest, public ::testing::WithParamInterface<DiCase> {};

// Runs the commands one after another and looks at the slot once, after the last. In inject_twice
// the first eInject answers true, the second answers false with the fatal VFE_00265, and a manager
// is still published.
TEST_P(TDirDepInjectionTest, SlotAsCommandsAsk) {
    ReportCapture capture;
    for (const auto& [cmd, expected] : GetParam().steps)
        EXPECT_EQ(_TaskDirectorImpl::_ClsDepInjectionWith(cmd, host), expected) << static_cast<int>(cmd);
    const auto mgr = _TaskDirectorImpl::_theTMgrImpl();
    EXPECT_EQ(mgr != nullptr, GetParam().bPublished);
    // The cast takes the implementation pointer to its interface base before the comparison, since
    // the two addresses need not be equal. Without a manager both sides must be null.
    EXPECT_EQ(_TTaskDirector().get(), mgr ? static_cast<_ITTMgr*>(mgr.get()) : nullptr);
    if (mgr) {
        // 1001 is the UID of the constructing thread's task. After eDeInject and a second eInject
        // the new manager must again list just this one, with no row carried over from the manager
        // before it.
        EXPECT_EQ(TableUIDs(*mgr), std::vector<long long>{1001}) << "only the constructing thread is enclosed";
    }
    EXPECT_EQ(capture.Reports(), GetParam().reports);
}

// eDeInject answers true even when there is nothing to remove. eFinalize, eReInject and eDontCare
// build a manager when none is there, but with one in place eReInject is refused with the same
// fatal report as a second eInject.
INSTANTIATE_TEST_SUITE_P(
    Singleton, TDirDepInjectionTest,
    ::testing::Values(DiCase{"inject_twice", {{Cmd::eInject, true}, {Cmd::eInject, false}}, true, {Ftl(_EFwErrorCode::VFE_00265)}},
                      DiCase{"reinject_keeps_the_first", {{Cmd::eInject, true}, {Cmd::eReInject, false}}, true, {Ftl(_EFwErrorCode::VFE_00265)}},
                      DiCase{"deinject_without_manager", {{Cmd::eDeInject, true}, {Cmd::eDeInject, true}}, false, {}},
                      DiCase{"finalize_builds", {{Cmd::eFinalize, true}}, true, {}},
                      DiCase{"reinject_builds", {{Cmd::eReInject, true}}, true, {}},
                      DiCase{"dontcare_builds", {{Cmd::eDontCare, true}}, true, {}},
                      DiCase{"deinject_then_inject", {{Cmd::eInject, true}, {Cmd::eDeInject, true}, {Cmd::eInject, true}}, true, {}}),
    [](const ::testing::TestParamInfo<DiCase>& info_) { return std::string(info_.param.id); });

// The look-up runs with auto-enclosing off, so the task can come only from the row that
// construction entered. That row is not marked as auto-enclosed, which sets it apart from the rows
// made later for foreign threads.
TEST_F(TDirTest, ConstructingThreadIsTheStartupTask) {
    const auto mgr = Inject();
    const auto task = mgr->_GetCurTask(false);
    ASSERT_TRUE(task);
    EXPECT_EQ(task->dtaskUID(), 1001);
    EXPECT_FALSE(mgr->_Rows().front()->teIsAutoEnclosedEntry());
    EXPECT_FALSE(mgr->_isInvalid());
    EXPECT_FALSE(mgr->_isFailed());
    EXPECT_FALSE(mgr->_isTMgrAvailable()) << "no lifecycle delegate yet";
    EXPECT_EQ(mgr->ToString(), "");
}

TEST_F(TDirTest, EnclosingFailureLeavesNoManager) {
    // Must be set before the injection, because building the manager already encloses the calling
    // thread. When that fails, the slot stays empty for the implementation and the interface
    // alike.
    failEnclosing = true;
    ReportCapture capture;
    EXPECT_FALSE(_TaskDirectorImpl::_ClsDepInjectionWith(Cmd::eInject, host));
    EXPECT_FALSE(_TaskDirectorImpl::_theTMgrImpl());
    EXPECT_FALSE(_TTaskDirector());
    // Has to stop the test on a mismatch, as front() on an empty list is undefined. The code is
    // then looked up as a number inside the text, so the wording around it is left open.
    ASSERT_EQ(capture.Reports().size(), 1u);
    EXPECT_NE(capture.Reports().front().find(std::to_string(toSInt(_EFwErrorCode::FE_00925))), std::string::npos);
}

// The local pointer keeps the object alive after CleanUp has emptied the slot, as a caller would
// that fetched the manager earlier. CleanUp is called twice to show that repeating it does no
// harm, and each later call must answer with none, false or an empty list.
TEST_F(TDirTest, CleanedUpManagerAnswersNeutrally) {
    const auto mgr = Inject();
    mgr->CleanUp();
    mgr->CleanUp();
    EXPECT_TRUE(mgr->_isInvalid());
    EXPECT_FALSE(_TaskDirectorImpl::_theTMgrImpl());
    // Auto-enclosing is allowed here, yet no task may come back: a cleaned-up manager does not
    // start enclosing threads again.
    EXPECT_FALSE(mgr->_GetCurTask(true));
    EXPECT_FALSE(mgr->_ProxyInfoReplacement());
    EXPECT_FALSE(mgr->_AddTaskEntryUID(MakeTask(1002, 9, kFwTask)));
    EXPECT_FALSE(mgr->_InjectLcDelegate(nullptr));
    EXPECT_TRUE(mgr->_Rows().empty());
    // 1001 was the calling thread's own task until the clean-up, so a true answer here would come
    // from state left behind.
    EXPECT_FALSE(mgr->_IsCurTask(1001));
}

// ---- Enclosing per thread state.

enum class Encl { eNoAuto, eAuto, eNested, eFactoryNone, eForeignXcp, eFrameworkXcp };
struct EnclCase {
    const char* id;
    Encl how;
    bool bTaskBack;
    bool bRowAdded;
    // Expected for the foreign exception alone. A factory that makes no task and a request nested
    // in an enclosing are ordinary outcomes and leave the manager usable.
    bool bFailed;
};

class TDirEnclosingTest : public TDirTest, public ::testing::WithParamInterface<EnclCase> {};

// Asks for the current task of a thread that has no row, under the circumstances the case names.
// Besides the answer it checks what must hold however the request ends: the thread has left the
// bag of threads being enclosed, and the mutex is free.
TEST_P(TDirEnclosingTest, ForeignThread) {
    const auto mgr = Inject();
    const EnclCase& c = GetParam();
    const long long thread = 4242;
    // From here on the host reports the calling thread as 4242. Setting it after the injection
    // matters: earlier, 4242 would have been the constructing thread and would have had a row.
    host->asThread = thread;
    // Puts the thread into the bag by hand, so the request looks like one made from within an
    // enclosing that is under way. It must come back with no task instead of enclosing the same
    // thread a second time.
    if (c.how == Encl::eNested)
        host->EnterEnclosing();
    if (c.how == Encl::eFactoryNone)
        failEnclosing = true;
    // A std::runtime_error is swallowed: the caller gets no task and the manager is marked as
    // failed.
    if (c.how == Encl::eForeignXcp)
        host->factory = [](long long, bool) -> std::shared_ptr<_AbsCoreTask> { throw std::runtime_error("boom"); };
    // An int stands in for an exception the manager must let through. It reaches the caller
    // unchanged and leaves the manager unmarked, in contrast to the std::runtime_error above.
    if (c.how == Encl::eFrameworkXcp)
        host->factory = [](long long, bool) -> std::shared_ptr<_AbsCoreTask> { throw 7; };
    std::shared_ptr<_AbsCoreTask> task;
    if (c.how == Encl::eFrameworkXcp)
        EXPECT_THROW((void)mgr->_GetCurTask(true), int);
    else
        task = mgr->_GetCurTask(c.how != Encl::eNoAuto);
    EXPECT_EQ(task != nullptr, c.bTaskBack);
    EXPECT_EQ(mgr->_RowByThread(thread) != nullptr, c.bRowAdded);
    EXPECT_EQ(mgr->_isFailed(), c.bFailed);
    // Also holds after the exception has passed through, so the bag must be left during unwinding
    // as well. In the nested case the entry is the test's own and stays until the LeaveEnclosing
    // at the end.
    EXPECT_EQ(host->InBag(thread), c.how == Encl::eNested) << "the thread leaves the bag on every way out";
    if (task) {
        // UIDs of auto-enclosed tasks lie at 101002 or above, clear of the small ones such as 1002
        // or 2001 that the tests give to their own tasks.
        EXPECT_GE(*task->dtaskUID(), 101002);
        EXPECT_TRUE(mgr->_RowByThread(thread)->teIsAutoEnclosedEntry());
        // The number of enclosings is compared in addition to the task, to show that the second
        // request is answered from the table without another enclosing.
        const int before = host->enclosings.load();
        EXPECT_EQ(mgr->_GetCurTask(true), task) << "a second call finds the row";
        EXPECT_EQ(host->enclosings.load(), before);
    }
    // The API mutex is free for another thread.
    host->asThread = 0;
    // The probe needs a second thread, because a mutex that its holder may take again would not
    // show a lock left behind. Whether the entry is accepted does not matter, only that the call
    // returns within ten seconds.
    auto other = std::async(std::launch::async, [&] { return mgr->_AddTaskEntryUID(MakeTaskNoEmblem(), false); });
    ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    if (c.how == Encl::eNested)
        host->LeaveEnclosing();
}

INSTANTIATE_TEST_SUITE_P(
    Enclosing, TDirEnclosingTest,
    ::testing::Values(EnclCase{"without_auto_enclosing", Encl::eNoAuto, false, false, false},
                      EnclCase{"auto_enclosed", Encl::eAuto, true, true, false},
                      EnclCase{"nested_request_of_a_thread_in_the_bag", Encl::eNested, false, false, false},
                      EnclCase{"factory_makes_none", Encl::eFactoryNone, false, false, false},
                      EnclCase{"factory_raises_foreign", Encl::eForeignXcp, false, false, true},
                      EnclCase{"factory_raises_framework", Encl::eFrameworkXcp, false, false, false}),
    [](const ::testing::TestParamInfo<EnclCase>& info_) { return std::string(info_.param.id); });

// ---- The coordinated shutdown asks a supervised task that encloses its thread to stop
// the moment it asks for itself.

struct ShutdownCase {
    const char* id;
    bool bAutoEnclosed;
    bool bMonitor;
    bool bCsds;
    bool bSupervised;
    bool bCeaseMode;
    _ETaskState phase;
    // When true, the look-up alone must move the task from eRunning to ePendingStopRequest.
    // Otherwise the phase must be the one the case started with.
    bool bStopRequested;
};

class TDirShutdownCheckTest : public TDirTest, public ::testing::WithParamInterface<ShutdownCase> {};

// The check is a side effect of asking for the current task. The case everything_holds meets all
// conditions and the others each break one of them, so a condition dropped from the check shows up
// as its own failing case. The case no_monitor clears bCsds as well, but that flag is read only
// when there is a monitor.
TEST_P(TDirShutdownCheckTest, StopRequestOnlyWhenEverythingHolds) {
    constexpr long long kMonPass = 7;
    const auto mgr = Inject();
    const ShutdownCase& c = GetParam();
    const Task task = MakeTask(1002, 99, c.bAutoEnclosed ? kAutoEncl : kFwThreadEncl, c.phase);
    task->bSupervised = c.bSupervised;
    task->bCeaseMode = c.bCeaseMode;
    ASSERT_TRUE(mgr->_AddToTable(task));
    std::shared_ptr<_LcMonitorImpl> mon;
    if (c.bMonitor) {
        mon = _LcMonitorImpl::Create(kMonPass, std::make_shared<_HCLZ>(), std::make_shared<_LcXPhaseHistory>(kMonPass));
        if (c.bCsds)
            mon->_EnableCoordinatedShutdown();
        mgr->_SetLcMonitorImpl(mon);
    }
    // With this the calling thread becomes thread 99, the one task 1002 was entered for, so the
    // look-up finds that row and not the one of 1001.
    host->asThread = 99;
    ReportCapture capture;
    EXPECT_EQ(mgr->_GetCurTask(false), task) << "the pair comes back either way";
    EXPECT_EQ(task->dtaskPhaseID(), c.bStopRequested ? _ETaskState::ePendingStopRequest : c.phase);
    EXPECT_EQ(capture.Reports(), Reports{});
    // The test created the monitor, so the test releases it, with the same pass it was created
    // with.
    if (mon)
        mon->CleanUpByOwnerRequest(kMonPass);
}

INSTANTIATE_TEST_SUITE_P(
    Enclosing, TDirShutdownCheckTest,
    ::testing::Values(ShutdownCase{"everything_holds", false, true, true, true, false, _ETaskState::eRunning, true},
                      ShutdownCase{"auto_enclosed", true, true, true, true, false, _ETaskState::eRunning, false},
                      ShutdownCase{"no_monitor", false, false, false, true, false, _ETaskState::eRunning, false},
                      ShutdownCase{"coordinated_shutdown_off", false, true, false, true, false, _ETaskState::eRunning, false},
                      ShutdownCase{"placeholder_life_sign_block", false, true, true, false, false, _ETaskState::eRunning, false},
                      ShutdownCase{"in_cease_mode", false, true, true, true, true, _ETaskState::eRunning, false},
                      ShutdownCase{"not_running", false, true, true, true, false, _ETaskState::ePendingRun, false}),
    [](const ::testing::TestParamInfo<ShutdownCase>& info_) { return std::string(info_.param.id); });

// Four settings in a row show the rule: a valid monitor replaces the kept one, while none and an
// already released one are ignored. The manager's own clean-up drops the kept monitor, and the
// test still releases the two monitors it made.
TEST_F(TDirTest, KeepsOnlyAValidMonitorAndTheLatest) {
    constexpr long long kMonPass = 7;
    const auto mgr = Inject();
    const auto first = _LcMonitorImpl::Create(kMonPass, std::make_shared<_HCLZ>(), std::make_shared<_LcXPhaseHistory>(kMonPass));
    const auto second = _LcMonitorImpl::Create(kMonPass, std::make_shared<_HCLZ>(), std::make_shared<_LcXPhaseHistory>(kMonPass));
    const auto released = _LcMonitorImpl::Create(kMonPass, std::make_shared<_HCLZ>(), std::make_shared<_LcXPhaseHistory>(kMonPass));
    // Released before it is offered, so the manager meets a monitor that exists but is no longer
    // valid. Testing for null alone would let it replace the first one.
    released->CleanUpByOwnerRequest(kMonPass);
    mgr->_SetLcMonitorImpl(first);
    EXPECT_EQ(mgr->_lcMonitor(), first);
    mgr->_SetLcMonitorImpl(nullptr);
    EXPECT_EQ(mgr->_lcMonitor(), first) << "none leaves the kept monitor";
    mgr->_SetLcMonitorImpl(released);
    EXPECT_EQ(mgr->_lcMonitor(), first) << "a released monitor is never kept";
    mgr->_SetLcMonitorImpl(second);
    EXPECT_EQ(mgr->_lcMonitor(), second);
    mgr->CleanUp();
    EXPECT_FALSE(mgr->_lcMonitor());
    first->CleanUpByOwnerRequest(kMonPass);
    second->CleanUpByOwnerRequest(kMonPass);
}

// ---- Queries.

TEST_F(TDirTest, TaskLookupsReportOnlyUnknownIntegerIDsWhenAsked) {
    // Three look-ups miss but just one report is expected. The flag true asks for it, the flag
    // false suppresses it, and a miss by thread goes unreported.
    const auto mgr = Inject();
    ReportCapture capture;
    EXPECT_FALSE(mgr->_RowByTaskID(4711, true));
    EXPECT_FALSE(mgr->_RowByTaskID(4711, false));
    EXPECT_FALSE(mgr->_RowByThread(4711));
    EXPECT_EQ(capture.Reports(), Reports{Err(_EFwErrorCode::VUE_00027)});
}

// A thread asks for the same rows, and a send for the same receiver's task, over and over;
// each answer is the table's as it stands, whatever the same thread asked before the
// table changed.
TEST_F(TDirTest, RepeatedLookupsFollowEveryChangeOfTheTable) {
    const auto mgr = InjectServing();
    // A miss gives a null row, which must not be dereferenced. Mapping it to nullopt lets hits and
    // misses be compared in one expression.
    const auto uidOf = [](const _TaskTable::_Row& row_) { return row_ ? row_->uidKey() : std::nullopt; };
    // Asks every question twice with no change in between, so the second answer follows an
    // identical question. The next call comes after a change of the table, where an answer kept
    // from before would be wrong.
    const auto expectRows = [&](const char* step_, const Task& byID_, std::optional<long long> byThread_) {
        SCOPED_TRACE(step_);
        for (int i = 0; i < 2; ++i) {
            // Compares the task object and not its UID: first and sameID both have UID 1002, so
            // the UID could not tell a stale answer from a current one.
            EXPECT_EQ(mgr->_GetTask(1002, false), byID_);
            EXPECT_EQ(uidOf(mgr->_RowByTaskID(1002, false)), byID_ ? std::optional<long long>(1002) : std::nullopt);
            EXPECT_EQ(uidOf(mgr->_RowByThread(51)), byThread_);
        }
    };
    const Task first = MakeTask(1002, 51, kXTask, _ETaskState::eRunning);
    const Task second = MakeTask(1003, 51, kXTask, _ETaskState::eRunning);
    const Task sameID = MakeTask(1002, 52, kXTask, _ETaskState::eRunning);
    expectRows("empty", nullptr, std::nullopt);
    ASSERT_TRUE(mgr->_AddToTable(first));
    expectRows("entered", first, 1002);
    ASSERT_TRUE(mgr->_AddToTable(second));
    expectRows("a later task of the thread", first, 1003);
    ASSERT_TRUE(mgr->_RemoveFromTable(second));
    // Thread 51 now finds nothing although first still runs on it. Entering 1003 moved the key of
    // thread 51 from 1002 to 1003, and removing 1003 erases the key without handing it back.
    expectRows("the later one removed", first, std::nullopt);
    ASSERT_TRUE(mgr->_RemoveFromTable(first));
    expectRows("both removed", nullptr, std::nullopt);
    ASSERT_TRUE(mgr->_AddToTable(first));
    expectRows("entered again", first, 1002);
    // Has to come before sameID is entered, since a UID that is already in the table is refused.
    // As sameID belongs to thread 52, thread 51 must find nothing afterwards.
    ASSERT_TRUE(mgr->_RemoveFromTable(first));
    ASSERT_TRUE(mgr->_AddToTable(sameID));
    expectRows("another task under the same id", sameID, std::nullopt);
    ASSERT_TRUE(mgr->_RemoveFromTable(sameID));
}

TEST_F(TDirTest, MessagePeersNameTheirServiceTasks) {
    const auto mgr = Inject();
    // This task and the hub carry the same service id, eSvcMain, and differ in their task type. It
    // is entered first, so a search by service id alone would answer 1002 for the hub instead of
    // 1003.
    const Task xtask = MakeTask(1002, 11, Kind(_ETaskType::eXTaskTask, false, false, _EFwsID::eSvcMain));
    const Task hub = MakeTask(1003, 12, Kind(_ETaskType::eFwHubTask, false, false, _EFwsID::eSvcMain));
    const Task timer = MakeTask(1004, 13, Kind(_ETaskType::eCoreTask, false, false, _EFwsID::eFwsTmrMgr));
    for (const Task& t : {xtask, hub, timer})
        ASSERT_TRUE(mgr->_AddToTable(t));
    ReportCapture capture;
    const auto hubRow = mgr->_RowByTaskID(static_cast<long long>(_EMessagePeer::ePFwHub));
    const auto timerRow = mgr->_RowByTaskID(static_cast<long long>(_EMessagePeer::ePTmrMgr));
    ASSERT_TRUE(hubRow && timerRow);
    EXPECT_EQ(hubRow->uidKey(), 1003);
    EXPECT_EQ(timerRow->uidKey(), 1004);
    // A broadcast has no single receiver, so it gives no row. It is not an unknown id either,
    // hence no report.
    EXPECT_FALSE(mgr->_RowByTaskID(static_cast<long long>(_EMessagePeer::ePGlobalBroadcast)));
    EXPECT_EQ(capture.Reports(), Reports{});
    // The switch is set on _FwSSCommon and not on this manager, so it would outlast the test. It
    // is set back right after the one look-up that needs it.
    _FwSSCommon::_SetSubsysMsgDisabled(true);
    EXPECT_FALSE(mgr->_RowByTaskID(static_cast<long long>(_EMessagePeer::ePFwHub)));
    _FwSSCommon::_SetSubsysMsgDisabled(false);
    EXPECT_EQ(capture.Reports(), Reports{Err(_EFwErrorCode::VUE_00027)}) << "with messaging off a peer is a plain id";
}

struct XTasksCase {
    const char* id;
    bool bRunningOnly;
    bool bJoinableOnly;
    // Without a list every application task in the table is considered, with one only the UIDs it
    // names.
    std::optional<std::vector<long long>> lstUIDs;
    std::vector<long long> uids;
    // UIDs left out because the caller cannot join them, here 2002, the task of the calling thread
    // itself. It is none, not an empty list, when nothing was left out for that reason.
    std::optional<std::vector<long long>> nonJoinable;
    // The requested UIDs that are not in the table, joined by blanks in the order of the request:
    // {9, 2003, 8} gives "9 8". It is filled only when joinable tasks are asked for.
    std::optional<std::string> missing;  // the warning's value
};

class TDirXTasksTest : public TDirTest, public ::testing::WithParamInterface<XTasksCase> {};

// 2001 runs on a thread of its own, 2002 on the calling thread, 2003 is stopping, 2004
// has not started, 1002 is a running framework task.
TEST_P(TDirXTasksTest, SelectsApplicationTasks) {
    const auto mgr = Inject();
    // 2002 shares the calling thread with 1001. Being entered later it takes over the thread's
    // key, so the calling thread is found as 2002 from then on.
    const long long cur = TDirFakeHost::ThreadUID();
    const Task tasks[] = {MakeTask(2001, 21, kXTask, _ETaskState::eRunning), MakeTask(2002, cur, kXTask, _ETaskState::eRunning),
                          MakeTask(2003, 23, kXTask, _ETaskState::ePendingStopRequest), MakeTask(2004, 24, kXTask),
                          MakeTask(1002, 25, kFwTask, _ETaskState::eRunning)};
    for (const Task& t : tasks)
        ASSERT_TRUE(mgr->_AddToTable(t));
    const XTasksCase& c = GetParam();
    ReportCapture capture;
    // For running_joinable, 2003 and 2004 drop out by phase and 1002 as a framework task. Of the
    // two that remain, 2001 is selected and 2002 moves to the non-joinable ones.
    const auto selection = mgr->_SelectXTasks(c.bRunningOnly, c.bJoinableOnly, c.lstUIDs);
    EXPECT_EQ(selection.uids, c.uids);
    EXPECT_EQ(selection.nonJoinable, c.nonJoinable);
    EXPECT_EQ(selection.missing, c.missing);
}

// Known but unsuitable is kept apart from unknown: 2004 is in the table and not started, so it is
// left out silently, whereas 9 and 8 are in no row and lead to the warning.
INSTANTIATE_TEST_SUITE_P(
    Queries, TDirXTasksTest,
    ::testing::Values(XTasksCase{"running_joinable", true, true, std::nullopt, {2001}, std::vector<long long>{2002}, std::nullopt},
                      XTasksCase{"running_any", true, false, std::nullopt, {2001, 2002}, std::nullopt, std::nullopt},
                      XTasksCase{"started_not_ended", false, false, std::nullopt, {2001, 2002, 2003}, std::nullopt, std::nullopt},
                      XTasksCase{"requested_stopping_task", false, true, std::vector<long long>{2003}, {2003}, std::nullopt, std::nullopt},
                      XTasksCase{"requested_unstarted_task_silent", false, true, std::vector<long long>{2004}, {}, std::nullopt,
                                 std::nullopt},
                      XTasksCase{"requested_unknown_warned_in_request_order", false, true, std::vector<long long>{9, 2003, 8}, {2003},
                                 std::nullopt, "9 8"},
                      XTasksCase{"unknown_not_warned_without_joinable", false, false, std::vector<long long>{9}, {}, std::nullopt,
                                 std::nullopt}),
    [](const ::testing::TestParamInfo<XTasksCase>& info_) { return std::string(info_.param.id); });

// Thread 31 has no row at first, so the name is built from the thread, "T31", and the caller does
// not count as an application task. Once 2001 is entered for that thread, the same question gives
// the task's name.
TEST_F(TDirTest, ProxyInfoNamesTheCallingTask) {
    const auto mgr = Inject();
    host->asThread = 31;
    auto info = mgr->_ProxyInfoReplacement();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, "T31");
    EXPECT_FALSE(info->bXTask);
    ASSERT_TRUE(mgr->_AddToTable(MakeTask(2001, 31, kXTask, _ETaskState::eRunning)));
    info = mgr->_ProxyInfoReplacement();
    EXPECT_EQ(info->name, "Task_2001");
    EXPECT_TRUE(info->bXTask);
    mgr->CleanUp();
    EXPECT_FALSE(mgr->_ProxyInfoReplacement());
}

TEST_F(TDirTest, HMDivCHAnswersWithoutManager) {
    const auto mgr = Inject();
    // The value itself is not fixed here; what counts is that the clean-up does not change it,
    // unlike the queries that fall back to a neutral answer.
    const bool before = mgr->_HMDivCH();
    mgr->CleanUp();
    EXPECT_EQ(mgr->_HMDivCH(), before);
}

// ---- Lifecycle hooks.

TEST_F(TDirTest, AddTaskEntryReplacesTheAutoEnclosedRowOfItsThread) {
    const auto mgr = Inject();
    host->asThread = 41;
    // _GetCurTask returns the abstract task type, and the count of releases checked below exists
    // only on the fake.
    const auto enclosed = std::dynamic_pointer_cast<TDirFakeTask>(mgr->_GetCurTask(true));
    ASSERT_TRUE(enclosed);
    const long long enclosedUID = *enclosed->dtaskUID();
    const Task hub = MakeTask(1002, 41, Kind(_ETaskType::eFwHubThread, true), _ETaskState::eRunning);
    // The add finds the auto-enclosed row of thread 41 and takes it out before the hub's row
    // stands for the thread. The replaced task is released once and can no longer be found by its
    // UID either.
    EXPECT_EQ(mgr->_AddTaskEntryUID(hub), 1002);
    EXPECT_EQ(mgr->_RowByThread(41)->teTaskInst(), hub);
    EXPECT_EQ(enclosed->released.load(), 1);
    EXPECT_FALSE(mgr->_RowByTaskID(enclosedUID, false));
}

TEST_F(TDirTest, AddTaskEntryWithoutRemovalKeepsTheAutoEnclosedRow) {
    const auto mgr = Inject();
    host->asThread = 42;
    const auto enclosed = mgr->_GetCurTask(true);
    ASSERT_TRUE(enclosed);
    const long long enclosedUID = *enclosed->dtaskUID();
    const Task hub = MakeTask(1002, 42, Kind(_ETaskType::eFwHubThread, true), _ETaskState::eRunning);
    // The false turns the removal off, so thread 42 has two rows. The thread key goes to the hub
    // as the later one, while the enclosed task stays reachable by UID.
    EXPECT_EQ(mgr->_AddTaskEntryUID(hub, false), 1002);
    EXPECT_EQ(mgr->_RowByThread(42)->teTaskInst(), hub);
    EXPECT_TRUE(mgr->_RowByTaskID(enclosedUID, false));
    ReportCapture capture;
    // UID 1002 now belongs to the hub, so a different task under it is refused even though its
    // thread 43 is free.
    EXPECT_FALSE(mgr->_AddTaskEntryUID(MakeTask(1002, 43, kFwTask)));
    EXPECT_EQ(capture.Reports(), Reports{Ftl(_EFwErrorCode::VFE_00287)});
}

// The two calls have separate codes, so the order of the reports shows which call refused. Both
// must return normally on a null task.
TEST_F(TDirTest, AddAndDetachRefuseMissingTasks) {
    const auto mgr = Inject();
    ReportCapture capture;
    EXPECT_FALSE(mgr->_AddTaskEntryUID(nullptr));
    mgr->_DetachTask(nullptr);
    EXPECT_EQ(capture.Reports(), (Reports{Ftl(_EFwErrorCode::VFE_00274), Ftl(_EFwErrorCode::VFE_00275)}));
}

struct DetachCase {
    const char* id;
    _ETaskState phase;
    bool bCleanup;
    bool bRowLeft;
    bool bReleased;
    // Number of postponed clean-ups right after the detach, before the task is set to eDone.
    std::size_t pending;
};

class TDirDetachTest : public TDirTest, public ::testing::WithParamInterface<DetachCase> {};

TEST_P(TDirDetachTest, ReleasesFinishedTasksOnly) {
    const auto mgr = Inject();
    // The list of postponed clean-ups is static and outlives a manager. This run clears what
    // earlier tests left there ready, so that the counts below start from zero.
    mgr->_HMPCU();
    const Task task = MakeTask(1002, 51, kFwTask, GetParam().phase);
    ASSERT_TRUE(mgr->_AddToTable(task));
    mgr->_DetachTask(task, GetParam().bCleanup);
    EXPECT_EQ(mgr->_RowByThread(51) != nullptr, GetParam().bRowLeft);
    EXPECT_EQ(task->released.load() == 1, GetParam().bReleased);
    EXPECT_EQ(_TaskDirectorImpl::_PendingCleanupCount(), GetParam().pending);
    // Makes the task ready, so the next run can take it off the list. In still_running the count
    // goes from 1 to 0 here; the other cases are at 0 already.
    task->SetPhase(_ETaskState::eDone);
    mgr->_HMPCU();
    EXPECT_EQ(_TaskDirectorImpl::_PendingCleanupCount(), 0u);
}

// Releasing needs both a finished task and the clean-up flag. A running task keeps its row and is
// put on the list, and a finished one without the flag keeps its row with nothing postponed.
INSTANTIATE_TEST_SUITE_P(Hooks, TDirDetachTest,
                         ::testing::Values(DetachCase{"finished", _ETaskState::eDone, true, false, true, 0},
                                           DetachCase{"still_running", _ETaskState::eRunning, true, true, false, 1},
                                           DetachCase{"without_cleanup", _ETaskState::eDone, false, true, false, 0}),
                         [](const ::testing::TestParamInfo<DetachCase>& info_) { return std::string(info_.param.id); });

// ---- Precheck of executable requests.

// The table: 1001 encloses the calling thread 1 (a framework thread); 1002 a framework
// task not started; 1003 started; 1004 encloses thread 61 (not started); 1005
// auto-enclosed thread 62; 2001 an application task enclosing thread 63; 1006 encloses
// thread 64, which task 2002 (an application task) owns as well.
struct PrecheckCase {
    const char* id;
    long long asThread;  // 0: the constructing thread
    // Selects the form of the request: with an id the precheck is made by task, and profile and
    // enclThread are not used. Without one it is made from those two.
    std::optional<long long> taskID;
    std::optional<_TaskDirectorImpl::_ExecProfile> profile;
    std::optional<long long> enclThread;
    bool bAccepted;
    Reports reports;
};

class TDirPrecheckTest : public TDirTest, public ::testing::WithParamInterface<PrecheckCase> {};

// Fills the table with the same rows for every case and then varies only the calling thread and
// the request. The whole list of reports is compared, so accepted requests must be silent and
// unknown_task must give the look-up's report before the precheck's own.
TEST_P(TDirPrecheckTest, Matrix) {
    const auto mgr = Inject();
    // The order of the rows matters where a thread is listed twice, as the later row takes the
    // thread key: thread 60 is found as 1003, and thread 64 as 2002 and not 1006. That is why 1006
    // is refused even when asked for from the very thread it encloses.
    const Task rows[] = {MakeTask(1002, 60, kFwTask),
                         MakeTask(1003, 60, kFwTask, _ETaskState::eDone),
                         MakeTask(1004, 61, kFwThreadEncl),
                         MakeTask(1005, 62, kAutoEncl, _ETaskState::eRunning),
                         MakeTask(2001, 63, kXTaskEncl, _ETaskState::eRunning),
                         MakeTask(1006, 64, kFwThreadEncl),
                         MakeTask(2002, 64, kXTask, _ETaskState::eRunning)};
    for (const Task& t : rows)
        ASSERT_TRUE(mgr->_AddToTable(t));
    const PrecheckCase& c = GetParam();
    // Set after the rows are entered, so that only the precheck sees the case's thread. Thread 70
    // is in no row and plays the caller without a task.
    host->asThread = c.asThread;
    ReportCapture capture;
    const bool accepted = c.taskID ? mgr->_PrecheckByTaskID(*c.taskID) : mgr->_PrecheckByDescription(c.profile, c.enclThread);
    EXPECT_EQ(accepted, c.bAccepted);
    EXPECT_EQ(capture.Reports(), c.reports);
}

using EP = _TaskDirectorImpl::_ExecProfile;
const std::string kUE96 = Err(_EFwErrorCode::UE_00096);
const std::string kUE95 = Err(_EFwErrorCode::UE_00095);

// The code depends on the caller. The started task 1003 gives VFE_00300 from the framework's
// thread, but UE_00096 from thread 70 without a task or from 63 of an application task. Likewise a
// thread already owned gives VFE_00297 for a framework owner and UE_00095 for an application one,
// while an auto-enclosed row does not count as an owner.
INSTANTIATE_TEST_SUITE_P(
    Precheck, TDirPrecheckTest,
    ::testing::Values(
        PrecheckCase{"unknown_task", 0, 4711, {}, {}, false, {Err(_EFwErrorCode::VUE_00027), Ftl(_EFwErrorCode::VFE_00298)}},
        PrecheckCase{"auto_enclosed_task", 70, 1005, {}, {}, false, {Ftl(_EFwErrorCode::VFE_00299)}},
        PrecheckCase{"started_from_framework_thread", 0, 1003, {}, {}, false, {Ftl(_EFwErrorCode::VFE_00300)}},
        PrecheckCase{"started_from_thread_without_task", 70, 1003, {}, {}, false, {kUE96}},
        PrecheckCase{"started_from_application_thread", 63, 1003, {}, {}, false, {kUE96}},
        PrecheckCase{"not_enclosing_not_started", 70, 1002, {}, {}, true, {}},
        PrecheckCase{"enclosing_from_another_thread", 70, 1004, {}, {}, false, {kUE96}},
        PrecheckCase{"enclosing_on_its_own_thread", 61, 1004, {}, {}, true, {}},
        PrecheckCase{"enclosing_where_another_task_owns_the_thread", 64, 1006, {}, {}, false, {kUE96}},
        PrecheckCase{"description_without_profile_or_thread", 0, {}, {}, {}, true, {}},
        PrecheckCase{"profile_not_enclosing", 0, {}, EP{}, {}, true, {}},
        PrecheckCase{"profile_not_enclosing_with_thread", 70, {}, EP{}, 70, false, {Ftl(_EFwErrorCode::VFE_00294)}},
        PrecheckCase{"enclosing_profile_without_thread", 70, {}, EP{true, std::nullopt}, {}, false, {Ftl(_EFwErrorCode::VFE_00293)}},
        PrecheckCase{"enclosing_profile_other_thread", 70, {}, EP{true, 70}, 71, false, {Ftl(_EFwErrorCode::VFE_00293)}},
        PrecheckCase{"enclosing_profile_same_thread", 70, {}, EP{true, 70}, 70, true, {}},
        PrecheckCase{"thread_not_the_calling_one", 70, {}, {}, 71, false, {Ftl(_EFwErrorCode::VFE_00296)}},
        PrecheckCase{"calling_thread_free", 70, {}, {}, 70, true, {}},
        PrecheckCase{"calling_thread_auto_enclosed", 62, {}, {}, 62, true, {}},
        PrecheckCase{"calling_thread_of_framework_task", 60, {}, {}, 60, false, {Ftl(_EFwErrorCode::VFE_00297)}},
        PrecheckCase{"calling_thread_of_application_task", 63, {}, {}, 63, false, {kUE95}},
        PrecheckCase{"calling_thread_of_framework_thread", 61, {}, {}, 61, false, {Ftl(_EFwErrorCode::VFE_00297)}}),
    [](const ::testing::TestParamInfo<PrecheckCase>& info_) { return std::string(info_.param.id); });

// The precheck also tidies the table, so even a request that names nothing has this effect. The
// running task 2001 goes because its connection is cut, and its keys by thread and by name go with
// it.
TEST_F(TDirTest, PrecheckPurgesDisconnectedApplicationTasks) {
    const auto mgr = Inject();
    const Task cut = MakeTask(2001, 81, kXTask, _ETaskState::eRunning);
    cut->bConnected = false;
    const Task fw = MakeTask(1002, 82, kFwTask);
    fw->bConnected = false;  // only application tasks are purged
    ASSERT_TRUE(mgr->_AddToTable(cut));
    ASSERT_TRUE(mgr->_AddToTable(fw));
    EXPECT_TRUE(mgr->_PrecheckByDescription(std::nullopt, std::nullopt));
    EXPECT_EQ(TableUIDs(*mgr), (std::vector<long long>{1001, 1002}));
    EXPECT_FALSE(mgr->_RowByThread(81));
    EXPECT_FALSE(mgr->_RowByName("Task_2001"));
    EXPECT_TRUE(cut->isValid()) << "the purged task is not cleaned up";
}

// ---- Root cause of a failure.

struct CauseCase {
    const char* id;
    bool bCausedByTMgr;
    // None means that no task is involved, which is different from facts that describe an invalid
    // task. Both end at the manager as the cause.
    std::optional<_TDirTaskFacts> task;
    _ETDirRootCause cause;
};

class TDirRootCauseTest : public ::testing::TestWithParam<CauseCase> {};

// The decision is a plain function of its two arguments, so this fixture needs neither a host nor
// a manager.
TEST_P(TDirRootCauseTest, Table) {
    EXPECT_EQ(_TDirRootCauseOf(GetParam().bCausedByTMgr, GetParam().task), GetParam().cause);
}

// Takes the flags in the order valid, auto-enclosed, terminated, running. Leaving out the bookmark
// means that none is known.
_TDirTaskFacts Facts(bool bValid_, bool bAuto_, bool bTerminated_, bool bRunning_,
                     std::optional<_EFwApiBookmarkID> bookmark_ = std::nullopt) {
    return {bValid_, bAuto_, bTerminated_, bRunning_, bookmark_};
}
// A valid, running task that is not auto-enclosed: the one state in these cases where the bookmark
// makes the difference.
_TDirTaskFacts Running(std::optional<_EFwApiBookmarkID> bookmark_ = std::nullopt) {
    return Facts(true, false, false, true, bookmark_);
}

// The cases show the precedence. Manager-caused, missing, invalid and terminated come first, so a
// terminated task gives eTMgr even with the begin-action bookmark that alone would give eLogOnly.
// Next comes auto-enclosed. Then the bookmark decides: an API request blames the manager, a begin
// action is only logged, and the rest goes to the framework service.
INSTANTIATE_TEST_SUITE_P(
    Exceptions, TDirRootCauseTest,
    ::testing::Values(
        CauseCase{"caused_by_the_manager", true, Running(), _ETDirRootCause::eTMgr},
        CauseCase{"no_task", false, std::nullopt, _ETDirRootCause::eTMgr},
        CauseCase{"invalid_task", false, _TDirTaskFacts{}, _ETDirRootCause::eTMgr},
        CauseCase{"terminated_whatever_the_bookmark", false,
                  Facts(true, false, true, false, _EFwApiBookmarkID::eXTaskApiBeginActionStart),
                  _ETDirRootCause::eTMgr},
        CauseCase{"auto_enclosed", false, Facts(true, true, false, true),
                  _ETDirRootCause::eLogOnly},
        CauseCase{"api_request_start", false, Running(_EFwApiBookmarkID::eXTaskApiRequestStart), _ETDirRootCause::eTMgr},
        CauseCase{"api_request_stop", false, Running(_EFwApiBookmarkID::eXTaskApiRequestStop), _ETDirRootCause::eTMgr},
        CauseCase{"api_request_join", false, Running(_EFwApiBookmarkID::eXTaskApiRequestJoin), _ETDirRootCause::eTMgr},
        CauseCase{"begin_action_start", false, Running(_EFwApiBookmarkID::eXTaskApiBeginActionStart), _ETDirRootCause::eLogOnly},
        CauseCase{"begin_action_join", false, Running(_EFwApiBookmarkID::eXTaskApiBeginActionJoin), _ETDirRootCause::eLogOnly},
        CauseCase{"no_bookmark", false, Running(_EFwApiBookmarkID::eNA), _ETDirRootCause::eFwSrv},
        CauseCase{"alive_not_running", false, Facts(true, false, false, false), _ETDirRootCause::eFwSrv}),
    [](const ::testing::TestParamInfo<CauseCase>& info_) { return std::string(info_.param.id); });

struct HandleCase {
    const char* id;
    // False means the exception did not arrive in the framework's wrapper. The manager then
    // reports VFE_00281 and does not mark itself, even if it is named as the cause.
    bool bVmoBase;
    bool bCausedByTMgr;
    std::optional<_EFwApiBookmarkID> bookmark;  // of a running task; none: no task
    bool bFailed;
    // Fragments to be found within the reports, position by position, not whole lines as in the
    // other tables. Some entries are bare code numbers for that reason.
    Reports reports;
};

class TDirHandleTest : public TDirTest, public ::testing::WithParamInterface<HandleCase> {};

TEST_P(TDirHandleTest, MarksTheManagerFailedOnlyAsRootCause) {
    const auto mgr = Inject();
    const HandleCase& c = GetParam();
    Task task;
    if (c.bookmark) {
        task = MakeTask(1002, 91, kFwTask, _ETaskState::eRunning);
        task->bookmark = *c.bookmark;
    }
    // Calling the Python type creates a real ValueError, which the next line wraps in the
    // framework's base exception. Both need the running interpreter.
    const nb::object foreign = nb::handle(PyExc_ValueError)(nb::str("boom"));
    const nb::object wrapper = _NewVmoBaseException(foreign);
    ReportCapture capture;
    _TDirForeignXcp xcp;
    xcp.isVmoBaseXcp = c.bVmoBase;
    xcp.wrapper = _LogValueOf(wrapper);
    xcp.enclosedXcp = _LogValueOf(foreign);
    xcp.text = "boom";
    mgr->_HandleVmoBaseXcp(xcp, c.bCausedByTMgr, task);
    EXPECT_EQ(mgr->_isFailed(), c.bFailed);
    // Stays false in every case, as no lifecycle delegate was injected; being unmarked is not
    // enough to be available.
    EXPECT_EQ(mgr->_isTMgrAvailable(), false);
    const Reports reports = capture.Reports();
    // Must stop the test when the sizes differ, because the loop below indexes both lists with the
    // same counter.
    ASSERT_EQ(reports.size(), c.reports.size());
    for (std::size_t i = 0; i < reports.size(); ++i)
        EXPECT_NE(reports[i].find(c.reports[i]), std::string::npos) << reports[i];
}

// The manager is marked exactly where the root cause is the manager itself: without a task when it
// caused the failure, and for the bookmark of an API request. A failure during a begin action is
// reported but leaves it unmarked.
INSTANTIATE_TEST_SUITE_P(
    Exceptions, TDirHandleTest,
    ::testing::Values(HandleCase{"not_wrapped", false, true, std::nullopt, false, {Ftl(_EFwErrorCode::VFE_00281)}},
                      HandleCase{"manager_without_task", true, true, std::nullopt, true,
                                 {std::to_string(toSInt(_EFwErrorCode::FE_00024))}},
                      // The unhandled exception is printed as such, not as a report line.
                      HandleCase{"api_request", true, false, _EFwApiBookmarkID::eXTaskApiRequestStop, true, {}},
                      HandleCase{"framework_service", true, false, _EFwApiBookmarkID::eNA, false, {}},
                      HandleCase{"begin_action", true, false, _EFwApiBookmarkID::eXTaskApiBeginActionStart, false,
                                 {std::to_string(toSInt(_EFwErrorCode::FE_00016))}}),
    [](const ::testing::TestParamInfo<HandleCase>& info_) { return std::string(info_.param.id); });

// ---- Clean-up of task instances.

struct CleanupCase {
    const char* id;
    EmblemKind spec;
    _ETaskState phase;
    // True when the task has no cease block, so nothing of that kind holds its release back.
    bool bCeaseNone;
    bool bIgnoreCease;
    // Not the same as released: ended_with_cease_block answers true and is still postponed. Among
    // these cases false comes back only for the running task.
    bool bResult;
    bool bImmediate;
    bool bPending;
    int unitReleased;
    int connReleased;
};

class TDirCleanupTest : public TDirTest, public ::testing::WithParamInterface<CleanupCase> {};

// First checks the state right after the request: an immediate clean-up removes the row and
// releases the task, a postponed one does neither and adds one entry to the list. A postponed task
// is then made ready and must be released by the next run.
TEST_P(TDirCleanupTest, ImmediateOrPostponed) {
    const auto mgr = Inject();
    mgr->_HMPCU();
    const CleanupCase& c = GetParam();
    const Task task = MakeTask(1002, 95, c.spec, c.phase);
    task->bCeaseNone = c.bCeaseNone;
    ASSERT_TRUE(mgr->_AddToTable(task));
    EXPECT_EQ(mgr->_CleanUpTaskInstance(task, c.bIgnoreCease), c.bResult);
    EXPECT_EQ(mgr->_RowByThread(95) == nullptr, c.bImmediate);
    EXPECT_EQ(task->released.load(), c.bImmediate ? 1 : 0);
    EXPECT_EQ(_TaskDirectorImpl::_PendingCleanupCount(), c.bPending ? 1u : 0u);
    EXPECT_EQ(task->unitReleased.load(), c.unitReleased);
    EXPECT_EQ(task->connReleased.load(), c.connReleased);
    // Once ready, the postponed clean-up happens at the next run; twice pending is
    // released once.
    if (c.bPending) {
        (void)mgr->_CleanUpTaskInstance(task, c.bIgnoreCease);
        task->SetPhase(_ETaskState::eDone);
        // Being finished is not enough for the cases that wait for their cease block, so that
        // obstacle is removed too before the run.
        task->bCeaseNone = true;
        mgr->_HMPCU();
        // The clean-up was requested twice while the task was pending, so a value of 2 would mean
        // that the second request had its own effect.
        EXPECT_EQ(task->released.load(), 1);
        EXPECT_EQ(_TaskDirectorImpl::_PendingCleanupCount(), 0u);
        EXPECT_FALSE(mgr->_RowByThread(95));
    }
}

// A cease block holds back only a task that has been started: never_started has one and is
// released at once. bIgnoreCease lifts it for the framework task but not for the application
// tasks. An auto-enclosed task does not wait for it and releases its connection instead of its
// unit, and an enclosing application thread gives up its connection already when it is postponed.
INSTANTIATE_TEST_SUITE_P(
    CleanUp, TDirCleanupTest,
    ::testing::Values(
        CleanupCase{"never_started", kFwTask, _ETaskState::eInitialized, false, false, true, true, false, 1, 0},
        CleanupCase{"running", kFwTask, _ETaskState::eRunning, true, false, false, false, true, 0, 0},
        CleanupCase{"ended_without_cease_block", kFwTask, _ETaskState::eDone, true, false, true, true, false, 1, 0},
        CleanupCase{"ended_with_cease_block", kFwTask, _ETaskState::eDone, false, false, true, false, true, 0, 0},
        CleanupCase{"ended_with_cease_block_ignored", kFwTask, _ETaskState::eFailed, false, true, true, true, false, 1, 0},
        CleanupCase{"ended_auto_enclosed", kAutoEncl, _ETaskState::eDone, false, false, true, true, false, 0, 1},
        CleanupCase{"ended_application_task_cease_not_ignorable", kXTask, _ETaskState::eCanceled, false, true, true, false, true, 0, 0},
        CleanupCase{"ended_application_thread_connection_released", kXTaskEncl, _ETaskState::eDone, false, true, true, false, true,
                    0, 1}),
    [](const ::testing::TestParamInfo<CleanupCase>& info_) { return std::string(info_.param.id); });

// Follows one running task across two managers. Its entry stays on the static list through the
// first manager's clean-up, is left alone by that manager's later run, and is worked off by the
// second manager once the task is done.
TEST_F(TDirTest, PendingCleanupsOutliveTheManager) {
    auto mgr = Inject();
    mgr->_HMPCU();
    const Task task = MakeTask(1002, 96, kFwTask, _ETaskState::eRunning);
    ASSERT_TRUE(mgr->_AddToTable(task));
    EXPECT_FALSE(mgr->_CleanUpTaskInstance(task));
    mgr->CleanUp();
    EXPECT_EQ(_TaskDirectorImpl::_PendingCleanupCount(), 1u) << "still running at the de-inject";
    mgr->_HMPCU();
    EXPECT_EQ(_TaskDirectorImpl::_PendingCleanupCount(), 1u) << "an invalid manager leaves the list alone";
    task->SetPhase(_ETaskState::eDone);
    // Replaces the local pointer to the cleaned-up manager, so the run that follows belongs to a
    // valid one. The task was never in this manager's table and is released all the same.
    mgr = Inject();
    mgr->_HMPCU();
    EXPECT_EQ(_TaskDirectorImpl::_PendingCleanupCount(), 0u);
    EXPECT_EQ(task->released.load(), 1);
}

// Appends to the postponed clean-ups and their run exclude each other: none is lost.
TEST_F(TDirTest, PostponedCleanupsAreNeverLost) {
    const auto mgr = Inject();
    mgr->_HMPCU();
    constexpr int kAppenders = 4;
    constexpr int kPerThread = 100;
    std::vector<Task> tasks;
    // All tasks are running, so every request must be postponed. They are not entered into any
    // table, as only the list is under test.
    for (int i = 0; i < kAppenders * kPerThread; ++i)
        tasks.push_back(MakeTask(5000 + i, 5000 + i, kFwTask, _ETaskState::eRunning));
    // Four threads append while the fifth, with index 4, keeps running the list. Each appender has
    // its own block of tasks: thread 2 at n = 5 takes index 2 * 100 + 5 = 205, so no task is
    // requested twice.
    RunTogether(kAppenders + 1, [&](int i_) {
        if (i_ == kAppenders) {
            for (int n = 0; n < 100; ++n)
                mgr->_HMPCU();  // running tasks go back onto the list
            // Keeps the fifth thread out of the appending loop, where its index would start at 4 *
            // 100 = 400, just past the end of the tasks.
            return;
        }
        for (int n = 0; n < kPerThread; ++n)
            EXPECT_FALSE(mgr->_CleanUpTaskInstance(tasks[i_ * kPerThread + n]));
    });
    // No task could finish during the race, so all 400 must still be listed. A smaller number
    // would mean that a run overwrote an entry appended while it was putting running tasks back.
    EXPECT_EQ(_TaskDirectorImpl::_PendingCleanupCount(), tasks.size());
    for (const Task& task : tasks)
        task->SetPhase(_ETaskState::eDone);
    mgr->_HMPCU();
    EXPECT_EQ(_TaskDirectorImpl::_PendingCleanupCount(), 0u);
    // Exactly one release per task covers both kinds of error: 0 for an entry that got lost and 2
    // for one that was listed twice.
    for (const Task& task : tasks)
        EXPECT_EQ(task->released.load(), 1);
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
}  // namespace velmor::test
