// The lifecycle guard from C++ with fake parties: construction refusals, recording and
// its reports, the guard thread's set-up outcomes, the alive supervision, the shutdown
// gates and one run from start through an alive alarm and the shutdown to the join.
#include <nanobind/nanobind.h>

#include "embedded_python.hpp"
#include "released_entries.hpp"
#include "report_capture.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcfailure.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcphase.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcwarden.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcxphase.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/fatallog.hpp"
#include "velmorrte/support/detach_scope.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {
namespace VELMOR_TEST_FILE {

using namespace std::chrono_literals;
using velmor::_ELcCompID;
using velmor::_ELcSDRequest;
using velmor::_ELcWardenState;
using velmor::_LcWarden;
using Reports = std::vector<std::string>;

// The history, the guards and their release in TearDown share this value; a guard is released with
// the pass it was created with.
constexpr long long kPass = 77;
constexpr auto kWaitLimit = 10s;  // far above any run here; only a hang reaches it

// The calls the fakes saw, in order.
struct CallLog {
    // The guard thread and the test thread both use the log, so adding and reading take this lock,
    // and Get hands out a copy.
    std::mutex mtx;
    std::vector<std::string> calls;
    void Add(std::string call_) {
        std::lock_guard lock(mtx);
        calls.push_back(std::move(call_));
    }
    std::vector<std::string> Get() {
        std::lock_guard lock(mtx);
        return calls;
    }
};

class FakeRunner final : public velmor::_ILcWardenRunner {
public:
    // The result of the set-up: FakeMgr::_HMBS writes it and the guard asks for it afterwards. It
    // starts as false, so a set-up that never gets to write it counts as failed.
    bool bS = false;
    int cleanups = 0;
    bool isLcDirectorSetupRunnerSucceeded() override { return bS; }
    void CleanUp() override { ++cleanups; }
};

class FakeSem final : public velmor::_ILcWardenSem {
public:
    void release() override {
        std::lock_guard lock(mtx_);
        ++count_;
        cv_.notify_all();
    }
    // Waits, detached, for n_ releases in all.
    [[nodiscard]] bool WaitFor(int n_) {
        // Detaching comes before locking for two reasons. The guard thread needs the interpreter
        // to get as far as its release, so an attached wait would block it. And since locals end
        // in reverse order, the mutex is free again before this thread waits to attach.
        velmor::_DetachScope detached;
        std::unique_lock lock(mtx_);
        // The count is kept, so a release that came before the wait is not lost. The answer is
        // false only when the limit passes with fewer than n_ releases.
        return cv_.wait_for(lock, kWaitLimit, [&] { return count_ >= n_; });
    }
    [[nodiscard]] int count() {
        // Only a snapshot; a test that wants the final number reads it after the guard has been
        // joined.
        std::lock_guard lock(mtx_);
        return count_;
    }

private:
    std::mutex mtx_;
    std::condition_variable cv_;
    int count_ = 0;
};

class FakeThread final : public velmor::_ILcWardenThread {
public:
    // With bStarts_ false, Start refuses and the body never runs. tail_ keeps the thread alive
    // after the body, and ended_ is set as its very last act, so a test can tell the end of the
    // body from the end of the thread.
    explicit FakeThread(std::function<void()> body_, bool bStarts_, std::chrono::milliseconds tail_ = {},
                        std::shared_ptr<std::atomic<bool>> ended_ = nullptr)
        : body_(std::move(body_)), bStarts_(bStarts_), tail_(tail_), ended_(std::move(ended_)) {}
    ~FakeThread() override {
        // Destroying a std::thread that is still joinable terminates the process, so a thread that
        // Join never reached is joined here.
        if (thread_.joinable())
            thread_.join();
    }
    bool Start() override {
        if (!bStarts_)
            return false;
        // The host's threads run attached, as the guard's body expects.
        thread_ = std::thread([this] {
            {
                // The inner scope gives the interpreter back before the tail, so a thread on its
                // way out does not hold up the others.
                velmor::_AttachScope attached;
                body_();
            }
            std::this_thread::sleep_for(tail_);  // the host thread's way out after the body
            if (ended_)
                ended_->store(true);
        });
        return true;
    }
    void Join() override {
        // The body runs attached, so a joiner that kept the interpreter would wait for a thread
        // that cannot finish. The check for joinable makes a second Join do nothing.
        velmor::_DetachScope detached;
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::function<void()> body_;
    bool bStarts_;
    std::chrono::milliseconds tail_;
    std::shared_ptr<std::atomic<bool>> ended_;
    std::thread thread_;
};

// A scriptable monitor; the gates it hands out write to the same log.
class FakeMon final : public velmor::_ILcWardenMon {
public:
    explicit FakeMon(CallLog& log_) : log_(log_) {}
    // The flags and counters are atomic because tests change them while the guard thread reads
    // them. period and phase below are plain values, so they have to be set before a guard thread
    // runs.
    std::atomic<bool> idle{false}, byMR{true}, enabled{false}, running{false}, managedByMR{false};
    std::atomic<bool> preGate{false}, sdGate{false}, mainRuns{true}, hasMain{true}, hasReading{true};
    std::atomic<bool> stopRunningInCeasing{false}, openGatesWhileWaiting{false};
    std::atomic<long long> alive{0};
    // With the default of 0 the alive counter stands still, which the guard takes for a silent
    // main task.
    std::atomic<long long> aliveStep{0};  // added at every reading: a main task that lives
    std::optional<long long> period;
    std::optional<_ELcSDRequest> phase;
    std::atomic<int> gateWaitLooks{0};
    std::atomic<int> readings{0};  // of the alive counter
    std::atomic<int> mainLooks{0};  // asks for the main block

