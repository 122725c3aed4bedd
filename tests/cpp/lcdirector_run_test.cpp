// The lifecycle manager from start to end with a fake framework main task: the stop
// and join requests, the join's waiting phase, the shutdown dispatch and the final
// stop on the guard thread, and a failed start that joins itself.
#include <nanobind/nanobind.h>

#include "lcdirector_run_kit.hpp"
#include "tdir_test_kit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/gdeadline.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/timekit_kpi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdirector_kit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirector.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchimpl.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcwarden_py.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/text_format.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace VELMOR_TEST_FILE {

using namespace velmor;
using namespace velmor::test;
using namespace std::chrono_literals;

constexpr auto kHandOverLimit = 10s;  // far above a set-up over fakes; only a hang reaches it
constexpr auto kStuckRunLimit = 30s;  // a run whose task never ends waits out several bounds of 5 s and less

TEST_F(LcManagerRun, AStopThenAJoinEndTheFrameworkErrorFree) {
    const std::shared_ptr<_LcManager> mgr = Start();
    ASSERT_TRUE(mgr) << _LcFailure::AsStr();
    ASSERT_EQ(mgr->_ts(), _ELcScope::eFullIPC);
    ReportCapture capture;
    EXPECT_TRUE(nb::cast<bool>(mgr->_StopFW()));
    EXPECT_TRUE(nb::cast<bool>(mgr->_StopFW()));  // a repeat changes nothing
    EXPECT_TRUE(mgr->_sdh()->_isStopRequestSubmitted());
    EXPECT_FALSE(mgr->_sdh()->_isInternalStopRequestSubmitted());
    EXPECT_TRUE(PhaseSet(_ELcXPhase::eStopPhase));
    EXPECT_EQ(Count(capture.Text(), Txt(_EFwPhraseID::eLogMsg_LcManager_TID_012)), 1U);

    EXPECT_TRUE(nb::cast<bool>(mgr->_JoinFW()));
    EXPECT_EQ(_LcManager::_sgltn(), nullptr);
    EXPECT_EQ(mgr->_gi(), nullptr);
    for (const _ELcXPhase phase : {_ELcXPhase::eJoinPhase, _ELcXPhase::eJoinPassed, _ELcXPhase::eStopPassed})
        EXPECT_TRUE(PhaseSet(phase)) << _EnumName(phase);
    const std::string text = capture.Text();
    const std::string note = Txt(_EFwPhraseID::eLogMsg_LcManager_TID_079);
    EXPECT_EQ(Count(text, _FormatText(Txt(_EFwPhraseID::eLogMsg_LcManager_TID_053), note)), 1U) << text;
    EXPECT_EQ(Count(text, "Auto-stop wait ended " + Txt(_EFwPhraseID::eLogMsg_LcManager_TID_028) + note), 1U) << text;
    EXPECT_EQ(Count(text, Txt(_EFwPhraseID::eLogMsg_LcManager_TID_043)), 1U) << text;
    EXPECT_EQ(Count(text, Txt(_EFwPhraseID::eLogMsg_LcManager_TID_056)), 1U) << text;
    EXPECT_EQ(Faults(capture.Reports()), std::vector<std::string>{});

    // The manager is released: a later join answers at once and logs nothing.
    ReportCapture after;
    EXPECT_TRUE(nb::cast<bool>(mgr->_JoinFW()));
    EXPECT_EQ(after.Text(), "");
}

// The text database stamps with the wall clock; the log book's spans from its stamps
// (the creation's, the run time) count on the monotonic clock like every other entry.
TEST_F(LcManagerRun, TheTextDatabaseStampsGoIntoTheLogBookOnItsClock) {
    constexpr std::int64_t kProcessLifeUS = 3600LL * 1000 * 1000;  // far above any test process's life
    const std::shared_ptr<_LcManager> mgr = Start();
    ASSERT_TRUE(mgr) << _LcFailure::AsStr();
    const std::shared_ptr<_KpiLogBook> kpi = _KpiLogBook::_GetStartupKPI();
    ASSERT_TRUE(kpi);
    const std::optional<std::int64_t> created = kpi->_RecordedTicks(_LcKpiMember(_ELcKpiID::eTextDBCreate));
    ASSERT_TRUE(created.has_value());
    const std::int64_t now = _TimeKit::GetCurTicksUS();
    EXPECT_LE(*created, now);
    EXPECT_GE(*created, now - kProcessLifeUS);
}

