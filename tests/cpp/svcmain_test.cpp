// The main service where its C++ side decides: the clones a harvest takes are reported
// only while the coordinated shutdown runs or has stopped, and released either way; the
// run cycle warns once per cycle in which the monitor raises a life-sign alarm.
#include <nanobind/nanobind.h>

#include "embedded_python.hpp"
#include "lcmon_fakes.hpp"
#include "released_entries.hpp"
#include "report_capture.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/svcmain.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/svcmain_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchimpl_py.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace {
namespace VELMOR_TEST_FILE {

namespace nb = nanobind;
using velmor::_LcTLB;
using velmor::_LogItem;
using velmor::_SvcMain;

// The service table with the main service only, a monitor over a published run state
// and a running main service whose reports are recorded in `failures`.
constexpr const char* kSetUp = R"(
from velmorrte._zoln._rfw.fwssys.assys.fwsscommon import _FwSSCommon
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws import svcmain
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.afwfacility import _AbsFwService
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskkit import _EFwsID, _EProcessingFeasibilityID
from velmorrte._zoln._rfw.fwssys.fwcore.ipc.tsk.taskxsheet import _TaskXSheet
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcmn.lcwatchimpl import _LcMonitorImpl
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcrunflags import _HCLZ
from velmorrte._zoln._rfw.fwssys.fwcore.lc.lcxphase import _LcXPhaseHistory
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EDepInjCmd

class Main(svcmain._SvcMain):
    isRunning = property(lambda self: True)
    _dTask = property(lambda self: None)
    def _GetProcessingFeasibility(self, errLog_=None):
        return _EProcessingFeasibilityID.eFeasible
    def _PcHasLcAnyFailureState(self):
        return False
    def _PcNotifyLcFailure(self, failedCompID_, frcError_, atask_=None):
        failures.append((failedCompID_, frcError_))

def release():
    m.CleanUp()
    _AbsFwService._CFwsTable._CleanUpTable()
    mon.CleanUpByOwnerRequest(5)
    _FwSSCommon._HMDivCG(before)
    _TaskXSheet._DepInjection(_EDepInjCmd.eDeInject, None)

assert _TaskXSheet._DepInjection(_EDepInjCmd.eInject, 50)
_AbsFwService._CFwsTable._InitTable(lstFwcIDs_=[_EFwsID.eSvcMain])
before = _FwSSCommon._HMDivCF()
rs = _HCLZ()
_FwSSCommon._HMDivCG(rs)
mon = _LcMonitorImpl(5, rs, _LcXPhaseHistory(5))
failures = []
m = Main(mon)
mon._ActivateCsdsByMR(50)
)";

// A pending entry whose clone counts its forced releases.
class PendingEntry final : public _LogItem {
public:
    // Each call gives a new FTL entry of task "peer" and passes it through ReleasedAtTestEnd.
    // _Clone comes through here too, so clones get the same set-up and the same release as their
    // originals.
    static std::shared_ptr<PendingEntry> Make() {
        auto e = std::make_shared<PendingEntry>();
        e->_SetUp({.logType = velmor::_ELogType::FTL, .taskName = "peer"});
        return velmor::test::ReleasedAtTestEnd(e);
    }
    // A constant answer keeps the entry pending for its whole life, so no step of the harvest can
    // turn it into a resolved one halfway through a test.
    [[nodiscard]] bool _isPendingResolution() const override { return true; }
    // The original keeps a reference to its clone, so the test can still read the clone's counter
    // after the service has dropped its own. Only the last clone is remembered: a second call
    // would replace it.
    [[nodiscard]] std::shared_ptr<_LogItem> _Clone() override {
        clone = Make();
        return clone;
    }
    // Only counts, without calling the base class, so the test can tell whether the clone or the
    // original was released and how often.
    void _ForceCleanUp() override { forced.fetch_add(1); }

    // Null until _Clone has run, which the tests use as proof that the harvest cloned the entry at
    // all.
    std::shared_ptr<PendingEntry> clone;
    std::atomic<int> forced{0};
};

