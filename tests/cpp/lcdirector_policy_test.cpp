// The join's waiting phase under each runtime policy: terminal mode waits for a stop
// request, auto-stop for the running joinable tasks, forced auto-stop not at all; each
// with its start and end lines and its KPIs.
#include <nanobind/nanobind.h>

#include "lcdirector_run_kit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/timekit_kpi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirector.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdirector_kit.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/text_format.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {
namespace VELMOR_TEST_FILE {

using namespace velmor;
using namespace velmor::test;
using Clock = std::chrono::steady_clock;

// The Python timer in the auto-stop test runs for 0.3 s, the same span, and its lower bound is
// checked against this constant, so the two must change together.
constexpr long long kStopAfterMS = 300;
constexpr long long kLateMS = 250;             // scheduling noise allowed past a poll
constexpr long long kPreGuardJoinSleepMS = 200;  // the join's own sleep before the guard join

// Duration casts truncate to whole milliseconds, so 299.9 ms reads as 299 and would miss a lower
// bound of 300.
long long MsSince(Clock::time_point t0_) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0_).count();
}

// The running joinable tasks as the waiting phase asks for them: host objects that end
// when the test says.
class PolicyTMgr final : public _ITTMgr {
public:
    nb::list units;
    // The filter arguments are ignored. The state of each unit is read afresh on each call, so a
    // task that has ended drops out of the next answer.
    nb::object _GetXTasks(bool, bool, bool, std::optional<std::vector<long long>>) override {
        nb::list running;
        for (nb::handle u : units)
            if (!nb::cast<bool>(u.attr("isTerminated")))
                running.append(u);
        return nb::make_tuple(running, nb::none());
    }
};

class LcManagerPolicy : public LcManagerRun {
protected:
    // The runtime configuration anew, with the policy given, before the start freezes it.
    void Configure(const char* policy_) {
        // The base SetUp has already frozen a configuration without a policy. It is discarded
        // first, then the policy is set, and only then is the new configuration frozen and the
        // manager started.
        _FwRteSetup::_GetInstance()->CleanUp();
        const nb::object member = nb::module_::import_("velmorrte.api").attr("ERtePolicyID").attr(policy_);
        (void)_FwRteSetup::_ConfigureRtePolicy(member, {});
        (void)_FwRteSetup::_GetInstance(true);
        mgr = Start();
        // A fatal assertion leaves only this helper, which is why the tests wrap the call in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(mgr) << _LcFailure::AsStr();
    }
    void TearDown() override {
        // Null unless a test swapped the task director. It goes back before the base TearDown,
        // which may still join the manager.
        if (realTMgr)
            _SetTTaskDirector(realTMgr);
        mgr.reset();
        LcManagerRun::TearDown();
        _FwRteSetup::_GetInstance()->CleanUp();
    }
    // Also false when there is no log book, so a missing book cannot pass for a recorded KPI.
    static bool KpiAdded(_ELcKpiID kpi_) {
        const std::shared_ptr<_KpiLogBook> kpi = _KpiLogBook::_GetStartupKPI();
        return kpi && kpi->IsAddedKPI(_LcKpiMember(kpi_));
    }

    std::shared_ptr<_LcManager> mgr;
    std::shared_ptr<_ITTMgr> realTMgr;
};

TEST_F(LcManagerPolicy, TerminalModeWaitsForTheStopRequestOfAnotherThread) {
    ASSERT_NO_FATAL_FAILURE(Configure("eEnableTerminalMode"));
    ReportCapture capture;
    bool bJoined = false;
    long long ms = 0;
    bool bStartKpi = false;
    RunOnAttachedThreads(2, [&](int i_) {
        if (i_ == 0) {
            const auto t0 = Clock::now();
            bJoined = nb::cast<bool>(mgr->_JoinFW());
            ms = MsSince(t0);
            return;
        }
        {
            // Sleeps detached from the interpreter so that the joining thread can run meanwhile.
            // The scope closes before the KPI lookup and the stop, which need the thread attached
            // again.
            _DetachScope detached;
            std::this_thread::sleep_for(std::chrono::milliseconds(kStopAfterMS));
        }
        // Read before the stop request, while the joining thread should still be waiting and the
        // startup log book is still in use.
        bStartKpi = KpiAdded(_ELcKpiID::eTerminalModeStart);
        (void)mgr->_StopFW();
    });
    EXPECT_TRUE(bJoined);
    EXPECT_TRUE(bStartKpi);
    EXPECT_GE(ms, kStopAfterMS);
    const std::string text = capture.Text();
    const std::string ended = "Terminal mode ended " + Txt(_EFwPhraseID::eLogMsg_LcManager_TID_028);
    EXPECT_EQ(Count(text, Txt(_EFwPhraseID::eLogMsg_LcManager_TID_054)), 1U) << text;
    EXPECT_EQ(Count(text, ended + " after"), 1U) << text;  // longer than 100 ms: the span shows
}

TEST_F(LcManagerPolicy, ForcedAutoStopDoesNotWaitAndSaysNoStopWasRequested) {
    ASSERT_NO_FATAL_FAILURE(Configure("eEnableForcedAutoStop"));
    ReportCapture capture;
    const auto t0 = Clock::now();
    // No thread requests a stop here, so the join has to return by itself.
    EXPECT_TRUE(nb::cast<bool>(mgr->_JoinFW()));
    const std::string text = capture.Text();
    EXPECT_EQ(Count(text, Txt(_EFwPhraseID::eLogMsg_LcManager_TID_052)), 1U) << text;
    EXPECT_EQ(Count(text, Txt(_EFwPhraseID::eLogMsg_LcManager_TID_059)), 1U) << text;
    // The bound is 200 + 250 = 450 ms, measured over the whole join.
    EXPECT_LT(MsSince(t0), kPreGuardJoinSleepMS + kLateMS);
}

TEST_F(LcManagerPolicy, AutoStopWaitsForTheLastRunningJoinableTask) {
    ASSERT_NO_FATAL_FAILURE(Configure("eEnableAutoStop"));
    auto tmgr = std::make_shared<PolicyTMgr>();
    // End sets isTerminated on the instance after 0.3 s, which empties the running list. The timer
    // is a daemon, so it cannot hold up interpreter exit.
    const nb::dict py = RunPython(R"(
import threading
class Task:
    isTerminated = False
    def __str__(self): return 'Task_7'
    def End(self): self.isTerminated = True
t = Task()
timer = threading.Timer(0.3, t.End)
timer.daemon = True
timer.start()
)");
    tmgr->units.append(py["t"]);
    // Saved before the swap; in the other order TearDown would restore the fake.
    realTMgr = _TTaskDirector();
    _SetTTaskDirector(tmgr);
    ReportCapture capture;
    const auto t0 = Clock::now();
    EXPECT_TRUE(nb::cast<bool>(mgr->_JoinFW()));
    EXPECT_GE(MsSince(t0), kStopAfterMS);
    const std::string text = capture.Text();
    // One running task is counted and named through its __str__.
    EXPECT_EQ(Count(text, _FormatText(Txt(_EFwPhraseID::eLogMsg_LcManager_TID_061), "", 1, "Task_7")), 1U) << text;
    // This phrase marks an end without a stop request, unlike the one expected in the terminal
    // mode test.
    EXPECT_EQ(Count(text, "Auto-stop wait ended " + Txt(_EFwPhraseID::eLogMsg_LcManager_TID_051) + " after"), 1U) << text;
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