TEST_F(LcManagerRun, AJoinWithoutAStopWaitsByPolicyAndEndsWithoutAStopReason) {
    const std::shared_ptr<_LcManager> mgr = Start();
    ASSERT_TRUE(mgr) << _LcFailure::AsStr();
    ReportCapture capture;
    EXPECT_TRUE(nb::cast<bool>(mgr->_JoinFW()));
    const std::string text = capture.Text();
    EXPECT_EQ(Count(text, "Auto-stop wait ended " + Txt(_EFwPhraseID::eLogMsg_LcManager_TID_051)), 1U) << text;
    EXPECT_EQ(Count(text, Txt(_EFwPhraseID::eLogMsg_LcManager_TID_012)), 0U) << text;
    EXPECT_EQ(Faults(capture.Reports()), std::vector<std::string>{});
}

TEST_F(LcManagerRun, ConcurrentPreShutdownRequestsPrepareTheShutdownOnce) {
    constexpr int kRequesters = 4;
    const std::shared_ptr<_LcManager> mgr = Start();
    ASSERT_TRUE(mgr) << _LcFailure::AsStr();
    ReportCapture capture;
    std::atomic<int> dispatched{0};
    RunOnAttachedThreads(kRequesters, [&](int) {
        if (mgr->_OnLcShutdownRequest(_ELcSDRequest::eRPreShutdown))
            ++dispatched;
    });
    EXPECT_EQ(dispatched.load(), kRequesters);
    EXPECT_TRUE(mgr->_rs()->_HMLZAC());
    EXPECT_EQ(Count(capture.Text(), Txt(_EFwPhraseID::eLogMsg_LcManager_TID_056)), 1U) << capture.Text();
    EXPECT_TRUE(mgr->_sdh()->_isInternalStopRequestSubmitted());
    EXPECT_TRUE(nb::cast<bool>(mgr->_JoinFW()));
    EXPECT_EQ(Count(capture.Text(), Txt(_EFwPhraseID::eLogMsg_LcManager_TID_056)), 1U) << capture.Text();
}

TEST_F(LcManagerRun, GuardShutdownRequestsAnswerByRequestAndState) {
    const std::shared_ptr<_LcManager> mgr = Start();
    ASSERT_TRUE(mgr) << _LcFailure::AsStr();
    ReportCapture capture;
    EXPECT_FALSE(mgr->_OnLcShutdownRequest(_ELcSDRequest::eRLcFailure));
    EXPECT_TRUE(Has(capture.Reports(), Ftl(_EFwErrorCode::VFE_00362)));
    EXPECT_FALSE(mgr->_OnLcShutdownRequest(std::nullopt));
    EXPECT_FALSE(mgr->_rs()->_HMLZAC());

    EXPECT_TRUE(mgr->_OnLcShutdownRequest(_ELcSDRequest::eRShutdown));
    EXPECT_FALSE(mgr->_sdh()->_isStopRequestSubmitted());  // a shutdown request marks no stop
    EXPECT_TRUE(mgr->_rs()->_HMLZAC());
    EXPECT_TRUE(nb::cast<bool>(mgr->_JoinFW()));

    EXPECT_FALSE(mgr->_OnLcShutdownRequest(_ELcSDRequest::eRPreShutdown));
    EXPECT_FALSE(mgr->_FinalizeStopFW(false));
}

// The guard's own semaphore hand-over, for a guard started without the creation.
class HandOverSem final : public _ILcWardenSem {
public:
    void release() override {
        std::lock_guard lock(mtx_);
        bReleased_ = true;
        cv_.notify_all();
    }
    [[nodiscard]] bool Wait() {
        _DetachScope detached;
        std::unique_lock lock(mtx_);
        return cv_.wait_for(lock, kHandOverLimit, [&] { return bReleased_; });
    }

private:
    std::mutex mtx_;
    std::condition_variable cv_;
    bool bReleased_ = false;
};