// The Python script builds the service table, the monitor and the running service; the C++ tests
// then work on the C++ parts behind the same objects. Python names and C++ pointers therefore
// refer to one shared set-up, and what one side changes the other sees.
class SvcMainPy : public testing::Test {
protected:
    // The script has to run first, because both pointers are taken from the objects it leaves in
    // ns. If an ASSERT fails here, GoogleTest skips the test body but still calls TearDown, so the
    // script's release() runs all the same.
    void SetUp() override {
        ns = velmor::test::RunPython(kSetUp);
        svc = velmor::_SvcMainOf(ns["m"]);
        ASSERT_NE(svc, nullptr);
        mon = velmor::_LcMonitorImplOf(ns["mon"]);
        ASSERT_NE(mon, nullptr);
    }
    void TearDown() override {
        // The alarm setting is static and would outlive the test that set it. Back at 0 no alarm
        // is raised, as the NoAlarm case shows, so later tests don't get warnings they never asked
        // for.
        _LcTLB::_SetAliveAlarmPasses(0);
        (void)ns["release"]();
    }
    // Reads the Python list to which Main._PcNotifyLcFailure appends one tuple per reported
    // failure, so its length is the number of reports that reached the service's notification.
    [[nodiscard]] std::size_t Failures() { return nb::len(nb::object(ns["failures"])); }

    // Declared before the two pointers and so destroyed after them: the Python objects are still
    // held while svc and mon let go of their parts.
    nb::dict ns;
    std::shared_ptr<_SvcMain> svc;
    std::shared_ptr<velmor::_LcMonitorImpl> mon;
};

// ---- The framework main's factory.

TEST_F(SvcMainPy, FactoryMakesTheServiceForTheMonitor) {
    {
        velmor::test::ReportCapture capture;
        // Without a monitor the factory still returns an object, not None. The refusal shows in
        // two ways: its _lcMonitorImpl is None, and exactly one fatal report is made. The object
        // is cleaned up here because release() only knows the one stored as m.
        const nb::object refused = velmor::_CreateSvcMain(nb::none());
        EXPECT_TRUE(refused.attr("_lcMonitorImpl").is_none());
        EXPECT_EQ(capture.Reports(), std::vector<std::string>{"FTL -6066"});
        (void)refused.attr("CleanUp")();
    }
    (void)ns["m"].attr("CleanUp")();
    // The new service takes the name m, the one release() cleans up at teardown. The service it
    // replaces was cleaned up just before, as nothing would reach it under that name afterwards.
    ns["m"] = velmor::_CreateSvcMain(ns["mon"]);
    EXPECT_TRUE(ns["m"].attr("_lcMonitorImpl").is(ns["mon"]));
    // The set-up's own service is of the Python subclass Main, so the type name shows that this
    // object really came from the factory and is of the plain class.
    EXPECT_TRUE(nb::cast<std::string>(ns["m"].type().attr("__name__")) == "_SvcMain");
}

// ---- Harvested clones.

struct ClonesCase {
    const char* name;
    // stop is applied after enable and is only combined with it: the stopped case is a shutdown
    // that was first enabled and then stopped.
    bool enable, stop;
    std::size_t reports;
};
// The report count is the only expectation that differs between the rows. Cloning, the release of
// the clone and the emptied store are checked alike for all three.
constexpr ClonesCase kClonesCases[] = {{"CoordinatedShutdownIdle", false, false, 0},
                                       {"CoordinatedShutdownRunning", true, false, 1},
                                       {"CoordinatedShutdownStopped", true, true, 1}};
class SvcMainClones : public SvcMainPy, public testing::WithParamInterface<ClonesCase> {};

// One entry is handed over and harvested by a single _SvmProcFFErrors call. The monitor's shutdown
// state is set before that, since it decides whether the clone is reported.
TEST_P(SvcMainClones, ReportedWhileTheShutdownRunsOrStoppedAndReleasedEitherWay) {
    const ClonesCase& c = GetParam();
    if (c.enable)
        mon->_EnableCoordinatedShutdown();
    if (c.stop)
        mon->_StopCoordinatedShutdown();
    const auto e = PendingEntry::Make();
    // The entry must really be stored, otherwise the harvest would find nothing and the idle case
    // would pass its zero reports for the wrong reason.
    ASSERT_EQ(svc->_HandOver({e}), _SvcMain::_EHandOver::eStored);
    (void)velmor::_SvmProcFFErrors(ns["m"], velmor::_SvmParts(ns["m"]), nb::none(), false, true);
    ASSERT_NE(e->clone, nullptr);
    // The harvest owns the clone and releases it exactly once, reported or not. The original stays
    // with its producer, so its own counter must remain 0.
    EXPECT_EQ(e->clone->forced.load(), 1);
    EXPECT_EQ(e->forced.load(), 0);
    EXPECT_EQ(Failures(), c.reports);
    // The harvest empties the store even when nothing is reported, so an entry met while the
    // shutdown is idle is not kept for a later pass.
    EXPECT_TRUE(svc->_GetStoredFFEsList()->empty());
}
INSTANTIATE_TEST_SUITE_P(Table, SvcMainClones, testing::ValuesIn(kClonesCases),
                         [](const testing::TestParamInfo<ClonesCase>& p_) { return std::string(p_.param.name); });