    bool _isCsdsIdle() override { return idle; }
    bool _isCsdsByMR() override { return byMR; }
    bool _isCsdsEnabled() override { return enabled; }
    bool _isCsdsRunning() override { return running; }
    bool _isCsdsManagedByMR() override { return managedByMR; }
    bool _isCsdsPreShutdownGateOpened() override { return Look(preGate); }
    bool _isCsdsShutdownGateOpened() override { return Look(sdGate); }
    std::optional<_ELcSDRequest> _hpDivAC() override { return phase; }
    std::optional<long long> _lcMonRunPhaseFreqMS() override { return period; }
    std::optional<velmor::_LcWardenMainBlock> _mainTLB() override {
        // Counted before the answer, so a look that finds no main block shows up too.
        ++mainLooks;
        if (!hasMain)
            return std::nullopt;
        return velmor::_LcWardenMainBlock{1234, mainRuns};
    }
    std::optional<velmor::_LcWardenReading> _GetAliveCounter() override {
        // A reading without data also counts; the tests wait on this number to learn that the
        // guard has come round to the monitor.
        ++readings;
        if (!hasReading || !hasMain)
            return std::nullopt;
        // The step is added first, so the reading carries the new value: with a step of 1 the
        // first reading after 0 gives 1.
        return velmor::_LcWardenReading{enabled, phase, alive += aliveStep};
    }
    void _EnableCoordinatedShutdown(bool bManagedByMR_) override {
        // Notes who is to manage the shutdown, but leaves managedByMR as the test set it.
        log_.Add(bManagedByMR_ ? "enable(MR)" : "enable");
        enabled = true;
        running = true;
        byMR = false;
    }
    void _StopCoordinatedShutdown() override {
        log_.Add("stopCsd");
        running = false;
    }
    // Defined further down, since FakeGates needs the complete monitor and this function needs the
    // complete gates.
    std::unique_ptr<velmor::_ILcWardenGates> _CreateStopCoordinator() override;

    CallLog& log_;

private:
    bool Look(const std::atomic<bool>& gate_) {
        // Both gates share this one counter. With openGatesWhileWaiting set, looks 1 to 3 give the
        // scripted state and look 4 is the first to find the gate open. A later wait for the other
        // gate then ends at its first look.
        ++gateWaitLooks;
        if (openGatesWhileWaiting && gateWaitLooks > 3)
            return true;
        return gate_;
    }
};

class FakeGates final : public velmor::_ILcWardenGates {
public:
    explicit FakeGates(FakeMon& mon_) : mon_(mon_) {}
    void _ExecuteCoordinatedCeasingGate() override {
        mon_.log_.Add("ceasingGate");
        // Plays a shutdown that is stopped during the first pass, after which the guard must run
        // no further gate.
        if (mon_.stopRunningInCeasing)
            mon_.running = false;
    }
    void _ExecuteCoordinatedPreShutdownGate() override { mon_.log_.Add("preShutdownGate"); }
    void _ExecuteCoordinatedShutdownGate() override { mon_.log_.Add("shutdownGate"); }

private:
    FakeMon& mon_;
};

std::unique_ptr<velmor::_ILcWardenGates> FakeMon::_CreateStopCoordinator() {
    // Logged so that the expected calls show whether the guard asked for a coordinator at all.
    log_.Add("coordinator");
    return std::make_unique<FakeGates>(*this);
}

// The lifecycle manager: its set-up hands over the monitor and the time span, like the
// real one; its final stop stops the guard.
class FakeMgr final : public velmor::_ILcWardenMgr {
public:
    explicit FakeMgr(CallLog& log_) : log_(log_) {}
    enum class Setup { eSucceeds, eFails, eThrows, eRecordsFailure };
    Setup setup = Setup::eSucceeds;
    std::shared_ptr<velmor::_ILcWardenMon> mon;
    // Weak, so the manager does not keep the guard alive. It is empty until NewGuard fills it,
    // hence the lock and the check before each use.
    std::weak_ptr<_LcWarden> guard;
    std::optional<velmor::_LcWardenReportTask> reportTask;
    std::optional<bool> prvReply;

    void _HMBS(velmor::_ILcWardenRunner& runner_) override {
        log_.Add("HMBS");
        const std::shared_ptr<_LcWarden> g = guard.lock();
        // Without a monitor the guard keeps its default time span and has nothing to supervise.
        // With one, a cycle of 1 ms lets the more than twenty silent cycles before an alarm pass
        // quickly.
        if (g && mon) {
            g->_GUpdateRunCycleLoopTimespanMS(1);
            g->_GSetLcMonitor(mon);
        }
        if (setup == Setup::eThrows) {
            // Running Python needs the interpreter, so the scope makes sure this thread is
            // attached, whatever state the guard calls in.
            velmor::_AttachScope attached;
            (void)velmor::test::RunPython("raise SystemExit(3)");
        }
        // Here the runner still reports success below, so only the recorded failure can make the
        // guard turn the set-up down.
        if (setup == Setup::eRecordsFailure)
            velmor::_LcFailure::CheckSetLcSetupFailure(velmor::_EFwErrorCode::FE_LCSF_061);
        // The cast holds because the tests start their guards with a FakeRunner and nothing else.
        static_cast<FakeRunner&>(runner_).bS = setup != Setup::eFails;
    }
    void _TIFOnLcFailure(_ELcCompID failedCompID_, const std::shared_ptr<velmor::_FatalLog>&,
                         const velmor::_LcWardenReportTask& atask_, bool bPrvRequestReply_) override {
        log_.Add("failure " + std::to_string(static_cast<int>(failedCompID_)));
        // Kept for the tests, which check whether a task was passed on and which reply was asked
        // for.
        reportTask = atask_;
        prvReply = bPrvRequestReply_;
    }
    void _TIFOnLcShutdownRequest(_ELcSDRequest sdRequest_) override {
        // The log holds the number of the request; the expected call lists compare these numbers.
        log_.Add("request " + std::to_string(static_cast<int>(sdRequest_)));
    }
    void _TIFFinalizeStopFW(bool) override {
        log_.Add("finalize");
        // Tests that call the shutdown step directly have no guard thread, so the stop is made
        // only for a running guard. In a full run this stop is what lets the guard thread end.
        if (const std::shared_ptr<_LcWarden> g = guard.lock(); g && g->_isGRunning())
            g->_GStop(nullptr);
    }