TEST_F(LcManagerRun, AFinalStopWithoutStartSemaphoreReportsAndStillStopsTheGuard) {
    // A manager whose guard was started past the creation: no start semaphore is kept.
    const std::shared_ptr<_FwStartupRules> policy = _LcManager::_CreateStartupPolicy(nb::int_(kPass));
    ASSERT_TRUE(policy);
    auto xh = std::make_shared<_LcXPhaseHistory>(kPass);
    _LcFailure::_ClearInstance();
    _LcFailure::_SetLcXPhaseHistory(xh);
    const std::shared_ptr<_LcManager> mgr = _LcManager::_Create(kPass, policy, nb::none());
    ASSERT_TRUE(mgr->_gi());
    auto sem = std::make_shared<HandOverSem>();
    auto runner = std::make_shared<_LcManager::_LcDirectorSetupRunner>(kPass, _LogValue{});
    ASSERT_TRUE(mgr->_gi()->_GStart(sem, runner, _LcWardenPyThreadMaker()));
    ASSERT_TRUE(sem->Wait());
    ASSERT_TRUE(mgr->_gi()->_isGRunning()) << _LcFailure::AsStr();
    ASSERT_EQ(mgr->_s(), nullptr);
    ShowLogs();

    ReportCapture capture;
    EXPECT_TRUE(mgr->_FinalizeStopFW(true));
    EXPECT_TRUE(Has(capture.Reports(), Ftl(_EFwErrorCode::VFE_00364))) << ::testing::PrintToString(capture.Reports());
    EXPECT_TRUE(PhaseSet(_ELcXPhase::eStopPassed));
    const std::shared_ptr<_LcWarden> gi = mgr->_gi();
    ASSERT_FALSE(gi->_isGRunning());
    gi->_GJoin();  // ends: the guard was told to stop
    EXPECT_EQ(gi->_threadState(), _ELcWardenState::eDone);
}

// A task that never ends: each join waits out its limit, or gives up at once, and fails.
class StuckTask final : public TDirFakeTask {
public:
    StuckTask(long long uid_, bool bWaitsOut_) : TDirFakeTask(uid_, 4711, "Stuck"), bWaitsOut(bWaitsOut_) {}
    using TDirFakeTask::_JoinTask;
    bool _JoinTask(std::shared_ptr<_Timeout> timeout_, std::shared_ptr<_ATaskActPreCheck>, std::shared_ptr<_AbsCoreTask>) override {
        const long long ms = timeout_ ? timeout_->toMSec() : kHandOverLimit.count() * 1000;
        joinLimitsMS.push_back(ms);
        if (bWaitsOut) {
            _DetachScope detached;
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        }
        return false;
    }
    const bool bWaitsOut;
    std::vector<long long> joinLimitsMS;  // the guard thread alone joins
};

struct StuckJoin {
    bool bWaitsOut;
    long long shutdownPhaseMS;
    long long shutdownPhaseFwcMS;
};
constexpr StuckJoin kStuckWaitsOut{true, 300, 100};
// A bound far beyond the whole run: the warning must not claim it passed.
constexpr StuckJoin kStuckGivesUp{false, 20000, 1000};