// ---- Life-sign alarm.

struct AlarmCase {
    const char* name;
    int alarmPasses;
    std::size_t warnings;
};
// With an alarm after one quiet pass, every cycle but the first has a report.
constexpr AlarmCase kAlarmCases[] = {{"AlarmAfterOneQuietPass", 1, 3}, {"NoAlarm", 0, 0}};
// With a threshold of one quiet pass the four cycles give 0 + 1 + 1 + 1 = 3 warnings. Changing
// this number means changing the expected count in kAlarmCases as well.
constexpr int kAlarmCycles = 4;

// Warnings are printed only outside release mode.
class WarningsShown {
public:
    // The log configuration is changed for the lifetime of this object only; the destructor
    // restores the default, also when an ASSERT leaves the test early.
    WarningsShown() { (void)velmor::test::RunPython(kShowWarnings); }
    ~WarningsShown() { (void)velmor::test::RunPython(kDefaultLogConfig); }
    // A copy would restore the default configuration when it dies, while the first object still
    // counts on warnings being shown.
    WarningsShown(const WarningsShown&) = delete;
    WarningsShown& operator=(const WarningsShown&) = delete;

private:
    static constexpr const char* kShowWarnings = R"(
from velmorrte._zoln._rfw.fwssys.fwcore.logging.logconsts import _ELogLevel, _LogConfig
_LogConfig(bRelMode_=False, eLogLevel_=_ELogLevel.eTrace)
)";
    static constexpr const char* kDefaultLogConfig = R"(
from velmorrte._zoln._rfw.fwssys.fwcore.logging.logconsts import _LogConfig
_LogConfig()._RestoreDefault()
)";
};
class SvcMainAlarm : public SvcMainPy, public testing::WithParamInterface<AlarmCase> {};

// A running task that gives no life sign is watched over four run cycles, and the printed warnings
// naming it are counted. Every cycle must still return True: an alarm is a warning and doesn't end
// the service.
TEST_P(SvcMainAlarm, OneWarningPerCycleWithAReport) {
    const AlarmCase& c = GetParam();
    _LcTLB::_SetAliveAlarmPasses(c.alarmPasses);
    const WarningsShown shown;
    const auto task = std::make_shared<velmor::test::FakeLcTask>();
    const auto tlb = mon->_CreateTLB(task, velmor::test::Emblem(1002), velmor::test::ValidSheet(), false);
    ASSERT_NE(tlb, nullptr);
    // The task is put in the running state and nothing in the loop gives a life sign for it, so
    // each cycle counts as quiet.
    tlb->lcDynamicTLB()->_SetTaskState(velmor::_ELcTLBTaskState::eRunning);
    // Started after the set-up, so that only the text printed by the run cycles is searched.
    velmor::test::ReportCapture capture;
    for (int cycle = 0; cycle < kAlarmCycles; ++cycle)
        EXPECT_TRUE(nb::cast<bool>(ns["m"].attr("_RunExecutable")()));
    const std::string text = capture.Text();
    std::size_t warnings = 0;
    // Each search resumes one character after the last hit, so every occurrence is counted once
    // and the loop ends at npos.
    for (std::size_t at = text.find("Life-sign alarm: Task1002"); at != std::string::npos;
         at = text.find("Life-sign alarm: Task1002", at + 1))
        ++warnings;
    EXPECT_EQ(warnings, c.warnings) << text;
}
INSTANTIATE_TEST_SUITE_P(Table, SvcMainAlarm, testing::ValuesIn(kAlarmCases),
                         [](const testing::TestParamInfo<AlarmCase>& p_) { return std::string(p_.param.name); });

}  // namespace VELMOR_TEST_FILE
}  // namespace