    CallLog& log_;
};

// The maker ignores the thread's name. With false it hands out a thread whose Start refuses.
velmor::_LcWardenThreadMaker Threads(bool bStarts_ = true) {
    return [bStarts_](const std::string&, std::function<void()> body_) {
        return std::make_shared<FakeThread>(std::move(body_), bStarts_);
    };
}

std::shared_ptr<velmor::_FatalLog> Fatal() {
    auto entry = velmor::_FatalLog::Create({.ej = {.errLogType = velmor::_ELogType::FTL, .errCode = 123}});
    entry->_SetErrorImpact(velmor::_EErrorImpact::eByFatalError);
    return velmor::test::ReleasedAtTestEnd(entry);
}

class LcWardenTest : public testing::Test {
protected:
    void SetUp() override {
        (void)velmor::test::RunPython("pass");
        history = std::make_shared<velmor::_LcXPhaseHistory>(kPass);
        // The failure record belongs to the process, not to a guard: one left by an earlier test
        // would refuse the guard of the next.
        velmor::_LcFailure::_SetLcXPhaseHistory(history);
        velmor::_LcFailure::_ClearInstance();
        // The offset stays once it has been computed, so without this reset the order of the tests
        // would decide its value.
        _LcWarden::_ResetMinOffset();
        mgr = std::make_shared<FakeMgr>(log);
        mon = std::make_shared<FakeMon>(log);
    }
    void TearDown() override {
        for (const auto& g : guards) {
            // The join comes first, so no guard thread is still at work when its guard is
            // released. Nothing here stops a guard; a test that starts one has to see to its stop
            // itself.
            g->_GJoin();
            g->CleanUpByOwnerRequest(kPass);
        }
    }
    std::shared_ptr<_LcWarden> NewGuard(std::shared_ptr<velmor::_ILcWardenMgr> mgr_) {
        auto g = _LcWarden::_Create(kPass, std::move(mgr_));
        // A refused guard is kept as well, since _Create returns an object in that case too, only
        // one that is not valid.
        guards.push_back(g);
        return g;
    }
    std::shared_ptr<_LcWarden> NewGuard() {
        auto g = NewGuard(mgr);
        // Lets the manager's set-up and final stop reach the guard. The overload above leaves this
        // link alone, so a second guard does not take the place of the first.
        mgr->guard = g;
        return g;
    }