// Runs a stop and a join of the framework started by start_ with a stuck task left to
// the final stop's joins, and checks what the final stop did with it, said of it and
// made of the lifecycle's result.
void CheckStuckFinalStop(const StuckJoin& case_, const std::function<std::shared_ptr<_LcManager>()>& start_) {
    constexpr long long kUid = 501077;
    _LcMonitorImpl::_WaitTimespans spans;
    spans.shutdownPhaseMS = case_.shutdownPhaseMS;
    spans.shutdownPhaseFwcMS = case_.shutdownPhaseFwcMS;
    const _LcMonitorImpl::_WaitTimespans before = _LcMonitorImpl::_SetWaitTimespans(spans);
    const std::shared_ptr<_LcManager> mgr = start_();
    ASSERT_TRUE(mgr) << _LcFailure::AsStr();
    auto stuck = std::make_shared<StuckTask>(kUid, case_.bWaitsOut);
    stuck->SetEmblem(TDirEmblem(kUid, "Stuck", Kind(_ETaskType::eXTaskTask)));
    stuck->SetPhase(_ETaskState::eRunning);
    ASSERT_TRUE(_TTaskDirector()->_AddTaskEntry(stuck));
    // Named as the main task, it is left out of the stop and handed back to be joined.
    const nb::dict py = RunPython("class Main:\n    taskUID = 501077\n    def DetachFromFW(self): return True\n");
    const nb::object sscommon = nb::module_::import_(modpath::fwsscommon).attr("_FwSSCommon");
    (void)sscommon.attr("_SetMainXTask")(py["Main"]());

    ReportCapture capture;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(nb::cast<bool>(mgr->_StopFW()));
    const nb::object joined = mgr->_JoinFW();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    (void)sscommon.attr("_SetMainXTask")(nb::none());
    (void)_LcMonitorImpl::_SetWaitTimespans(before);

    // The joins share the phase's total wait; the task manager's own wait for the
    // stuck task's stop (at the dispatch) is the rest of the time.
    ASSERT_FALSE(stuck->joinLimitsMS.empty());
    long long joinedMS = 0;
    for (const long long limit : stuck->joinLimitsMS)
        joinedMS += limit;
    EXPECT_LE(joinedMS, spans.shutdownPhaseMS + spans.shutdownPhaseFwcMS);
    EXPECT_LT(ms, std::chrono::duration_cast<std::chrono::milliseconds>(kStuckRunLimit).count());
    const std::string text = capture.Text();
    EXPECT_NE(text.find("left without clean-up: Stuck."), std::string::npos) << text;
    EXPECT_EQ(stuck->released.load(), 0);
    // A stop that had to leave a task running is a failed one, not a success.
    EXPECT_TRUE(joined.is(nb::bool_(false))) << nb::repr(joined).c_str() << text;
    EXPECT_TRUE(_LcFailure::IsLcNotErrorFree()) << text;
    EXPECT_EQ(text.find("Inconsistent lifecycle result"), std::string::npos) << text;
    // The warning states the time that passed: no more than the whole run, and with joins
    // that waited out their limits no less than those.
    const std::string lead = "Tasks still running ";
    const std::size_t at = text.find(lead);
    ASSERT_NE(at, std::string::npos) << text;
    const long long statedMS = std::stoll(text.substr(at + lead.size()));
    EXPECT_LE(statedMS, ms) << text;
    if (case_.bWaitsOut) {
        EXPECT_GE(statedMS, joinedMS) << text;
    }
}

TEST_F(LcManagerRun, TheFinalStopJoinsLeftTasksWithinThePhaseWaitAndNamesThoseLeft) {
    CheckStuckFinalStop(kStuckWaitsOut, [this] { return Start(); });
}

TEST_F(LcManagerRun, TheFinalStopsWarningStatesTheTimeThatPassedWhenAJoinGivesUpAtOnce) {
    CheckStuckFinalStop(kStuckGivesUp, [this] { return Start(); });
}

// Last: a failed start leaves the process's subsystems as no later start expects them.
TEST_F(LcManagerRun, AFailedStartStopsAndJoinsItselfWithoutSpuriousReports) {
    hub->bStartResult = false;
    ReportCapture capture;
    EXPECT_EQ(Start(), nullptr);
    EXPECT_EQ(_LcManager::_sgltn(), nullptr);
    const std::vector<std::string> reports = capture.Reports();
    for (const _EFwErrorCode code : {_EFwErrorCode::VFE_00561, _EFwErrorCode::VFE_00562, _EFwErrorCode::VFE_00563})
        EXPECT_FALSE(Has(reports, Ftl(code))) << toSInt(code) << ": " << capture.Text();
    EXPECT_TRUE(PhaseSet(_ELcXPhase::eJoinPhase));
    EXPECT_TRUE(PhaseSet(_ELcXPhase::eStopPhase));
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
