// The task manager's operations on tasks of its table: start with the start handshake,
// stop and cancel requests, join, self-check and the API bookmark; the stop of all tasks
// and the failure handling that stops the application-task drivers.
#include <gtest/gtest.h>

#include "concurrency/run_together.hpp"
#include "embedded_python.hpp"
#include "report_capture.hpp"
#include "tdir_test_kit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace velmor::test {
namespace {
namespace VELMOR_TEST_FILE {

using CT = _EATaskActCTID;
using St = _ETaskState;

// Whether another thread gets the API mutex within a second: a stop of an unknown task
// takes it for its look-up only, also on a failed manager.
bool ApiMutexIsFree(_TaskDirectorImpl& mgr_) {
    // wait_for comes first, because get alone would block for as long as the mutex is held. UID
    // 424242 must stay unknown in every test: the stop then answers false, and get returning false
    // is part of a positive result.
    auto looked = std::async(std::launch::async, [&mgr_] { return mgr_._StopTaskByID(424242); });
    return looked.wait_for(std::chrono::seconds(1)) == std::future_status::ready && !looked.get();
}

// The second argument false makes the look-up quiet: tests call this for absent tasks while a
// ReportCapture is running and still expect no report.
bool InTable(_TaskDirectorImpl& mgr_, long long uid_) {
    return mgr_._RowByTaskID(uid_, false) != nullptr;
}

// Derived from std::runtime_error, so it stands for an exception from outside the framework: the
// manager handles it and turns it into a failed result, where a FrameworkFailure passes through to
// the caller.
struct ForeignFailure : std::runtime_error {
    ForeignFailure() : std::runtime_error("start failed") {}
};
struct FrameworkFailure {};  // the fake host sorts anything but std::runtime_error as a framework exception

// ---- Creation.

enum class Built { eTask, eNone, eThrowForeign, eThrowFramework };
enum class Row { eNone, eAutoEnclosed, eFramework };

// Threads: the constructing thread aside, 62 carries an auto-enclosed row, 60 a framework
// task's row, 70 nothing. New tasks get UID 1010 on the thread they are built for.
// The operations' own suite name: the table tests share TDirTest.
class TDirOpsTest : public TDirTest {};

// One row of the creation table: the profile's properties, what the factory and the start do, and
// what must be left afterwards in the table, on the profile and in the reports.
struct CreateCase {
    const char* id;
    bool bGiven;       // the caller's profile, else one built of the loose arguments
    bool bTaskProfile;
    bool bRunnable;
    bool bAlive;
    std::optional<long long> enclosed;  // the profile's enclosed thread
    // The thread the fake host names as the calling one. The test itself runs on a single real
    // thread, so the caller's identity is purely a matter of this number.
    long long asThread;
    Built built;
    // Without a value the caller gave no start flag; the test then expects no start, the same as
    // for false.
    std::optional<bool> bStart;
    bool bStartWorks;
    bool bCreated;
    // Only a profile built of the loose arguments is ever cleaned up by the manager, and only
    // after a failure that doesn't raise. A profile given by the caller stays at 0 even when the
    // creation fails.
    int cleanups;      // of the profile
    bool bRaises;
    // The reports are compared by number and order, but each expected text only has to occur
    // within the real one, so a bare error number is enough.
    Reports reports;
};

class TDirCreateTest : public TDirTest, public ::testing::WithParamInterface<CreateCase> {
protected:
    void TearDown() override {
        // The factory lambda refers to locals of the test body, which are gone by now. It has to
        // be removed before the base class goes on taking the manager down.
        _TaskDirectorImpl::_SetCoreTaskFactory(nullptr);
        TDirTest::TearDown();
    }
};

// Runs one creation through its three steps: checks on the profile, the factory, then the optional
// start. A failure at any step must leave no row 1010, no held API mutex and no built task that
// wasn't cleaned up.
TEST_P(TDirCreateTest, ProfileStepFactoryAndStart) {
    const auto mgr = InjectServing();
    ASSERT_TRUE(mgr->_AddToTable(MakeTask(101002, 62, kAutoEncl, St::eRunning)));
    ASSERT_TRUE(mgr->_AddToTable(MakeTask(1002, 60, kFwTask, St::eRunning)));
    const CreateCase& c = GetParam();
    host->asThread = c.asThread;
    Task made;
    // Called only if the profile passed the checks. It stands for the framework's factory and can
    // return nothing, throw either kind of exception or build a task.
    _TaskDirectorImpl::_SetCoreTaskFactory([&](_TDirProfile& prf_) -> std::shared_ptr<_AbsCoreTask> {
        switch (c.built) {
        case Built::eNone: return nullptr;
        case Built::eThrowForeign: throw ForeignFailure();
        case Built::eThrowFramework: throw FrameworkFailure();
        case Built::eTask: break;
        }
        // A profile that encloses a thread gets a task on that very thread with a synchronous
        // start. Otherwise the task lives on thread 300 and is started asynchronously.
        const std::optional<long long> thread = prf_.enclosedThreadUID();
        made = MakeTask(1010, thread.value_or(300), thread ? kFwThreadEncl : kFwTask);
        made->startCT = thread ? CT::eSyncOP : CT::eASyncOP;
        // The semaphore is given from the task's host thread, as a real task would do after its
        // set-up. With bStartWorks false nothing is given and the start is refused.
        made->onStart = [&c](TDirFakeTask& t_, const std::shared_ptr<_BinarySemaphore>& sem_) {
            if (c.bStartWorks && sem_)
                t_.RunOnHost([sem_] { (void)sem_->Give(); });
            return c.bStartWorks;
        };
        return made;
    });
    auto profile = std::make_unique<TDirFakeProfile>();
    profile->bTask = c.bTaskProfile;
    profile->bRunnable = c.bRunnable;
    profile->bAlive = c.bAlive;
    profile->thread = c.enclosed;
    // The counter is shared and copied out before the profile can be moved into the manager. It
    // can thus still be read when the profile itself has been destroyed.
    const auto cleanups = profile->cleanups;
    TDirFakeProfile* given = c.bGiven ? profile.get() : nullptr;
    // Hands the profile over for good, so it yields a profile for one call only. With a given
    // profile the test keeps ownership, and given stays valid after the creation.
    const auto adHoc = [&]() -> std::unique_ptr<_TDirProfile> { return std::move(profile); };
    ReportCapture capture;
    std::optional<long long> uid;
    if (c.bRaises) {
        EXPECT_THROW((void)mgr->_CreateTask(given, adHoc, c.enclosed, c.bStart), FrameworkFailure);
    } else {
        uid = mgr->_CreateTask(given, adHoc, c.enclosed, c.bStart);
    }
    EXPECT_EQ(uid.has_value(), c.bCreated);
    EXPECT_EQ(cleanups->load(), c.cleanups);
    EXPECT_EQ(InTable(*mgr, 1010), c.bCreated);
    // Reached when the factory built a task but its start failed. The manager must then clean up
    // that task itself, and exactly once.
    if (made && !c.bCreated) {
        EXPECT_EQ(made->released.load(), 1);  // built, then not kept: cleaned up once
    }
    if (made && c.bCreated) {
        EXPECT_EQ(made->starts.load(), c.bStart.value_or(false) ? 1 : 0);
        // A new task enclosing the auto-enclosed thread takes its row's place.
        EXPECT_EQ(InTable(*mgr, 101002), c.enclosed != 62);
    }
    // Checked after every outcome, including the raised exception, since a mutex left locked on
    // one way out would block the next caller.
    EXPECT_TRUE(ApiMutexIsFree(*mgr));
    const Reports reports = capture.Reports();
    // A fatal assertion, because the loop below indexes the expected list with the positions of
    // the real one.
    ASSERT_EQ(reports.size(), c.reports.size());
    for (std::size_t i = 0; i < reports.size(); ++i)
        EXPECT_NE(reports[i].find(c.reports[i]), std::string::npos) << reports[i];
}

// Only the error number as text. It is looked for inside the report, so the rest of the report's
// wording doesn't matter to the test.
const std::string kFE24s = std::to_string(toSInt(_EFwErrorCode::FE_00024));
Reports Fatal(_EFwErrorCode code_) {
    return {Ftl(code_)};
}

// Rows come in contrasting pairs. Without a runnable both ways fail with VFE_00305, yet the ad hoc
// profile is cleaned up once and the given one not at all. Thread 70 has no row and can be
// enclosed, while thread 62 has an auto-enclosed one and is refused with VFE_00307.
INSTANTIATE_TEST_SUITE_P(
    Create, TDirCreateTest,
    ::testing::Values(
        CreateCase{"ad_hoc_not_started", false, true, true, true, {}, 70, Built::eTask, false, true, true, 0, false, {}},
        CreateCase{"ad_hoc_started", false, true, true, true, {}, 70, Built::eTask, true, true, true, 0, false, {}},
        CreateCase{"ad_hoc_without_runnable", false, true, false, true, {}, 70, Built::eTask, false, true, false, 1, false, Fatal(_EFwErrorCode::VFE_00305)},
        CreateCase{"given_not_a_task_profile", true, false, true, true, {}, 70, Built::eTask, false, true, false, 0, false, Fatal(_EFwErrorCode::VFE_00304)},
        CreateCase{"given_without_runnable_is_not_cleaned_up", true, true, false, true, {}, 70, Built::eTask, false, true, false, 0, false, Fatal(_EFwErrorCode::VFE_00305)},
        CreateCase{"enclosed_thread_not_alive", true, true, true, false, 70, 70, Built::eTask, false, true, false, 0, false, Fatal(_EFwErrorCode::VFE_00306)},
        CreateCase{"enclosed_thread_has_a_row", true, true, true, true, 62, 62, Built::eTask, false, true, false, 0, false, Fatal(_EFwErrorCode::VFE_00307)},
        CreateCase{"enclosing_the_free_calling_thread", true, true, true, true, 70, 70, Built::eTask, std::nullopt, true, true, 0, false, {}},
        CreateCase{"start_that_fails_removes_the_task", false, true, true, true, {}, 70, Built::eTask, true, false, false, 1, false, {}},
        CreateCase{"factory_builds_nothing", false, true, true, true, {}, 70, Built::eNone, true, true, false, 1, false, {}},
        CreateCase{"factory_raises_a_foreign_exception", false, true, true, true, {}, 70, Built::eThrowForeign, true, true, false, 1, false, {kFE24s}},
        CreateCase{"factory_raises_a_framework_exception", false, true, true, true, {}, 70, Built::eThrowFramework, true, true, false, 0, true, {}}),
    [](const ::testing::TestParamInfo<CreateCase>& info_) { return std::string(info_.param.id); });

// _CreateTask refuses thread 62 because it already has a row. The inner step called directly here
// replaces an auto-enclosed row instead: the new task takes over the thread, and the old task
// leaves the table and is released once.
TEST_F(TDirOpsTest, ProfiledCreationReplacesTheAutoEnclosedRowOfTheCallingThread) {
    const auto mgr = InjectServing();
    const Task old = MakeTask(101002, 62, kAutoEncl, St::eRunning);
    ASSERT_TRUE(mgr->_AddToTable(old));
    host->asThread = 62;
    _TaskDirectorImpl::_SetCoreTaskFactory([](_TDirProfile&) { return MakeTask(1010, 62, kFwThreadEncl); });
    TDirFakeProfile profile;
    profile.thread = 62;
    const auto task = mgr->_CreateStartProfiledTask(profile, false);
    // Removed before the first assertion on the result, so a failing ASSERT can't leave the
    // factory set for later tests.
    _TaskDirectorImpl::_SetCoreTaskFactory(nullptr);
    ASSERT_TRUE(task);
    EXPECT_EQ(mgr->_RowByThread(62)->teTaskInst(), task);
    EXPECT_FALSE(InTable(*mgr, 101002));
    EXPECT_EQ(old->released.load(), 1);
}

// One request for a thread: with or without a profile, naming a thread to enclose or not. Only a
// framework task's thread makes it fail here.
struct ThreadCase {
    const char* id;
    bool bProfile;                      // a thread profile enclosing enclosed, else loose arguments
    std::optional<long long> enclosed;  // the thread the request names
    long long asThread;
    std::optional<bool> bStart;
    bool bAutoStart;
    bool bCreated;
    // Checked only if the factory built a task; in the refused rows it is never reached and the
    // number stays 0.
    int starts;
    Reports reports;
};

class TDirThreadCreateTest : public TDirTest, public ::testing::WithParamInterface<ThreadCase> {};

// Calls the step that does the enclosing test and the start, with thread 60 owned by framework
// task 1002. The factory builds UID 1010 on the named thread, or on thread 300 if none is named.
TEST_P(TDirThreadCreateTest, EnclosingTestAndStartFlag) {
    const auto mgr = InjectServing();
    ASSERT_TRUE(mgr->_AddToTable(MakeTask(1002, 60, kFwTask, St::eRunning)));
    const ThreadCase& c = GetParam();
    host->asThread = c.asThread;
    Task made;
    const _TDirThreadFactory factory = [&]() -> std::shared_ptr<_AbsCoreTask> {
        made = MakeTask(1010, c.enclosed.value_or(300), c.enclosed ? kFwThreadEncl : kFwTask);
        made->startCT = c.enclosed ? CT::eSyncOP : CT::eASyncOP;
        made->onStart = [](TDirFakeTask& t_, const std::shared_ptr<_BinarySemaphore>& sem_) {
            if (sem_)
                t_.RunOnHost([sem_] { (void)sem_->Give(); });
            return true;
        };
        return made;
    };
    TDirFakeProfile profile;
    profile.thread = c.enclosed;
    ReportCapture capture;
    // The locked part directly: the precheck would refuse a thread of a framework task first.
    const auto task = mgr->_CreateStartThread(c.bProfile ? &profile : nullptr, c.enclosed, factory, c.bStart);
    EXPECT_EQ(task != nullptr, c.bCreated);
    if (made) {
        EXPECT_EQ(made->starts.load(), c.starts);
    }
    EXPECT_TRUE(ApiMutexIsFree(*mgr));
    // Compared in full, unlike in the creation table, so a refused row must give exactly one fatal
    // VFE_00309 and a successful one no report at all.
    EXPECT_EQ(capture.Reports(), c.reports);
}

// The first two rows differ only in the start flag: left out, the task is created with 0 starts;
// true gives 1. The last two show that thread 60 is refused in the same way with loose arguments
// and with a profile.
INSTANTIATE_TEST_SUITE_P(
    Create, TDirThreadCreateTest,
    ::testing::Values(ThreadCase{"loose_arguments_default_start_flag", false, {}, 70, std::nullopt, false, true, 0, {}},
                      ThreadCase{"loose_arguments_started", false, {}, 70, true, false, true, 1, {}},
                      ThreadCase{"loose_arguments_enclosing_the_free_thread", false, 70, 70, true, false, true, 1, {}},
                      ThreadCase{"loose_arguments_enclosing_a_framework_thread", false, 60, 60, true, false, false, 0, Fatal(_EFwErrorCode::VFE_00309)},
                      ThreadCase{"profile_enclosing_a_framework_thread", true, 60, 60, true, false, false, 0, Fatal(_EFwErrorCode::VFE_00309)}),
    [](const ::testing::TestParamInfo<ThreadCase>& info_) { return std::string(info_.param.id); });

// ---- Start.

enum class StartHow { eGiveAfterSetup, eHostEndsWithoutGive, eRefuse, eRunInline, eThrowForeign, eThrowFramework };

// One start of a task that is already in the table: how the task judges the request, what its
// start does, and what the caller, the manager and the reports show afterwards.
struct StartCase {
    const char* id;
    bool bEnclosing;
    // The task's own answer to whether a start applies. eIgnore and eNA end the request before the
    // task's start is called, with true and false as the result.
    CT judged;
    StartHow how;
    bool bResult;
    int starts;
    bool bRaises;
    bool bFailsManager;  // a foreign failure with no task of the calling thread
    Reports reports;
};

class TDirStartTest : public TDirTest, public ::testing::WithParamInterface<StartCase> {};

// The starter waits on a semaphore until the new thread has finished its set-up. The rows check
// that this wait ends on every path and that the API mutex is free afterwards.
TEST_P(TDirStartTest, HandshakeAndApiMutex) {
    const auto mgr = InjectServing();
    const StartCase& c = GetParam();
    // An enclosing task is started on its own thread; any other from a thread without task.
    host->asThread = c.bEnclosing ? 61 : 70;
    const Task task = MakeTask(1002, c.bEnclosing ? 61 : 60, c.bEnclosing ? kFwThreadEncl : kFwTask);
    task->startCT = c.judged;
    bool apiFreeWhileRunning = false;
    task->onStart = [&](TDirFakeTask& t_, const std::shared_ptr<_BinarySemaphore>& sem_) {
        switch (c.how) {
        // The delay makes the hand-shake arrive clearly after onStart has returned, so the starter
        // really has to wait for it and can't just find the semaphore already given.
        case StartHow::eGiveAfterSetup:
            t_.RunOnHost([sem_] {
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                (void)sem_->Give();
            });
            return true;
        // The host thread ends without giving. The start must notice this and answer false; a
        // plain wait on the semaphore alone would never return.
        case StartHow::eHostEndsWithoutGive: t_.RunOnHost([] {}); return true;
        case StartHow::eRefuse: return false;
        // An enclosing task does its whole run inside the start. The mutex is probed from within
        // that run, since holding it there would block the other callers for as long as the task
        // lives.
        case StartHow::eRunInline: apiFreeWhileRunning = ApiMutexIsFree(*mgr); return true;
        case StartHow::eThrowForeign: throw ForeignFailure();
        case StartHow::eThrowFramework: throw FrameworkFailure();
        }
        return false;
    };
    ASSERT_TRUE(mgr->_AddToTable(task));
    ReportCapture capture;
    if (c.bRaises) {
        // A framework exception passes through to the caller and leaves the manager working, while
        // a foreign one is reported, gives false and marks the manager as failed.
        EXPECT_THROW((void)mgr->_StartTask(1002), FrameworkFailure);
    } else {
        EXPECT_EQ(mgr->_StartTask(1002), c.bResult);
    }
    EXPECT_EQ(task->starts.load(), c.starts);
    if (c.starts > 0) {
        EXPECT_EQ(task->startSem == nullptr, c.bEnclosing);  // an enclosing task waits for nothing
    }
    if (c.how == StartHow::eRunInline) {
        EXPECT_TRUE(apiFreeWhileRunning);
    }
    EXPECT_TRUE(ApiMutexIsFree(*mgr));
    EXPECT_TRUE(InTable(*mgr, 1002));  // a plain start never removes its task
    EXPECT_EQ(mgr->_isFailed(), c.bFailsManager);
    const Reports reports = capture.Reports();
    ASSERT_EQ(reports.size(), c.reports.size());
    for (std::size_t i = 0; i < reports.size(); ++i)
        EXPECT_NE(reports[i].find(c.reports[i]), std::string::npos) << reports[i];
}

const std::string kFE24 = std::to_string(toSInt(_EFwErrorCode::FE_00024));

// The ignorable and not applicable rows use eRefuse on purpose: with 0 starts the task's refusal
// is never asked for, so the results true and false come from the judgement alone.
INSTANTIATE_TEST_SUITE_P(
    Start, TDirStartTest,
    ::testing::Values(StartCase{"given_after_setup", false, CT::eASyncOP, StartHow::eGiveAfterSetup, true, 1, false, false, {}},
                      StartCase{"host_thread_ends_without_giving", false, CT::eASyncOP, StartHow::eHostEndsWithoutGive, false, 1, false, false, {}},
                      StartCase{"refused_by_the_task", false, CT::eASyncOP, StartHow::eRefuse, false, 1, false, false, {}},
                      StartCase{"ignorable", false, CT::eIgnore, StartHow::eRefuse, true, 0, false, false, {}},
                      StartCase{"not_applicable", false, CT::eNA, StartHow::eRefuse, false, 0, false, false, {}},
                      StartCase{"enclosing_runs_with_the_api_mutex_free", true, CT::eSyncOP, StartHow::eRunInline, true, 1, false, false, {}},
                      StartCase{"foreign_exception_is_handled", false, CT::eASyncOP, StartHow::eThrowForeign, false, 1, false, true, {kFE24}},
                      StartCase{"framework_exception_leaves", false, CT::eASyncOP, StartHow::eThrowFramework, false, 1, true, false, {}}),
    [](const ::testing::TestParamInfo<StartCase>& info_) { return std::string(info_.param.id); });

// The refusal happens in the check before the task is looked at, which is a separate way out of
// the start. It must report the unknown id and leave the mutex free too.
TEST_F(TDirOpsTest, StartRefusedBeforeTheTaskLeavesTheApiMutexFree) {
    const auto mgr = InjectServing();
    ReportCapture capture;
    EXPECT_FALSE(mgr->_StartTask(4711));  // the precheck refuses the unknown id
    EXPECT_FALSE(capture.Reports().empty());
    EXPECT_TRUE(ApiMutexIsFree(*mgr));
}

// The manager is set up without a delegate, although the task itself is known and running. The
// operations then refuse quietly, and the task's counters for start, stop and join must all stay
// at 0.
TEST_F(TDirOpsTest, OperationsWithoutNormalDelegateAnswerNeutrally) {
    const auto mgr = Inject();
    const Task task = MakeTask(1002, 60, kFwTask, St::eRunning);
    ASSERT_TRUE(mgr->_AddToTable(task));
    ReportCapture capture;
    EXPECT_FALSE(mgr->_StartTask(1002));
    EXPECT_FALSE(mgr->_StopTask(1002));
    EXPECT_FALSE(mgr->_JoinTask(1002));
    EXPECT_EQ(mgr->_SelfCheckTask(1002), _ETaskSelfCheckResultID::eScrStop);
    EXPECT_TRUE(capture.Reports().empty());
    EXPECT_EQ(task->starts.load() + task->stops.load() + task->joins.load(), 0);
}

// Four tasks, UIDs 1002 to 1005, are started at the same time. Each gets its own semaphore through
// onStart, so a hand-shake mixed up between two starters would leave one of them without its
// answer.
TEST_F(TDirOpsTest, StartsRacingEachOtherEachWaitForTheirOwnHandshake) {
    const auto mgr = InjectServing();
    host->asThread = 70;
    constexpr int kStarters = 4;
    std::vector<Task> tasks;
    for (int i = 0; i < kStarters; ++i) {
        Task task = MakeTask(1002 + i, 200 + i, kFwTask);
        task->onStart = [](TDirFakeTask& t_, const std::shared_ptr<_BinarySemaphore>& sem_) {
            t_.RunOnHost([sem_] { (void)sem_->Give(); });
            return true;
        };
        ASSERT_TRUE(mgr->_AddToTable(task));
        tasks.push_back(std::move(task));
    }
    RunTogether(kStarters, [&](int i_) { EXPECT_TRUE(mgr->_StartTask(1002 + i_)); });
    EXPECT_TRUE(ApiMutexIsFree(*mgr));
}

// ---- Stop and cancel.

enum class StopThrow { eNone, eOrdinary, eOther };

// One stop request: the task's kind and phase, its answer to the request, and the phase, row and
// release count that must follow.
struct StopCase {
    const char* id;
    EmblemKind kind;
    St phase;
    // What the task answers when asked whether a stop applies. For an auto-enclosed task this
    // doesn't decide the outcome: its rows say eNA and still succeed.
    CT judged;
    bool bAccept;
    bool bCancel;
    // Asks for the removal of the task from the table. It takes effect only if the task has ended;
    // a task that merely accepted the request keeps its row.
    bool bRemove;
    StopThrow raise;
    bool bResult;
    int stops;
    St phaseAfter;
    bool bInTable;
    int released;
    Reports reports;
};

class TDirStopTest : public TDirTest, public ::testing::WithParamInterface<StopCase> {};

// Sends one stop or cancel request and checks all its traces. The two modes differ in the pending
// phase they leave: ePendingStopRequest or ePendingCancelRequest.
TEST_P(TDirStopTest, RequestAndClean) {
    const auto mgr = InjectServing();
    mgr->_HMPCU();
    const StopCase& c = GetParam();
    const Task task = MakeTask(1002, 60, c.kind, c.phase);
    task->stopCT = c.judged;
    task->acceptStop = c.bAccept;
    if (c.raise == StopThrow::eOrdinary)
        task->onStop = [](TDirFakeTask&) { throw ForeignFailure(); };
    else if (c.raise == StopThrow::eOther)
        task->onStop = [](TDirFakeTask&) { throw FrameworkFailure(); };
    ASSERT_TRUE(mgr->_AddToTable(task));
    ReportCapture capture;
    if (c.raise == StopThrow::eOther) {
        // Only an exception that is not a std::runtime_error leaves the stop. The other kind is
        // answered with false, and in both cases the phase and the row stay as they were.
        EXPECT_THROW((void)mgr->_StopTask(1002, c.bCancel, c.bRemove), FrameworkFailure);
    } else {
        EXPECT_EQ(mgr->_StopTask(1002, c.bCancel, c.bRemove), c.bResult);
    }
    EXPECT_EQ(task->stops.load(), c.stops);
    EXPECT_EQ(task->dtaskPhaseID(), c.phaseAfter);
    EXPECT_EQ(InTable(*mgr, 1002), c.bInTable);
    EXPECT_EQ(task->released.load(), c.released);
    EXPECT_EQ(capture.Reports(), c.reports);
    EXPECT_TRUE(ApiMutexIsFree(*mgr));
    // The task is marked as ended before the last _HMPCU call, since several rows leave it running
    // or with a stop pending.
    task->SetPhase(St::eDone);
    mgr->_HMPCU();
}

const Reports kNoReports;
// The one report of a stop that the task itself refused. A stop that failed through an ordinary
// exception gives false as well, but without this report.
const Reports kVUE28 = {Err(_EFwErrorCode::VUE_00028)};

// An accepted stop keeps the row even with removal asked for, because the task is still on its way
// out. An ended task is removed and released once. An auto-enclosed one gets 0 stop calls: it is
// set to eDone directly, but eFailed is kept.
INSTANTIATE_TEST_SUITE_P(
    Stop, TDirStopTest,
    ::testing::Values(
        StopCase{"accepted_stays_until_it_ends", kFwTask, St::eRunning, CT::eASyncOP, true, false, true, StopThrow::eNone, true, 1, St::ePendingStopRequest, true, 0, kNoReports},
        StopCase{"accepted_cancel", kFwTask, St::eRunning, CT::eASyncOP, true, true, false, StopThrow::eNone, true, 1, St::ePendingCancelRequest, true, 0, kNoReports},
        StopCase{"refused_stays_whatever_remove_says", kFwTask, St::eRunning, CT::eASyncOP, false, false, true, StopThrow::eNone, false, 1, St::eRunning, true, 0, kVUE28},
        StopCase{"ignorable_ended_task_is_cleaned_up", kFwTask, St::eDone, CT::eIgnore, true, false, true, StopThrow::eNone, true, 0, St::eDone, false, 1, kNoReports},
        StopCase{"ignorable_kept_without_remove", kFwTask, St::eDone, CT::eIgnore, true, false, false, StopThrow::eNone, true, 0, St::eDone, true, 0, kNoReports},
        StopCase{"not_applicable", kFwTask, St::eInitialized, CT::eNA, true, false, true, StopThrow::eNone, false, 0, St::eInitialized, true, 0, kNoReports},
        StopCase{"auto_enclosed_is_settled_at_once", kAutoEncl, St::eRunning, CT::eNA, false, false, true, StopThrow::eNone, true, 0, St::eDone, false, 1, kNoReports},
        StopCase{"auto_enclosed_failed_keeps_its_phase", kAutoEncl, St::eFailed, CT::eNA, false, false, false, StopThrow::eNone, true, 0, St::eFailed, true, 0, kNoReports},
        StopCase{"ordinary_exception_counts_as_refused", kFwTask, St::eRunning, CT::eASyncOP, true, false, true, StopThrow::eOrdinary, false, 1, St::eRunning, true, 0, kNoReports},
        StopCase{"other_exception_leaves", kFwTask, St::eRunning, CT::eASyncOP, true, false, true, StopThrow::eOther, false, 1, St::eRunning, true, 0, kNoReports}),
    [](const ::testing::TestParamInfo<StopCase>& info_) { return std::string(info_.param.id); });

// Unlike a start, a stop of an unknown id is not reported. ApiMutexIsFree relies on this, as it
// stops an unknown task while reports are being captured.
TEST_F(TDirOpsTest, StopOfAnUnknownTaskIsFalseWithoutReport) {
    const auto mgr = InjectServing();
    ReportCapture capture;
    EXPECT_FALSE(mgr->_StopTask(4711));
    EXPECT_FALSE(mgr->_StopTask(4711, true));
    EXPECT_TRUE(capture.Reports().empty());
}

// ---- Join, self-check and bookmark.

struct JoinCase {
    const char* id;
    bool bKnown;
    bool bValid;
    CT judged;
    bool bJoinResult;
    // The answer to the caller, which may differ from bJoinResult, the answer of the task's own
    // join. The two agree only when the join is really called.
    bool bResult;
    int joins;
};

class TDirJoinTest : public TDirTest, public ::testing::WithParamInterface<JoinCase> {};

// The wait may last as long as the task, so the manager must let go of the API mutex before it
// calls the task's join. onJoin probes the mutex from inside the wait.
TEST_P(TDirJoinTest, WaitsWithoutTheApiMutex) {
    const auto mgr = InjectServing();
    const JoinCase& c = GetParam();
    const Task task = MakeTask(1002, 60, kFwTask, St::eRunning);
    task->joinCT = c.judged;
    task->joinResult = c.bJoinResult;
    bool apiFreeWhileWaiting = false;
    task->onJoin = [&](TDirFakeTask& t_) {
        apiFreeWhileWaiting = ApiMutexIsFree(*mgr);
        return t_.joinResult;
    };
    if (c.bKnown) {
        ASSERT_TRUE(mgr->_AddToTable(task));
    }
    // Made invalid only after it was added, so the row is there but its task already counts as
    // cleaned up. A join then has nothing to wait for and answers true.
    task->valid = c.bValid;
    ReportCapture capture;
    EXPECT_EQ(mgr->_JoinTask(1002), c.bResult);
    EXPECT_EQ(task->joins.load(), c.joins);
    if (c.joins > 0) {
        EXPECT_TRUE(apiFreeWhileWaiting);
    }
    EXPECT_TRUE(capture.Reports().empty());
}

// In the rows with 0 joins, bJoinResult is the opposite of the expected result. An answer wrongly
// taken from the task would therefore show at once.
INSTANTIATE_TEST_SUITE_P(Join, TDirJoinTest,
                         ::testing::Values(JoinCase{"unknown", false, true, CT::eSyncOP, false, true, 0},
                                           JoinCase{"cleaned_up", true, false, CT::eSyncOP, false, true, 0},
                                           JoinCase{"ignorable", true, true, CT::eIgnore, false, true, 0},
                                           JoinCase{"not_applicable", true, true, CT::eNA, true, false, 0},
                                           JoinCase{"ended_in_time", true, true, CT::eSyncOP, true, true, 1},
                                           JoinCase{"timed_out", true, true, CT::eSyncOP, false, false, 1}),
                         [](const ::testing::TestParamInfo<JoinCase>& info_) { return std::string(info_.param.id); });

// The task would answer eScrOK throughout. Without a delegate the manager says eScrStop in its
// place, and after the injection the task's own answer comes through; an unknown id gives eScrStop
// even then.
TEST_F(TDirOpsTest, SelfCheckAsksTheTaskOnlyWithADelegate) {
    const auto mgr = Inject();
    const Task task = MakeTask(1002, 60, kFwTask, St::eRunning);
    task->selfCheck = _ETaskSelfCheckResultID::eScrOK;
    ASSERT_TRUE(mgr->_AddToTable(task));
    EXPECT_EQ(mgr->_SelfCheckTask(1002), _ETaskSelfCheckResultID::eScrStop);
    ASSERT_TRUE(mgr->_InjectLcDelegate(std::make_shared<TDirNormalDelegate>()));
    EXPECT_EQ(mgr->_SelfCheckTask(1002), _ETaskSelfCheckResultID::eScrOK);
    EXPECT_EQ(mgr->_SelfCheckTask(4711), _ETaskSelfCheckResultID::eScrStop);
}

// A given task is marked and returned although it was never added to the table. Without one the
// calling thread counts: thread 88 has no row, so it gets an auto-enclosed one, which carries the
// bookmark.
TEST_F(TDirOpsTest, BookmarkMarksTheGivenTaskOrEnclosesTheCallingThread) {
    const auto mgr = InjectServing();
    const Task given = MakeTask(1002, 60, kFwTask, St::eRunning);
    EXPECT_EQ(mgr->_BookmarkCurTask(_EFwApiBookmarkID::eXTaskApiRequestStop, given), given);
    EXPECT_EQ(given->bookmark, _EFwApiBookmarkID::eXTaskApiRequestStop);
    host->asThread = 88;
    const auto marked = std::dynamic_pointer_cast<TDirFakeTask>(mgr->_BookmarkCurTask(_EFwApiBookmarkID::eXTaskApiRequestStart));
    ASSERT_TRUE(marked);
    EXPECT_EQ(marked->bookmark, _EFwApiBookmarkID::eXTaskApiRequestStart);
    EXPECT_EQ(mgr->_RowByThread(88)->teTaskInst(), marked);
}

// ---- Application tasks.

enum class Driver { eExisting, eQueued, eThreadKind, eNoKit, eInvalidProfile, eSyncFails, eAsyncFails, eSyncFromFrameworkThread };

// One start of an application task. The driver kind sets the connection's queue and synchronous
// flags, the kit and the behaviour of the driver task in one go.
struct XStartCase {
    const char* id;
    Driver driver;
    bool bResult;
    Reports reports;  // each names its code
};

// Shared by the application-task tests that install a driver kit. Both the factory and the kit may
// hold references to locals of the test body, so both are removed before the base class takes the
// manager down.
class TDirXTest : public TDirTest {
protected:
    void TearDown() override {
        _TaskDirectorImpl::_SetCoreTaskFactory(nullptr);
        _TaskDirectorImpl::_SetXTaskDriverKit({});
        TDirTest::TearDown();
    }
};

class TDirXStartTest : public TDirXTest, public ::testing::WithParamInterface<XStartCase> {};

// Follows one connection from _StartUTask to its driver: an existing driver is started again, a
// queued task gets its driver from the core task factory, and one without a queue gets it from the
// kit's thread function.
TEST_P(TDirXStartTest, DriverKindsAndOutcome) {
    const auto mgr = InjectServing();
    const XStartCase& c = GetParam();
    // The caller: an auto-enclosed thread 70, or a framework task's thread 60.
    const Task caller = MakeTask(101005, 70, kAutoEncl, St::eRunning);
    ASSERT_TRUE(mgr->_AddToTable(caller));
    ASSERT_TRUE(mgr->_AddToTable(MakeTask(1002, 60, kFwTask, St::eRunning)));
    host->asThread = c.driver == Driver::eSyncFromFrameworkThread ? 60 : 70;
    auto conn = std::make_shared<TDirFakeConn>();
    // False for the two rows whose driver must come from kit.thread; the rest go through the core
    // task factory or fail earlier.
    conn->config->bQueued = c.driver != Driver::eThreadKind && c.driver != Driver::eAsyncFails;
    conn->config->bSync = c.driver == Driver::eSyncFails || c.driver == Driver::eSyncFromFrameworkThread;
    Task existing;
    if (c.driver == Driver::eExisting) {
        existing = MakeTask(501010, 80, kXTask);
        // The existing driver judges the start as ignorable, so the request succeeds without
        // building anything, and made must stay null.
        existing->startCT = CT::eIgnore;
        ASSERT_TRUE(mgr->_AddToTable(existing));
        conn->taskUID = 501010;
    }
    // Filled in by the kit's profile function only. rights stays empty in rows that never reach
    // it, such as the existing driver, and is checked only if set.
    std::optional<long long> rights;
    std::optional<long long> enclosed;
    Task made;
    // Both factories share this builder, so made holds the driver whichever way was taken. With a
    // thread to enclose the driver sits on it and starts synchronously; otherwise it gets thread
    // 81.
    const auto buildDriver = [&](std::optional<long long> thread_) {
        made = MakeTask(501011, thread_.value_or(81), thread_ ? kXTaskEncl : kXTask);
        made->startCT = thread_ ? CT::eSyncOP : CT::eASyncOP;
        made->onStart = [&c](TDirFakeTask& t_, const std::shared_ptr<_BinarySemaphore>& sem_) {
            if (c.driver == Driver::eSyncFails)
                t_.SetPhase(St::eFailed);  // its whole life ran inside the start
            if (c.driver == Driver::eAsyncFails)
                t_.SetPhase(St::eFailed);  // its thread failed before the starter read its phase
            if (sem_)
                t_.RunOnHost([sem_] { (void)sem_->Give(); });
            return true;
        };
        return made;
    };
    _TaskDirectorImpl::_SetCoreTaskFactory([&](_TDirProfile& prf_) { return buildDriver(prf_.enclosedThreadUID()); });
    if (c.driver != Driver::eNoKit) {
        _TaskDirectorImpl::_XTaskDriverKit kit;
        kit.profile = [&](const std::shared_ptr<_IUTaskConn>&, std::optional<long long> thread_, bool bQueued_, long long rights_) {
            rights = rights_;
            enclosed = thread_;
            auto profile = std::make_unique<TDirFakeProfile>();
            // The queue flag decides which kind of profile the manager gets back: a task profile
            // for a queued connection, a thread profile for one without a queue.
            profile->bTask = bQueued_;
            profile->thread = thread_;
            profile->bValid = c.driver != Driver::eInvalidProfile;
            return std::unique_ptr<_TDirProfile>(std::move(profile));
        };
        kit.thread = [&](_TDirProfile& prf_) { return buildDriver(prf_.enclosedThreadUID()); };
        _TaskDirectorImpl::_SetXTaskDriverKit(kit);
    }
    ReportCapture capture;
    EXPECT_EQ(mgr->_StartUTask(conn), c.bResult);
    // Only the auto-enclosed caller is looked at here; the row started from framework thread 60
    // has its bookmark checked in a test of its own.
    if (host->asThread == 70) {
        EXPECT_EQ(caller->bookmark, _EFwApiBookmarkID::eNA);  // reset on every way out
    }
    if (rights) {
        EXPECT_EQ(*rights, 0x4001);  // the application-task and API-task rights
    }
    // A synchronous task runs on its caller's thread, so the profile must name thread 70. The
    // driver replaces row 101005 there, even though the task itself then failed.
    if (c.driver == Driver::eSyncFails) {
        EXPECT_EQ(enclosed, 70);
        EXPECT_FALSE(InTable(*mgr, 101005));  // the driver took the auto-enclosed row's place
    }
    if (c.driver == Driver::eQueued || c.driver == Driver::eThreadKind) {
        ASSERT_TRUE(made);
        EXPECT_EQ(made->starts.load(), 1);
        EXPECT_TRUE(InTable(*mgr, 501011));
    }
    if (existing) {
        EXPECT_FALSE(made);
    }
    const Reports reports = capture.Reports();
    ASSERT_EQ(reports.size(), c.reports.size()) << ::testing::PrintToString(reports);
    for (std::size_t i = 0; i < reports.size(); ++i)
        EXPECT_NE(reports[i].find(c.reports[i]), std::string::npos) << reports[i];
    // Some rows leave the driver in the running course or failed; it is set to ended before the
    // final _HMPCU call.
    if (made)
        made->SetPhase(St::eDone);
    mgr->_HMPCU();
}

std::string Code(_EFwErrorCode code_) {
    return std::to_string(toSInt(code_));
}

// The two failing drivers both give UE_00275 but differ in the answer. A synchronous task has
// failed by the time its start returns, so the start is false. An asynchronous one had started, so
// the start is true, whatever its thread did afterwards.
INSTANTIATE_TEST_SUITE_P(
    XTask, TDirXStartTest,
    ::testing::Values(XStartCase{"existing_driver_is_started", Driver::eExisting, true, {}},
                      XStartCase{"queued_task_gets_a_framework_task", Driver::eQueued, true, {}},
                      XStartCase{"task_without_queue_gets_a_thread", Driver::eThreadKind, true, {}},
                      XStartCase{"no_app_task_runnable_yet", Driver::eNoKit, false,
                                 {Code(_EFwErrorCode::VFE_00279), Code(_EFwErrorCode::UE_00092), Code(_EFwErrorCode::UE_00274)}},
                      XStartCase{"invalid_profile", Driver::eInvalidProfile, false,
                                 {Code(_EFwErrorCode::FE_00689), Code(_EFwErrorCode::UE_00092), Code(_EFwErrorCode::UE_00274)}},
                      XStartCase{"failed_synchronous_task_is_a_failed_start", Driver::eSyncFails, false, {Code(_EFwErrorCode::UE_00275)}},
                      XStartCase{"asynchronous_task_failed_after_its_start_is_started", Driver::eAsyncFails, true,
                                 {Code(_EFwErrorCode::UE_00275)}},
                      XStartCase{"synchronous_from_a_framework_thread", Driver::eSyncFromFrameworkThread, false,
                                 {Code(_EFwErrorCode::VFE_00297)}}),
    [](const ::testing::TestParamInfo<XStartCase>& info_) { return std::string(info_.param.id); });

// Enough starts for one that loses the race with its task's failure now and then to show.
constexpr int kFailingStarts = 200;

// The driver's thread fails right after the hand-shake, so the starter may read its phase before
// or after the failure. Both orders must give true, and 200 starts make it likely that both occur.
TEST_F(TDirXTest, EveryStartOfAnAsynchronousTaskFailingAtOnceAnswersThatItStarted) {
    const auto mgr = InjectServing();
    ASSERT_TRUE(mgr->_AddToTable(MakeTask(101005, 70, kAutoEncl, St::eRunning)));
    host->asThread = 70;
    std::vector<Task> drivers;
    _TaskDirectorImpl::_XTaskDriverKit kit;
    kit.profile = [](const std::shared_ptr<_IUTaskConn>&, std::optional<long long> thread_, bool bQueued_, long long) {
        auto profile = std::make_unique<TDirFakeProfile>();
        profile->bTask = bQueued_;
        profile->thread = thread_;
        return std::unique_ptr<_TDirProfile>(std::move(profile));
    };
    kit.thread = [&drivers](_TDirProfile&) {
        // The running number keeps the drivers apart: UIDs 601000 to 601199 on threads 1000 to
        // 1199, one row each.
        const long long n = static_cast<long long>(drivers.size());
        Task driver = MakeTask(601000 + n, 1000 + n, kXTask);
        // Its thread fails right after the handshake, racing the starter's read of its phase.
        driver->onStart = [](TDirFakeTask& t_, const std::shared_ptr<_BinarySemaphore>& sem_) {
            // The lambda refers to the task itself, which is kept alive by the drivers vector
            // until the test ends. Giving the semaphore comes first: it lets the starter go on
            // while this thread sets the failure.
            t_.RunOnHost([&t_, sem_] {
                (void)sem_->Give();
                t_.SetPhase(St::eFailed);
            });
            return true;
        };
        drivers.push_back(driver);
        return driver;
    };
    _TaskDirectorImpl::_SetXTaskDriverKit(kit);
    int started = 0;
    {
        ReportCapture capture;  // a failure the starter saw is reported, which is no refusal
        for (int i = 0; i < kFailingStarts; ++i) {
            auto conn = std::make_shared<TDirFakeConn>();
            conn->config->bQueued = false;
            started += mgr->_StartUTask(conn) ? 1 : 0;
        }
    }
    // The drivers are counted as well, so that every start is known to have built its own one and
    // none was answered from an earlier row.
    EXPECT_EQ(started, kFailingStarts);
    EXPECT_EQ(static_cast<int>(drivers.size()), kFailingStarts);
    for (const Task& driver : drivers)
        driver->SetPhase(St::eDone);
    mgr->_HMPCU();
}

// The refused start has already bookmarked the caller, so the way out must set the bookmark back
// to eNA. The caller is a framework task here, which the table above leaves out.
TEST_F(TDirOpsTest, SynchronousStartFromAFrameworkThreadResetsItsBookmark) {
    const auto mgr = InjectServing();
    const Task caller = MakeTask(1002, 60, kFwTask, St::eRunning);
    ASSERT_TRUE(mgr->_AddToTable(caller));
    host->asThread = 60;
    auto conn = std::make_shared<TDirFakeConn>();
    conn->config->bSync = true;
    ReportCapture capture;
    EXPECT_FALSE(mgr->_StartUTask(conn));
    EXPECT_EQ(caller->bookmark, _EFwApiBookmarkID::eNA);
}

// One unusable connection, either null or disconnected, with the reports expected from start, stop
// and join in turn. All three calls must answer false.
struct XGuardCase {
    const char* id;
    bool bConn;
    bool bConnected;
    Reports start;
    Reports stop;
    Reports join;
};

class TDirXGuardTest : public TDirTest, public ::testing::WithParamInterface<XGuardCase> {};

TEST_P(TDirXGuardTest, RefusedBeforeAnyBookmark) {
    const auto mgr = InjectServing();
    const XGuardCase& c = GetParam();
    const Task caller = MakeTask(101005, 70, kAutoEncl, St::eRunning);
    ASSERT_TRUE(mgr->_AddToTable(caller));
    host->asThread = 70;
    std::shared_ptr<TDirFakeConn> conn;
    if (c.bConn) {
        conn = std::make_shared<TDirFakeConn>();
        conn->bConnected = c.bConnected;
    }
    // Each call gets a capture of its own, so a report of the start can't be counted as one of the
    // stop or the join.
    const auto reportsOf = [](const std::function<bool()>& call_, const Reports& expected_) {
        ReportCapture capture;
        EXPECT_FALSE(call_());
        EXPECT_EQ(capture.Reports(), expected_);
    };
    reportsOf([&] { return mgr->_StartUTask(conn); }, c.start);
    reportsOf([&] { return mgr->_StopUTask(conn); }, c.stop);
    reportsOf([&] { return mgr->_JoinUTask(conn); }, c.join);
    // The bookmark must have no value at all. A value of eNA would mean that it had been set and
    // reset, so that the refusal came too late.
    EXPECT_FALSE(caller->bookmark.has_value());
}

// Joining a disconnected connection is the one refusal without a report; it only answers false.
INSTANTIATE_TEST_SUITE_P(
    XTask, TDirXGuardTest,
    ::testing::Values(XGuardCase{"not_a_connection", false, false, Fatal(_EFwErrorCode::VFE_00266), Fatal(_EFwErrorCode::VFE_00271),
                                 Fatal(_EFwErrorCode::VFE_00273)},
                      XGuardCase{"disconnected", true, false, Fatal(_EFwErrorCode::VFE_00267), Fatal(_EFwErrorCode::VFE_00272), {}}),
    [](const ::testing::TestParamInfo<XGuardCase>& info_) { return std::string(info_.param.id); });

// One stop with removal asked for, on a connection with or without a driver. bResult is the
// caller's answer, bDriverStays whether row 501010 is still there.
struct XStopCase {
    const char* id;
    bool bDriver;
    bool bTeardown;
    bool bAccept;
    bool bResult;
    bool bDriverStays;
};

class TDirXStopTest : public TDirTest, public ::testing::WithParamInterface<XStopCase> {};

// The driver has already ended, so a normal stop removes it at once. With bTeardown set the stop
// succeeds too, but the row has to stay.
TEST_P(TDirXStopTest, TeardownKeepsTheDriver) {
    const auto mgr = InjectServing();
    const XStopCase& c = GetParam();
    const Task caller = MakeTask(101005, 70, kAutoEncl, St::eRunning);
    ASSERT_TRUE(mgr->_AddToTable(caller));
    host->asThread = 70;
    auto conn = std::make_shared<TDirFakeConn>();
    conn->config->bTeardown = c.bTeardown;
    const Task driver = MakeTask(501010, 80, kXTask, St::eDone);
    driver->stopCT = c.bAccept ? CT::eIgnore : CT::eNA;  // an ended driver: ignorable, cleaned up on removal
    if (c.bDriver) {
        ASSERT_TRUE(mgr->_AddToTable(driver));
        conn->taskUID = 501010;
    }
    EXPECT_EQ(mgr->_StopUTask(conn, true), c.bResult);
    EXPECT_EQ(InTable(*mgr, 501010), c.bDriverStays);
    EXPECT_EQ(caller->bookmark, _EFwApiBookmarkID::eNA);
    EXPECT_EQ(mgr->_JoinUTask(conn), true);  // ended or never there: nothing to wait for
}

// The last two rows both keep the driver, for different reasons: the teardown answers true, while
// the refused stop answers false because the driver judged it as not applicable.
INSTANTIATE_TEST_SUITE_P(XTask, TDirXStopTest,
                         ::testing::Values(XStopCase{"no_driver", false, false, true, true, false},
                                           XStopCase{"driver_cleaned_up", true, false, true, true, false},
                                           XStopCase{"teardown_keeps_the_driver", true, true, true, true, true},
                                           XStopCase{"refused", true, false, false, false, true}),
                         [](const ::testing::TestParamInfo<XStopCase>& info_) { return std::string(info_.param.id); });

struct RightsCase {
    const char* id;
    std::optional<long long> given;
    std::optional<long long> rights;
    Reports reports;
};

class TDirXRightsTest : public ::testing::TestWithParam<RightsCase> {};

// The rights are worked out by a static function, so the test needs no manager and no fixture of
// its own.
TEST_P(TDirXRightsTest, DriverRights) {
    const RightsCase& c = GetParam();
    ReportCapture capture;
    EXPECT_EQ(_TaskDirectorImpl::_XTaskRightsOf(c.given), c.rights);
    EXPECT_EQ(capture.Reports(), c.reports);
}

// 0x4000 lacks the lowest bit and becomes 0x4000 | 0x0001 = 0x4001. 0x4003 already has it and
// stays as it is. 0xC000 also carries 0x8000, which gives no rights at all and a fatal report.
INSTANTIATE_TEST_SUITE_P(XTask, TDirXRightsTest,
                         ::testing::Values(RightsCase{"default", std::nullopt, 0x4001, {}},
                                           RightsCase{"api_right_added", 0x4000, 0x4001, {}},
                                           RightsCase{"kept_as_given", 0x4003, 0x4003, {}},
                                           RightsCase{"framework_right_gives_none", 0xC000, std::nullopt, Fatal(_EFwErrorCode::VFE_00314)}),
                         [](const ::testing::TestParamInfo<RightsCase>& info_) { return std::string(info_.param.id); });

// ---- Stopping all tasks.

// 1001 start-up thread, 1002 and 1004 framework tasks (1004 the framework's main task),
// 1003 an ended framework task, 101002 an auto-enclosed thread, 501003 and 501004
// application tasks, and 1005 a row without emblem.
class TDirStopAllTest : public TDirTest {
protected:
    void SetUp() override {
        TDirTest::SetUp();
        mgr = InjectServing();
        mgr->_HMPCU();
        // The start-up thread's row is already there once the manager is injected, so it is
        // fetched and not made. For the same reason the loop that adds the tasks begins at index
        // 1.
        startup = std::dynamic_pointer_cast<TDirFakeTask>(mgr->_GetTask(1001, false));
        tasks = {startup,
                 MakeTask(1002, 60, kFwTask, St::eRunning),
                 MakeTask(1003, 61, kFwTask, St::eDone),
                 MakeTask(1004, 62, Kind(_ETaskType::eFwHubTask), St::eRunning),
                 MakeTask(101002, 63, kAutoEncl, St::eRunning),
                 MakeTask(501003, 64, kXTask, St::eRunning),
                 MakeTask(501004, 65, kXTask, St::eRunning)};
        for (std::size_t i = 1; i < tasks.size(); ++i)
            ASSERT_TRUE(mgr->_AddToTable(tasks[i]));
        // Kept out of the tasks vector, because it has no emblem and must be passed over by a stop
        // of all tasks.
        plain = std::make_shared<TDirFakeTask>(1005, 66, "plain");
        plain->SetPhase(St::eRunning);
        ASSERT_TRUE(mgr->_AddToTable(plain));
        for (const Task& t : tasks) {
            t->judgedWithGiven = false;
            // Notes the UID at each stop request, so the order of requests can be compared as a
            // list. Tasks that are settled or skipped without a request don't appear in it.
            t->onStop = [this](TDirFakeTask& t_) {
                std::lock_guard lock(orderMtx);
                stopOrder.push_back(*t_.dtaskUID());
            };
        }
        // The same recorder, so that a stop wrongly sent to the row without emblem would show up
        // in the order as 1005.
        plain->onStop = tasks[1]->onStop;
    }
    // Most tasks are still running or have a stop pending after the test, so they are set to ended
    // before the last _HMPCU call and the base class's teardown.
    void TearDown() override {
        for (const Task& t : tasks)
            t->SetPhase(St::eDone);
        mgr->_HMPCU();
        TDirTest::TearDown();
    }
    // Returns a copy made under the lock, as the recorder may be called from any thread that stops
    // a task.
    std::vector<long long> Order() {
        std::lock_guard lock(orderMtx);
        return stopOrder;
    }
    std::vector<long long> UIDsOf(const std::vector<std::shared_ptr<_AbsCoreTask>>& tasks_) {
        std::vector<long long> uids;
        for (const auto& t : tasks_)
            uids.push_back(*t->dtaskUID());
        return uids;
    }