    CallLog log;
    std::shared_ptr<velmor::_LcXPhaseHistory> history;
    std::shared_ptr<FakeMgr> mgr;
    std::shared_ptr<FakeMon> mon;
    std::vector<std::shared_ptr<_LcWarden>> guards;
};

// ---- Construction

TEST_F(LcWardenTest, SecondGuardIsRefusedAndTheFirstStaysRegistered) {
    const auto first = NewGuard();
    // Starts after the first guard was made, so the one report expected belongs to the second.
    velmor::test::ReportCapture capture;
    const auto second = NewGuard(mgr);
    EXPECT_EQ(capture.Reports(), Reports{"FTL -4039"});
    EXPECT_FALSE(second->isValid());
    EXPECT_EQ(_LcWarden::_sgltn(), first);
    EXPECT_TRUE(first->isValid());
}

TEST_F(LcWardenTest, RefusalWithoutManagerDoesNotStayRegistered) {
    velmor::test::ReportCapture capture;
    const auto refused = NewGuard(nullptr);
    EXPECT_EQ(capture.Reports(), Reports{"FTL -4040"});
    EXPECT_FALSE(refused->isValid());
    EXPECT_EQ(_LcWarden::_sgltn(), nullptr);
    // The refusal has left its mark on the process-wide record, so that record is renewed before a
    // guard that should be valid is tried.
    velmor::_LcFailure::_SetLcXPhaseHistory(std::make_shared<velmor::_LcXPhaseHistory>(kPass));
    velmor::_LcFailure::_ClearInstance();
    EXPECT_TRUE(NewGuard()->isValid());
}

TEST_F(LcWardenTest, RecordedFailureRefusesSilentlyAndUnregisters) {
    velmor::_LcFailure::CheckSetLcSetupFailure(velmor::_EFwErrorCode::FE_LCSF_002);
    velmor::test::ReportCapture capture;
    const auto refused = NewGuard();
    // The failure was recorded before the capture began, and the refusal that follows from it adds
    // no report of its own.
    EXPECT_EQ(capture.Reports(), Reports{});
    EXPECT_FALSE(refused->isValid());
    EXPECT_EQ(_LcWarden::_sgltn(), nullptr);
}

TEST_F(LcWardenTest, ReleaseClearsRegistrationAndAnswersNeutrally) {
    const auto g = NewGuard();
    ASSERT_TRUE(g->_GSetLcOperationalState(_ELcCompID::eLcDirector, true));
    ASSERT_TRUE(g->isLcStarted());
    // This reference keeps the state alive past the release, so the test can see that the guard
    // released it too.
    const std::shared_ptr<velmor::_LcPhase> state = g->_GGetLcPhase();
    g->CleanUpByOwnerRequest(kPass);
    EXPECT_EQ(_LcWarden::_sgltn(), nullptr);
    // A released guard answers both questions with false, while the state it held reports a stop.
    // Neither answer of the guard may then be read as the opposite of the other.
    EXPECT_FALSE(g->isLcStarted());
    EXPECT_FALSE(g->isLcStopped());
    EXPECT_EQ(g->_GGetLcPhase(true), nullptr);
    EXPECT_EQ(g->_Render(), std::nullopt);
    EXPECT_TRUE(state->isLcStopped());  // the state itself was released with the guard
    EXPECT_FALSE(g->_GSetLcOperationalState(_ELcCompID::eLcDirector, false));
}

// ---- Recording

struct RecordCase {
    const char* name;
    std::optional<_ELcCompID> cid;
    std::optional<bool> flag;
    bool badTask;
    const char* report;
};
// In each row the arguments after the refused one are bad as well: NoComponent also lacks the
// boolean and the task. A single report therefore shows that checking ends at the first refusal.
const RecordCase kOpStateCases[] = {
    {"NoComponent", std::nullopt, std::nullopt, true, "FTL -6348"},
    {"NoBoolean", _ELcCompID::eLcDirector, std::nullopt, true, "FTL -6349"},
    {"NoTask", _ELcCompID::eLcDirector, true, true, "FTL -6350"},
};
class LcWardenOpState : public LcWardenTest, public testing::WithParamInterface<RecordCase> {};
TEST_P(LcWardenOpState, FirstRefusedArgumentIsReportedAlone) {
    const RecordCase& c = GetParam();
    const auto g = NewGuard();
    velmor::test::ReportCapture capture;
    EXPECT_FALSE(g->_GSetLcOperationalState(c.cid, c.flag, {nullptr, c.badTask}));
    EXPECT_EQ(capture.Reports(), Reports{c.report});
    EXPECT_FALSE(g->isLcStarted());
}
INSTANTIATE_TEST_SUITE_P(Table, LcWardenOpState, testing::ValuesIn(kOpStateCases),
                         [](const testing::TestParamInfo<RecordCase>& p) { return std::string(p.param.name); });

TEST_F(LcWardenTest, FailureArgumentsAreCheckedInOrder) {
    const auto g = NewGuard();
    velmor::test::ReportCapture capture;
    // Each call puts right one argument more than the call before it, so the three codes follow
    // the order of the checks.
    EXPECT_FALSE(g->_GSetLcFailure(std::nullopt, nullptr, {nullptr, true}));
    EXPECT_FALSE(g->_GSetLcFailure(_ELcCompID::eFwHub, nullptr, {nullptr, true}));
    EXPECT_FALSE(g->_GSetLcFailure(_ELcCompID::eFwHub, Fatal(), {nullptr, true}));
    EXPECT_EQ(capture.Reports(), (Reports{"FTL -6351", "FTL -6352", "FTL -6353"}));
    // A refused failure must not reach the manager.
    EXPECT_EQ(log.Get(), std::vector<std::string>{});
}

TEST_F(LcWardenTest, RefusedStopIsReportedNotFatal) {
    const auto g = NewGuard();
    ASSERT_TRUE(g->_GSetLcOperationalState(_ELcCompID::eLcDirector, true));
    // Started and then stopped: from here on the lifecycle cannot be started again.
    ASSERT_TRUE(g->_GSetLcOperationalState(_ELcCompID::eLcDirector, false));
    velmor::test::ReportCapture capture;
    EXPECT_FALSE(g->_GSetLcOperationalState(_ELcCompID::eLcDirector, true));  // the lifecycle stopped already
    // Both lines come from the one refused call, as the capture began after the stop.
    EXPECT_EQ(capture.Reports(), (Reports{"FTL -6413", "ERR -8030"}));
}

struct FailureCase {
    const char* name;
    bool skip;
    bool internal;
    bool expectReport;
    bool expectPrvReply;
};
// Skipping keeps the failure from the manager. An internal failure is still reported, but without
// asking for the reply.
const FailureCase kFailureCases[] = {{"Reported", false, false, true, true},
                                     {"Internal", false, true, true, false},
                                     {"Skipped", true, false, false, false}};
class LcWardenFailure : public LcWardenTest, public testing::WithParamInterface<FailureCase> {};
TEST_P(LcWardenFailure, RecordsThenReportsAfterTheLock) {
    const FailureCase& c = GetParam();
    const auto g = NewGuard();
    EXPECT_TRUE(g->_GSetLcFailure(_ELcCompID::eFwHub, Fatal(), {}, c.skip, c.internal));
    // The failure is recorded in all three cases; skip and internal only decide what the manager
    // hears of it.
    EXPECT_TRUE(g->isFwHubFailed());
    EXPECT_TRUE(g->hasLcAnyFailureState());
    EXPECT_NE(g->lcFrcPanel(), nullptr);
    EXPECT_EQ(log.Get().size(), c.expectReport ? 1U : 0U);
    if (c.expectReport) {
        EXPECT_EQ(mgr->prvReply, c.expectPrvReply);
        EXPECT_EQ(mgr->reportTask->task, nullptr);
    }
}
INSTANTIATE_TEST_SUITE_P(Table, LcWardenFailure, testing::ValuesIn(kFailureCases),
                         [](const testing::TestParamInfo<FailureCase>& p) { return std::string(p.param.name); });

TEST_F(LcWardenTest, FailureRecordedOnTheStateItselfIsSeenByTheGuard) {
    const auto g = NewGuard();
    EXPECT_FALSE(g->hasLcAnyFailureState());
    velmor::test::ReportCapture capture;
    // Recorded past the guard's own method, so the guard passes only if its answer also covers
    // what reaches the state directly.
    ASSERT_TRUE(g->_GGetLcPhase()->_SetLcPhase(
        velmor::_LcPhaseRequest::Of(_ELcCompID::eFwHub, std::nullopt, Fatal())));
    EXPECT_TRUE(g->hasLcAnyFailureState());
}

// A task asked about its host thread in the middle of the guard's recording of its
// failure (a different thread at every question, so the step takes the failure back):
// on the recording thread, it notes the guard's answer beside the state's own.
class GuardPeekingTask : public velmor::_AbsCoreTask {
public:
    std::shared_ptr<_LcWarden> guard;
    mutable std::atomic<long long> drift{1};
    mutable std::vector<std::pair<bool, bool>> seen;

    std::optional<long long> dtaskUID() const override { return 1002; }
    std::optional<std::string> dtaskName() const override { return "Worker"; }
    bool isCoreTask() const override { return true; }
    std::optional<long long> dHThrdUID() const override {
        // Both questions are put while the recording is still under way and on the thread that
        // does it, so they have to be answered without waiting for its end.
        seen.emplace_back(guard->hasLcAnyFailureState(), guard->_GGetLcPhase(true)->hasLcAnyFailureState());
        // Gives 1, 2, 3 and so on, so no two questions about the host thread get the same answer.
        return drift.fetch_add(1);
    }
    std::optional<std::string> dHThrdName() const override { return "WorkerThread"; }
};

TEST_F(LcWardenTest, FailureQueryInTheMiddleOfARecordingAnswersAsTheState) {
    const auto g = NewGuard();
    ASSERT_TRUE(g->_GSetLcOperationalState(_ELcCompID::eTMgr, true));
    auto task = std::make_shared<GuardPeekingTask>();
    task->guard = g;
    velmor::test::ReportCapture capture;
    EXPECT_FALSE(g->_GSetLcFailure(_ELcCompID::eTMgr, Fatal(), {task, false}));
    // With nothing seen, the loop below would pass without having compared anything.
    ASSERT_FALSE(task->seen.empty());
    for (const auto& [guardSays, stateSays] : task->seen)
        EXPECT_EQ(guardSays, stateSays);
    // The recording was taken back, so the guard must not keep a failure from the time in between.
    EXPECT_FALSE(g->hasLcAnyFailureState());
}

TEST_F(LcWardenTest, OperableUntilAFailureBitIsSet) {
    const auto g = NewGuard();
    for (const _ELcCompID cid : {_ELcCompID::eLcDirector, _ELcCompID::eTMgr, _ELcCompID::eFwHub})
        ASSERT_TRUE(g->_GSetLcOperationalState(cid, true));
    EXPECT_TRUE(g->isLcOperable());
    EXPECT_TRUE(g->isLcCoreOperable());
    // The skip flag keeps the manager out of it; only the failure bit matters here.
    ASSERT_TRUE(g->_GSetLcFailure(_ELcCompID::eFwHub, Fatal(), {}, true));
    EXPECT_FALSE(g->isLcOperable());
    // The hub does not count as part of the core, so its failure ends the wider answer only.
    EXPECT_TRUE(g->isLcCoreOperable());
}

// ---- Settings, stop and join without a thread

TEST_F(LcWardenTest, RunCycleTimespanRefusesWhatIsNotPositive) {
    const auto g = NewGuard();
    velmor::test::ReportCapture capture;
    // Zero, a negative value and a missing one are refused alike, each with its own report.
    for (const std::optional<long long> v : {std::optional<long long>(0), std::optional<long long>(-5),
                                             std::optional<long long>()})
        g->_GUpdateRunCycleLoopTimespanMS(v);
    EXPECT_EQ(capture.Reports(), (Reports{"FTL -6347", "FTL -6347", "FTL -6347"}));
    // A refused value leaves the default of 20 ms in place.
    EXPECT_EQ(g->_runCycleLoopTimespanMS(), 20);
    g->_GUpdateRunCycleLoopTimespanMS(1);
    EXPECT_EQ(g->_runCycleLoopTimespanMS(), 1);
}

TEST_F(LcWardenTest, StopAndJoinBeforeStartDoNothing) {
    const auto g = NewGuard();
    auto sem = std::make_shared<FakeSem>();
    // There is no thread to stop, so neither the state changes nor is the semaphore released; a
    // release here would tell a starter that a set-up had taken place.
    g->_GStop(sem);
    g->_GJoin();
    EXPECT_EQ(g->_threadState(), _ELcWardenState::eInitialized);
    EXPECT_EQ(sem->count(), 0);
    EXPECT_NE(g->_Render()->find("Initialized"), std::string::npos);
}

// ---- The guard thread's start and set-up

struct StartCase {
    const char* name;
    FakeMgr::Setup setup;
    bool expectRunning;
};
const StartCase kStartCases[] = {{"Succeeds", FakeMgr::Setup::eSucceeds, true},
                                 {"Fails", FakeMgr::Setup::eFails, false},
                                 {"RaisesSystemExit", FakeMgr::Setup::eThrows, false},
                                 {"RecordsFailure", FakeMgr::Setup::eRecordsFailure, false}};
class LcWardenStart : public LcWardenTest, public testing::WithParamInterface<StartCase> {};
TEST_P(LcWardenStart, ReleasesTheSemaphoreOnceAfterTheSetup) {
    const StartCase& c = GetParam();
    mgr->setup = c.setup;
    const auto g = NewGuard();
    auto sem = std::make_shared<FakeSem>();
    auto runner = std::make_shared<FakeRunner>();
    // True even in the cases that fail, because the set-up runs on the guard's thread. Its result
    // can be read only after the semaphore has been released.
    ASSERT_TRUE(g->_GStart(sem, runner, Threads()));
    // The release has to come after a failed set-up too, or whoever starts the guard would wait
    // for good.
    ASSERT_TRUE(sem->WaitFor(1));
    EXPECT_EQ(g->_isGRunning(), c.expectRunning);
    // A set-up that raises or reports no success must leave a recorded failure, not just a guard
    // that does not run.
    EXPECT_EQ(velmor::_LcFailure::IsLcErrorFree(), c.expectRunning);
    if (c.expectRunning) {
        g->_GStop(nullptr);
        // Read before the join, while this thread still holds the interpreter that the guard's
        // body needs to finish.
        EXPECT_EQ(g->_threadState(), _ELcWardenState::ePendingStop);
    }
    g->_GJoin();
    EXPECT_EQ(g->_threadState(), c.expectRunning ? _ELcWardenState::eDone : _ELcWardenState::eFailed);
    // Counted after the join, so a second release at the stop or at the end of the thread would
    // show.
    EXPECT_EQ(sem->count(), 1);
}
INSTANTIATE_TEST_SUITE_P(Table, LcWardenStart, testing::ValuesIn(kStartCases),
                         [](const testing::TestParamInfo<StartCase>& p) { return std::string(p.param.name); });

// The join's rest between its looks at the guard thread: cut short when the thread ends
// after a stop, whole while it runs on.
class LcWardenRest : public LcWardenTest, public testing::WithParamInterface<bool> {};
TEST_P(LcWardenRest, RestWhileTheThreadRunsEndsAtItsEnd) {
    // The two limits lie far apart on purpose: a rest cut short after 10 ms stays well under 200
    // ms, and a whole one takes at least 400 ms, so neither can pass for the other.
    constexpr long long kRestMS = 400;                    // well above kEndsWithin
    constexpr auto kEndsWithin = std::chrono::milliseconds(200);
    constexpr auto kStopDelay = std::chrono::milliseconds(10);
    const bool bStop = GetParam();
    const auto g = NewGuard();
    auto sem = std::make_shared<FakeSem>();
    ASSERT_TRUE(g->_GStart(sem, std::make_shared<FakeRunner>(), Threads()));
    ASSERT_TRUE(sem->WaitFor(1));
    ASSERT_TRUE(g->_isGRunning());
    bool ended = false;
    std::chrono::steady_clock::duration rested{};
    {
        velmor::_DetachScope detached;  // the guard thread runs attached
        std::thread rester([&] {        // not the main thread: no slices that would look anyway
            const auto start = std::chrono::steady_clock::now();
            ended = g->_RestWhileThreadRuns(kRestMS);
            rested = std::chrono::steady_clock::now() - start;
        });
        std::this_thread::sleep_for(kStopDelay);
        if (bStop)
            g->_GStop(nullptr);
        // Only after this join may ended and rested be read, as the other thread writes them
        // without a lock.
        rester.join();
    }
    // The answer is true when the guard thread has ended and false when the time ran out first.
    EXPECT_EQ(ended, bStop);
    if (bStop)
        EXPECT_LT(rested, kEndsWithin);
    else
        EXPECT_GE(rested, std::chrono::milliseconds(kRestMS));
    // When the thread was left to run on, it is still running here and has to be stopped before
    // the join.
    if (g->_isGRunning())
        g->_GStop(nullptr);
    g->_GJoin();
}
INSTANTIATE_TEST_SUITE_P(Table, LcWardenRest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& p) { return p.param ? "Stopped" : "RunsOn"; });

TEST_F(LcWardenTest, JoinWaitsForTheHostThreadOfADoneGuard) {
    const auto g = NewGuard();
    auto sem = std::make_shared<FakeSem>();
    auto ended = std::make_shared<std::atomic<bool>>(false);
    // This thread lives on for 300 ms after the guard's body has returned and sets the flag only
    // then.
    const velmor::_LcWardenThreadMaker lingering = [ended](const std::string&, std::function<void()> body_) {
        return std::make_shared<FakeThread>(std::move(body_), true, std::chrono::milliseconds(300), ended);
    };
    ASSERT_TRUE(g->_GStart(sem, std::make_shared<FakeRunner>(), lingering));
    ASSERT_TRUE(sem->WaitFor(1));
    g->_GStop(nullptr);
    {
        velmor::_DetachScope detached;  // the guard's body needs the interpreter to finish
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (g->_threadState() != _ELcWardenState::eDone && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The guard is done while its host thread is most likely still in its tail, so the state alone
    // does not show that the thread is gone.
    ASSERT_EQ(g->_threadState(), _ELcWardenState::eDone);
    g->_GJoin();
    // Holds only if the join waited for the thread itself and did not return on seeing the state.
    EXPECT_TRUE(ended->load());
}

TEST_F(LcWardenTest, StartRefusalsRecordTheirCodes) {
    const auto g = NewGuard();
    velmor::test::ReportCapture capture;
    EXPECT_FALSE(g->_GStart(nullptr, std::make_shared<FakeRunner>(), Threads()));
    // The first refusal has already recorded a failure, and this call must still report its own
    // code.
    EXPECT_FALSE(g->_GStart(std::make_shared<FakeSem>(), nullptr, Threads()));
    EXPECT_EQ(capture.Reports(), (Reports{"FTL -6355", "FTL -6356"}));
    EXPECT_FALSE(velmor::_LcFailure::IsLcErrorFree());
    // A refused argument leaves the guard as it was before the call.
    EXPECT_EQ(g->_threadState(), _ELcWardenState::eInitialized);
}

TEST_F(LcWardenTest, RecordedFailureBeforeStartRunsNoSetup) {
    const auto g = NewGuard();
    velmor::_LcFailure::CheckSetLcSetupFailure(velmor::_EFwErrorCode::FE_LCSF_002);
    auto sem = std::make_shared<FakeSem>();
    EXPECT_FALSE(g->_GStart(sem, std::make_shared<FakeRunner>(), Threads()));
    // An empty log shows that the manager's set-up was never called.
    EXPECT_EQ(log.Get(), std::vector<std::string>{});
    EXPECT_EQ(g->_threadState(), _ELcWardenState::eInitialized);
}

TEST_F(LcWardenTest, ThreadThatWillNotStartAnswersFalse) {
    const auto g = NewGuard();
    auto sem = std::make_shared<FakeSem>();
    EXPECT_FALSE(g->_GStart(sem, std::make_shared<FakeRunner>(), Threads(false)));
    EXPECT_EQ(log.Get(), std::vector<std::string>{});
    EXPECT_EQ(g->_threadState(), _ELcWardenState::eFailed);
    velmor::test::ReportCapture capture;
    // This thread maker would work, but a guard that has failed once cannot be started again.
    EXPECT_FALSE(g->_GStart(sem, std::make_shared<FakeRunner>(), Threads()));
    EXPECT_EQ(capture.Reports(), Reports{"FTL -6354"});
}

// ---- Alive supervision, one step at a time

struct OffsetCase {
    const char* name;
    std::optional<long long> period;
    long long offset;
};
// The rows agree with the period divided by 20, rounded down and never below 1: 50 gives 2, 100
// gives 5, and 10 gives 1 instead of 0. Without a period the offset is 1 as well.
const OffsetCase kOffsetCases[] = {
    {"NoPeriod", std::nullopt, 1}, {"Ten", 10, 1}, {"Twenty", 20, 1}, {"Fifty", 50, 2}, {"Hundred", 100, 5}};
class LcWardenOffset : public LcWardenTest, public testing::WithParamInterface<OffsetCase> {};
TEST_P(LcWardenOffset, AnAdvanceOfExactlyTheOffsetIsSilent) {
    const OffsetCase& c = GetParam();
    mon->period = c.period;
    const auto g = NewGuard();
    g->_GSetLcMonitor(mon);
    g->_RunAliveSupervision();  // first observation
    // In the row Hundred the counter goes from 0 to 5, which still counts as silent. The next
    // advance, by 6 to 11, is the first to pass the offset and clears the alarm counter.
    mon->alive += c.offset;
    g->_RunAliveSupervision();
    EXPECT_EQ(_LcWarden::_minOffset(), c.offset);
    EXPECT_EQ(g->_monData()->aliveAlarmCounter(), 1);
    mon->alive += c.offset + 1;
    g->_RunAliveSupervision();
    EXPECT_EQ(g->_monData()->aliveAlarmCounter(), 0);
}
INSTANTIATE_TEST_SUITE_P(Table, LcWardenOffset, testing::ValuesIn(kOffsetCases),
                         [](const testing::TestParamInfo<OffsetCase>& p) { return std::string(p.param.name); });

TEST_F(LcWardenTest, FirstComputedOffsetStaysForTheProcess) {
    mon->period = 100;
    const auto g = NewGuard();
    g->_GSetLcMonitor(mon);
    g->_RunAliveSupervision();
    // The first run only stores what it sees; this one has an earlier value to compare with.
    g->_RunAliveSupervision();
    mon->period = 20;
    g->_RunAliveSupervision();
    // A period of 20 would give 1, but the 5 from the period of 100 stays until _ResetMinOffset.
    EXPECT_EQ(_LcWarden::_minOffset(), 5);
}

TEST_F(LcWardenTest, FirstObservationStoresFalseThenSeesTheCeaseStart) {
    mon->enabled = true;
    const auto g = NewGuard();
    g->_GSetLcMonitor(mon);
    g->_RunAliveSupervision();
    // The monitor already says enabled, yet the first observation stores false, so the next run
    // still sees the change.
    EXPECT_EQ(g->_monData()->isShutdownEnabled(), false);
    // A value put in by hand, to show that the start of the shutdown clears it.
    g->_monData()->aliveAlarmCounter(7);
    g->_RunAliveSupervision();
    EXPECT_EQ(g->_monData()->aliveAlarmCounter(), 0);
    EXPECT_EQ(g->_monData()->isShutdownEnabled(), true);
}

TEST_F(LcWardenTest, MonitorWithoutDataLeavesTheRecordAlone) {
    mon->hasReading = false;
    const auto g = NewGuard();
    g->_GSetLcMonitor(mon);
    // More runs than an alarm needs, so a missing reading that counted as silence would show.
    for (int i = 0; i < 30; ++i)
        g->_RunAliveSupervision();
    EXPECT_EQ(g->_monData()->isShutdownEnabled(), std::nullopt);
    EXPECT_EQ(g->_monData()->aliveAlarmCounter(), std::nullopt);
}

TEST_F(LcWardenTest, AlarmGoesOnInThe21stSilentCycleAndWaitsWhileTheMainTaskRuns) {
    const auto g = NewGuard();
    g->_GSetLcMonitor(mon);
    g->_RunAliveSupervision();
    // The run above was the first observation and counted nothing, so these bring the alarm
    // counter to 20, which is not yet enough.
    for (int i = 0; i < 20; ++i)
        g->_RunAliveSupervision();
    EXPECT_FALSE(g->_monData()->isAliveAlarmOn());
    g->_RunAliveSupervision();
    EXPECT_TRUE(g->_monData()->isAliveAlarmOn());
    g->_RunAliveSupervision();
    // With the alarm on and the main task still running, the guard goes on counting, from 21 to
    // 22, and starts no shutdown.
    EXPECT_EQ(g->_monData()->aliveAlarmCounter(), 22);
    EXPECT_EQ(log.Get(), std::vector<std::string>{});
}

TEST_F(LcWardenTest, AlarmWithoutEntryStillMarksTheRunFailed) {
    mon->mainRuns = false;
    const auto g = NewGuard();
    g->_GSetLcMonitor(mon);
    velmor::test::ReportCapture capture;
    // One first observation and 21 silent runs: the alarm goes on in the last of them, and as the
    // main task no longer runs, the guard acts on it in that same run.
    for (int i = 0; i < 22; ++i)
        g->_RunAliveSupervision();
    EXPECT_EQ(g->_monData()->aliveAlarmCounter(), 0);
    // The shutdown is enabled, but without an entry the manager is told of no failure.
    EXPECT_EQ(log.Get(), std::vector<std::string>{"enable"});
    const Reports reports = capture.Reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), "FTL -6358");
    // The run still has to count as failed, so the mark is set both in the history and in the
    // failure record.
    EXPECT_TRUE(history->hasLcRuntimeFailure());
    EXPECT_FALSE(velmor::_LcFailure::IsLcErrorFree());
}

TEST_F(LcWardenTest, AlarmUnderTheMainRunnersShutdownRecordsNothing) {
    mon->mainRuns = false;
    // The same 22 runs as in the test above; this flag alone makes the difference between a
    // recorded failure and none.
    mon->managedByMR = true;
    const auto g = NewGuard();
    g->_GSetLcMonitor(mon);
    for (int i = 0; i < 22; ++i)
        g->_RunAliveSupervision();
    EXPECT_EQ(log.Get(), std::vector<std::string>{"enable"});
    EXPECT_FALSE(history->hasLcRuntimeFailure());
    EXPECT_FALSE(g->isFwHubFailed());
}

// ---- The shutdown step's gates

struct GateCase {
    const char* name;
    bool running;
    bool managedByMR;
    bool hasPhase;
    bool stopInCeasing;
    std::vector<std::string> calls;
};
// Every row ends with the request numbered 52, the stop and the final call, whoever ran the gates.
// The coordinator appears only when the shutdown runs and the guard manages it. The request
// numbered 51 comes first only when the monitor has no phase yet. A stop during the ceasing gate
// drops the two later gates but not the closing calls.
const GateCase kGateCases[] = {
    {"ByGuard", true, false, false, false,
     {"request 51", "coordinator", "ceasingGate", "preShutdownGate", "request 52", "shutdownGate", "stopCsd",
      "finalize"}},
    {"ByGuardWithPhase", true, false, true, false,
     {"coordinator", "ceasingGate", "preShutdownGate", "request 52", "shutdownGate", "stopCsd", "finalize"}},
    {"StopsDuringCeasing", true, false, true, true, {"coordinator", "ceasingGate", "request 52", "stopCsd", "finalize"}},
    {"ByMainRunner", true, true, true, false, {"request 52", "stopCsd", "finalize"}},
    {"NotRunning", false, false, true, false, {"request 52", "stopCsd", "finalize"}},
};
class LcWardenGates : public LcWardenTest, public testing::WithParamInterface<GateCase> {};
TEST_P(LcWardenGates, FollowTheWhoRunsTheGatesTable) {
    const GateCase& c = GetParam();
    mon->enabled = true;
    mon->running = c.running;
    mon->managedByMR = c.managedByMR;
    mon->stopRunningInCeasing = c.stopInCeasing;
    // When the main runner manages the shutdown, the guard only waits for gates that others open;
    // nobody does so here, so the fake opens them after a few looks.
    mon->openGatesWhileWaiting = true;
    if (c.hasPhase)
        mon->phase = _ELcSDRequest::eRPreShutdown;
    const auto g = NewGuard();
    g->_GSetLcMonitor(mon);
    // Called on the test's thread with no guard thread started, so the final call is logged
    // without stopping anything.
    g->_RunShutdown();
    EXPECT_EQ(log.Get(), c.calls);
}
INSTANTIATE_TEST_SUITE_P(Table, LcWardenGates, testing::ValuesIn(kGateCases),
                         [](const testing::TestParamInfo<GateCase>& p) { return std::string(p.param.name); });

TEST_F(LcWardenTest, OpenGateEndsTheWaitWithoutTouchingTheRecord) {
    mon->running = true;
    mon->preGate = true;
    const auto g = NewGuard();
    g->_GSetLcMonitor(mon);
    // False asks for the pre-shutdown gate and true for the shutdown gate.
    g->_WaitForGate(false);
    EXPECT_EQ(g->_monData()->aliveAlarmCounter(), std::nullopt);
}

TEST_F(LcWardenTest, GateWaitCountsSilentTurnsAndEndsWhenTheShutdownStops) {
    mon->running = true;
    const auto g = NewGuard();
    g->_GSetLcMonitor(mon);
    // Equal to what the monitor reads, so every turn of the wait counts as silent from the start.
    g->_monData()->aliveCounter(0);
    std::thread stopper([&] {
        // Stops the shutdown once the wait has read the counter, however late it got to
        // it; bounded, so a wait that never reads it still ends and fails below.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (mon->readings == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        mon->running = false;
    });
    {
        velmor::_DetachScope detached;  // the gate wait attaches only to report
        // The shutdown gate never opens here; the wait ends because the shutdown no longer runs.
        g->_WaitForGate(true);
    }
    stopper.join();
    // If no turn was counted the record is still empty, which then counts as 0 and fails the
    // check.
    EXPECT_GE(g->_monData()->aliveAlarmCounter().value_or(0), 1);
}

TEST_F(LcWardenTest, GateWaitResetsTheAlarmCounterWhileTheCounterMoves) {
    mon->running = true;
    mon->aliveStep = 1;
    mon->openGatesWhileWaiting = true;
    const auto g = NewGuard();
    g->_GSetLcMonitor(mon);
    g->_monData()->aliveCounter(0);
    // Set by hand so that the 0 expected below can only come from a reset.
    g->_monData()->aliveAlarmCounter(5);
    g->_WaitForGate(false);
    EXPECT_EQ(g->_monData()->aliveAlarmCounter(), 0);
    EXPECT_GT(g->_monData()->aliveCounter().value_or(0), 0);
}

TEST_F(LcWardenTest, GateWaitEndsWhenTheMainTaskNoLongerRuns) {
    mon->running = true;
    // The gate stays closed and the shutdown goes on running, so only the dead main task can end
    // this wait.
    mon->mainRuns = false;
    const auto g = NewGuard();
    g->_GSetLcMonitor(mon);
    g->_WaitForGate(false);
    EXPECT_EQ(g->_monData()->aliveAlarmCounter(), std::nullopt);
}

// ---- One run

TEST_F(LcWardenTest, RunFromStartThroughAlarmAndShutdownToJoin) {
    mon->mainRuns = false;  // the main task died: its counter stands still
    // Handed over during the set-up, together with the 1 ms cycle, so the silent cycles up to the
    // alarm take a few dozen milliseconds.
    mgr->mon = mon;
    const auto g = NewGuard();
    ASSERT_TRUE(g->_GSetLcOperationalState(_ELcCompID::eLcDirector, true));
    auto sem = std::make_shared<FakeSem>();
    auto runner = std::make_shared<FakeRunner>();
    ASSERT_TRUE(g->_GStart(sem, runner, Threads()));
    ASSERT_TRUE(sem->WaitFor(1));
    {
        velmor::_DetachScope detached;
        const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
        // The test itself never stops the guard: the alarm enables the shutdown, the shutdown step
        // makes the final call, and the manager's stop in that call ends the thread.
        while (g->_threadState() != _ELcWardenState::eDone && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
    }
    g->_GJoin();
    EXPECT_EQ(g->_threadState(), _ELcWardenState::eDone);
    // The alarm brings the enable call. The monitor then has no phase, so the request numbered 51
    // comes next, and the guard runs all the gates itself.
    EXPECT_EQ(log.Get(), (std::vector<std::string>{"HMBS", "enable", "request 51", "coordinator", "ceasingGate",
                                                   "preShutdownGate", "request 52", "shutdownGate", "stopCsd",
                                                   "finalize"}));
    EXPECT_TRUE(g->isLcStopped());
    EXPECT_FALSE(velmor::_LcFailure::IsLcErrorFree());
    EXPECT_EQ(sem->count(), 1);
}

// A cycle at rest reads the alive counter once and asks nothing else of the main block.
TEST_F(LcWardenTest, CycleOfALiveMainTaskOnlyReadsItsCounter) {
    mon->aliveStep = 1000;  // far beyond any offset: never an alarm
    mgr->mon = mon;
    const auto g = NewGuard();
    ASSERT_TRUE(g->_GSetLcOperationalState(_ELcCompID::eLcDirector, true));
    auto sem = std::make_shared<FakeSem>();
    ASSERT_TRUE(g->_GStart(sem, std::make_shared<FakeRunner>(), Threads()));
    ASSERT_TRUE(sem->WaitFor(1));
    // Starts at a value no count can have, so a number that was never taken fails the check for 0.
    int looksAtRest = -1;
    {
        velmor::_DetachScope detached;
        const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
        while (mon->readings < 5 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        // Taken before the shutdown is enabled, because the shutdown step may ask for the main
        // block.
        looksAtRest = mon->mainLooks;
        // running stays false, so the shutdown step makes only its closing calls and no gate is
        // run.
        mon->enabled = true;  // the shutdown ends the loop
        while (g->_threadState() != _ELcWardenState::eDone && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
    }
    g->_GJoin();
    // Shows that the guard did go through several cycles; otherwise no looks at the main block
    // would prove nothing.
    EXPECT_GE(mon->readings, 5);
    EXPECT_EQ(looksAtRest, 0);
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