    std::shared_ptr<_TaskDirectorImpl> mgr;
    Task startup;
    Task plain;
    std::vector<Task> tasks;
    std::mutex orderMtx;
    std::vector<long long> stopOrder;
};

// Of the seven tasks only three get a request. 501004 is skipped by the caller, 101002 is settled
// directly, 1003 has ended and 1001 is exempt. What remains is 501003, 1004 and 1002, from the
// highest UID down.
TEST_F(TDirStopAllTest, ShutdownStopsFromTheHighestUIDDownAndHandsBackTheSkipped) {
    ASSERT_TRUE(startup);
    const auto result = mgr->_StopAllTaskList(true, std::vector<long long>{501004, 777});
    // The auto-enclosed thread is settled without a stop request; the start-up thread is exempt.
    EXPECT_EQ(Order(), (std::vector<long long>{501003, 1004, 1002}));
    // The skipped application task first, then the stopped ones still running.
    EXPECT_EQ(UIDsOf(result), (std::vector<long long>{501004, 501003, 1002}));
    // Only skipped UIDs that belong to a task of the table are noted: 501004 is, while 777, which
    // no task has, is dropped.
    const std::vector<long long> skipped = _TaskDirectorImpl::_SkippedToStop();
    EXPECT_NE(std::ranges::find(skipped, 501004), skipped.end());
    EXPECT_EQ(std::ranges::find(skipped, 777), skipped.end());
    EXPECT_FALSE(InTable(*mgr, 1003));    // ended: cleaned up
    EXPECT_FALSE(InTable(*mgr, 101002));  // auto-enclosed: done and cleaned up
    EXPECT_TRUE(InTable(*mgr, 1004));     // the framework's main task stays
    EXPECT_TRUE(InTable(*mgr, 1005));     // no emblem: passed over
    EXPECT_EQ(tasks[6]->stops.load(), 0);
    EXPECT_EQ(plain->stops.load(), 0);
    EXPECT_EQ(startup->dtaskPhaseID(), St::eRunning);
}

// With false as the first argument the start-up thread is no longer exempt. Its UID is the lowest,
// so it is asked last, after all the others, and no task is handed back.
TEST_F(TDirStopAllTest, ManagerCleanUpStopsTheStartupThreadAndCleansOnlyAutoEnclosed) {
    const auto result = mgr->_StopAll(false, std::vector<long long>{}, false);
    EXPECT_EQ(Order(), (std::vector<long long>{501004, 501003, 1004, 1002, 1001}));
    EXPECT_TRUE(result.empty());
    EXPECT_TRUE(InTable(*mgr, 1003));  // not running, not cleaned up with clean-up off
    EXPECT_FALSE(InTable(*mgr, 101002));
    EXPECT_EQ(startup->dtaskPhaseID(), St::ePendingStopRequest);
}

// Task 501003 refuses its stop. It is asked once, keeps its row and is missing from the returned
// list, which only names tasks that are skipped or on their way out.
TEST_F(TDirStopAllTest, RefusedStopIsNeitherRepeatedNorCleanedUp) {
    tasks[5]->acceptStop = false;
    ReportCapture capture;
    const auto result = mgr->_StopAllTaskList();
    EXPECT_EQ(tasks[5]->stops.load(), 1);
    EXPECT_TRUE(InTable(*mgr, 501003));
    const std::vector<long long> returned = UIDsOf(result);
    EXPECT_EQ(std::ranges::find(returned, 501003), returned.end());
    EXPECT_EQ(capture.Reports(), kVUE28);
}

// The auto-enclosed task can be named by more than one of the lists that the clean-up works
// through; a release count of 1 shows that it is still handled once.
TEST_F(TDirStopAllTest, EveryUIDIsCleanedUpOnceWhenBothListsNameIt) {
    const auto result = mgr->_StopAll(true, std::nullopt, false);
    const Task autoEncl = tasks[4];
    EXPECT_EQ(autoEncl->released.load(), 1);
    EXPECT_FALSE(InTable(*mgr, 101002));
    (void)result;
}

// The test's own pointer keeps the manager object alive after it was taken out of service. Both
// stops must then return an empty list and not work on the old table.
TEST_F(TDirOpsTest, StopAllOnAnInvalidManagerIsEmpty) {
    const auto mgr = InjectServing();
    ASSERT_TRUE(_TaskDirectorImpl::_ClsDepInjectionWith(Cmd::eDeInject, nullptr));
    EXPECT_TRUE(mgr->_StopAllTaskList().empty());
    EXPECT_TRUE(mgr->_StopAll(false, std::nullopt, false).empty());
}

// ---- The failure handling.

enum class DivEnd { eEndAtSleep3, eNeverEnd, eInterruptAtSleep3, eStopThrows };

// One run of the failure handling with a single application task to stop, and how the wait for
// that task ends.
struct DivCase {
    const char* id;
    DivEnd how;
    // Counts the waiting steps taken through the fake host, so the bound can be checked without
    // spending the real time.
    int sleeps;
    bool bCleaned;  // the application task left the table
    bool bBooked;
    Reports reports;
};

class TDirDivTest : public TDirTest, public ::testing::WithParamInterface<DivCase> {};

// The handling is called without a failing task. It asks the application task to stop and waits
// for its end in steps, while the framework task beside it must see no request and no change of
// phase.
TEST_P(TDirDivTest, StopsDriversAndWaitsBounded) {
    const auto mgr = InjectServing();
    mgr->_HMPCU();
    const DivCase& c = GetParam();
    const Task fw = MakeTask(1002, 60, kFwTask, St::eRunning);
    const Task xtask = MakeTask(501003, 61, kXTask, St::eRunning);
    ASSERT_TRUE(mgr->_AddToTable(fw));
    ASSERT_TRUE(mgr->_AddToTable(xtask));
    // The task ends during the third step, so the wait must notice this right after it and stop at
    // 3 sleeps.
    if (c.how == DivEnd::eEndAtSleep3)
        host->onSleep = [&](int n_) {
            if (n_ == 3)
                xtask->SetPhase(St::eDone);
        };
    if (c.how == DivEnd::eInterruptAtSleep3)
        host->interruptAt = 3;
    if (c.how == DivEnd::eStopThrows)
        xtask->onStop = [](TDirFakeTask&) { throw ForeignFailure(); };
    // The booking is static and may hold a value from an earlier test, so the test compares before
    // and after and doesn't expect it to be empty.
    const std::optional<std::string> bookedBefore = _FwSSCommon::_LastBookedKBI();
    ReportCapture capture;
    mgr->_HMDivCB(nullptr);
    EXPECT_EQ(host->sleeps.load(), c.sleeps);
    EXPECT_EQ(fw->stops.load(), 0);  // framework tasks are not touched
    EXPECT_EQ(fw->dtaskPhaseID(), St::eRunning);
    EXPECT_EQ(!InTable(*mgr, 501003), c.bCleaned);
    const std::optional<std::string> booked = _FwSSCommon::_LastBookedKBI();
    EXPECT_EQ(booked != bookedBefore && booked.has_value(), c.bBooked);
    EXPECT_EQ(capture.Reports(), c.reports);
    xtask->SetPhase(St::eDone);
    mgr->_HMPCU();
}

// The throwing row has 0 sleeps because the exception comes from the stop request, before any
// waiting. The interrupted row ends at step 3 without a report: the interrupt is booked, and the
// task keeps its row.
INSTANTIATE_TEST_SUITE_P(
    Div, TDirDivTest,
    ::testing::Values(DivCase{"task_ends_while_waited_for", DivEnd::eEndAtSleep3, 3, true, false, {}},
                      // 300 steps of 20 ms: given up at 6000 ms, the task left as it is.
                      DivCase{"gives_up_after_6000_ms", DivEnd::eNeverEnd, 300, false, false, {}},
                      DivCase{"keyboard_interrupt_is_booked", DivEnd::eInterruptAtSleep3, 3, false, true, {}},
                      DivCase{"other_exception_is_fatal", DivEnd::eStopThrows, 0, false, false, {Ftl(_EFwErrorCode::VFE_00994)}}),
    [](const ::testing::TestParamInfo<DivCase>& info_) { return std::string(info_.param.id); });

// One call with a failing task, made from that task's own thread 61 or from thread 70, which has
// no part in it.
struct DivFailingCase {
    const char* id;
    St phase;
    bool bOwnThread;
    St phaseAfter;
    int stops;  // of the failing task
};

class TDirDivFailingTest : public TDirTest, public ::testing::WithParamInterface<DivFailingCase> {};

// The failing task is handed to the handling itself. It must not be stopped like the other
// drivers, and only a call from its own thread may set it to eFailed.
TEST_P(TDirDivFailingTest, FailingTaskIsMarkedOnlyFromItsOwnThread) {
    const auto mgr = InjectServing();
    const DivFailingCase& c = GetParam();
    const Task failing = MakeTask(501003, 61, kXTask, c.phase);
    ASSERT_TRUE(mgr->_AddToTable(failing));
    host->asThread = c.bOwnThread ? 61 : 70;
    // If the handling waited for the failing task, the first step would set it to eFailed. The
    // rows that expect the phase unchanged would then fail, so they also show that it isn't waited
    // for.
    host->onSleep = [&](int) { failing->SetPhase(St::eFailed); };
    mgr->_HMDivCB(failing);
    EXPECT_EQ(failing->stops.load(), c.stops);
    EXPECT_EQ(failing->dtaskPhaseID(), c.phaseAfter);
    failing->SetPhase(St::eDone);
    mgr->_HMPCU();
}

// The stop count is 0 in every row, including the already failed one. The running and the aborting
// phase each come with both threads, so the thread alone makes the difference.
INSTANTIATE_TEST_SUITE_P(
    Div, TDirDivFailingTest,
    ::testing::Values(DivFailingCase{"own_thread_marks_failed", St::eRunning, true, St::eFailed, 0},
                      DivFailingCase{"other_thread_leaves_it", St::eRunning, false, St::eRunning, 0},
                      // An aborting task too: its joiners wait for it to read failed or ended.
                      DivFailingCase{"aborting_own_thread_marks_failed", St::eProcessingAborted, true, St::eFailed, 0},
                      DivFailingCase{"aborting_other_thread_leaves_it", St::eProcessingAborted, false, St::eProcessingAborted, 0},
                      // An already failed task excludes nothing, and a failed one is left alone.
                      DivFailingCase{"already_failed", St::eFailed, true, St::eFailed, 0}),
    [](const ::testing::TestParamInfo<DivFailingCase>& info_) { return std::string(info_.param.id); });

}  // namespace VELMOR_TEST_FILE
}  // namespace
}  // namespace velmor::test
