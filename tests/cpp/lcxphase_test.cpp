// The phase history as C++ callers drive it: the driver rule and the passed-phase test,
// each a table, and the phase queries of masks; the IPC deputy's silent-mode injection.
#include <nanobind/nanobind.h>

#include "embedded_python.hpp"
#include "report_capture.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcxphase.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcxphase_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_ELcXPhase;
using velmor::_LcXPhaseDriver;
using velmor::_LcXPhaseHistory;
using Reports = std::vector<std::string>;
using enum _ELcXPhase;

// The history, its driver and the owner's release request all take this one number in these tests.
constexpr long long kPass = 3;

TEST(ELcXPhase, QueriesOfMasks) {
    // Two bits are set on purpose. The plain query accepts eRuntimePhase among other bits, while
    // the same query with a third argument of true rejects it because eSetupPassed is set too. As
    // these are static_asserts, a broken query stops the build instead of failing at run time.
    constexpr std::uint32_t mask = velmor::_PhaseBits(eRuntimePhase | eSetupPassed);
    static_assert(velmor::_IsLcXPhase(mask, eRuntimePhase) && !velmor::_IsLcXPhase(mask, eRuntimePhase, true));
    static_assert(!velmor::_IsLcXPhase(mask, eIdle) && velmor::_IsLcFailureFree(mask));
    static_assert(velmor::_IsLcFailureState(velmor::_PhaseBits(eLcSetupFailure)));
    // Each marker is a failure state alone, but the pair is not, so this predicate is no test for
    // any failure bit.
    static_assert(!velmor::_IsLcFailureState(velmor::_PhaseBits(eLcSetupFailure | eLcRuntimeFailure)));
    static_assert(velmor::_IsTransitionalMxtStartPhase(velmor::_PhaseBits(eMxtPostStartPhase)));
    static_assert(!velmor::_IsTransitionalMxtStartPhase(velmor::_PhaseBits(eMxtPostStartPhase | eMxtAutoStartPhase)));
}

struct ChangeCase {
    const char* name;
    _ELcXPhase phase;
    bool byDriver;
    bool add;
    // What IsLcExecutionStateSet answers for the phase afterwards, not whether the change was
    // accepted: RemoveWithoutDriver expects true because a new history already holds
    // ePreConfigPhase and the refused removal leaves it there.
    bool setAfter;
    const char* report;  // null: none
};
// Adding or removing a phase takes the driver. The exception is adding a single failure marker,
// which works without one; both markers combined in one call are refused like an ordinary phase.
// With the driver, removing a phase that was never recorded passes without a report.
constexpr ChangeCase kChangeCases[] = {
    {"AddWithoutDriver", eConfigPhase, false, true, false, "FTL -6325"},
    {"AddByDriver", eConfigPhase, true, true, true, nullptr},
    {"AddSetupFailureMarker", eLcSetupFailure, false, true, true, nullptr},
    {"AddRuntimeFailureMarker", eLcRuntimeFailure, false, true, true, nullptr},
    {"AddBothMarkersAtOnce", eLcSetupFailure | eLcRuntimeFailure, false, true, false, "FTL -6325"},
    {"RemoveWithoutDriver", ePreConfigPhase, false, false, true, "FTL -6326"},
    {"RemoveByDriver", ePreConfigPhase, true, false, false, nullptr},
    {"RemoveUnrecorded", eStopPhase, true, false, false, nullptr},
};
class LcXPhaseHistoryChange : public testing::TestWithParam<ChangeCase> {};
TEST_P(LcXPhaseHistoryChange, FollowsTheDriverRule) {
    const ChangeCase& c = GetParam();
    _LcXPhaseHistory hist(kPass);
    const _LcXPhaseDriver driver(kPass);
    velmor::test::ReportCapture capture;
    if (c.add)
        hist._AddExecutionState(c.phase, c.byDriver ? &driver : nullptr);
    else
        hist._RemoveExecutionState(c.phase, c.byDriver ? &driver : nullptr);
    EXPECT_EQ(hist.IsLcExecutionStateSet(c.phase), c.setAfter);
    // The whole list is compared, so a second report fails a row as surely as a missing one, and a
    // null entry demands silence.
    EXPECT_EQ(capture.Reports(), c.report ? Reports{c.report} : Reports{});
    hist.CleanUpByOwnerRequest(kPass);
}
INSTANTIATE_TEST_SUITE_P(Table, LcXPhaseHistoryChange, testing::ValuesIn(kChangeCases),
                         [](const testing::TestParamInfo<ChangeCase>& p) { return std::string(p.param.name); });

struct PassedCase {
    const char* name;
    std::vector<_ELcXPhase> recorded;
    _ELcXPhase asked;
    bool expected;
    bool reported;
};
// The asked phase need not have been recorded: eSemiBoostPhase followed by eCustomSetupPhase means
// eFullBoostPhase has passed, while eConfigPhase followed by eSemiBoostPhase does not. The latest
// phase itself counts as passed, as RuntimeReached shows. Phases outside the supported range
// answer false and also report.
const PassedCase kPassedCases[] = {
    {"PreConfigOutOfRange", {}, ePreConfigPhase, false, true},
    {"JoinOutOfRange", {}, eJoinPhase, false, true},
    {"IdleOutOfRange", {}, eIdle, false, true},
    {"ConfigBySemiBoost", {eConfigPhase, eSemiBoostPhase}, eConfigPhase, true, false},
    {"BoostNotYet", {eConfigPhase, eSemiBoostPhase}, eFullBoostPhase, false, false},
    {"BoostByCustomSetup", {eSemiBoostPhase, eCustomSetupPhase}, eFullBoostPhase, true, false},
    {"CustomSetupByRuntime", {eRuntimePhase}, eCustomSetupPhase, true, false},
    {"RuntimeReached", {eRuntimePhase}, eRuntimePhase, true, false},
    {"RuntimeNotReached", {eSetupPassed}, eRuntimePhase, false, false},
    {"MxtByStartPassed", {eMxtStartPassed}, eMxtAutoStartPhase, true, false},
    {"EverythingOnceSetupPassed", {eSetupPassed}, eCustomSetupPhase, true, false},
};
class LcXPhaseHistoryPassed : public testing::TestWithParam<PassedCase> {};
TEST_P(LcXPhaseHistoryPassed, AnswersByTheLatestTransitionalPhase) {
    const PassedCase& c = GetParam();
    _LcXPhaseHistory hist(kPass);
    const _LcXPhaseDriver driver(kPass);
    // The driver is needed here, since without it ordinary phases would be refused and the row
    // would query an emptier history.
    for (const _ELcXPhase phase : c.recorded)
        hist._AddExecutionState(phase, &driver);
    // Set up after the recording so that the expected report belongs to the query alone.
    velmor::test::ReportCapture capture;
    EXPECT_EQ(hist._HasPassedTransitionalExecutionState(c.asked), c.expected);
    EXPECT_EQ(capture.Reports(), c.reported ? Reports{"FTL -6327"} : Reports{});
    hist.CleanUpByOwnerRequest(kPass);
}
INSTANTIATE_TEST_SUITE_P(Table, LcXPhaseHistoryPassed, testing::ValuesIn(kPassedCases),
                         [](const testing::TestParamInfo<PassedCase>& p) { return std::string(p.param.name); });

TEST(LcXPhaseHistory, ReleasedByItsOwnerAnswersNeutrally) {
    _LcXPhaseHistory hist(kPass);
    // A failure marker needs no driver. It also gives the later checks their meaning:
    // isFailureFree can be true at the end only because the history was released, not because
    // nothing had failed.
    hist._AddExecutionState(eLcRuntimeFailure);
    // The plain call leaves the history valid; only the request carrying the owner's number
    // releases it.
    hist.CleanUp();  // banned
    EXPECT_TRUE(hist.isValid());
    hist.CleanUpByOwnerRequest(kPass);
    EXPECT_FALSE(hist.isValid());
    EXPECT_TRUE(hist.isFailureFree());
    EXPECT_FALSE(hist.hasLcRuntimeFailure());
    EXPECT_FALSE(hist._mask().has_value());
}

// nb::cast can turn the enum into a Python object only once its binding is registered, so the
// import stands ahead of the injections. The checks rely on silent mode being off on entry.
TEST(LcFailure, SilentModeFollowsTheIpcConfigurationOnInjectOnly) {
    namespace nb = nanobind;
    (void)nb::module_::import_("velmorrte._zoln._rfw.fwssys.fwcore.lc.lcxphase");
    const nb::dict ns = velmor::test::RunPython(R"(
class Cfg:
    def __init__(self, silent):
        self.isSilentFwLogLevel = silent
silent, loud = Cfg(True), Cfg(False)
)");
    using velmor::_EDepInjCmd;
    using velmor::_LcFailure;
    // A silent configuration is passed, yet the mode stays off, because eReInject is not acted on.
    velmor::_LcFailureInjectSilentMode(nb::cast(_EDepInjCmd::eReInject), ns["silent"]);
    EXPECT_FALSE(_LcFailure::_isSilentMode());
    velmor::_LcFailureInjectSilentMode(nb::cast(_EDepInjCmd::eInject), nb::none());
    EXPECT_FALSE(_LcFailure::_isSilentMode());
    velmor::_LcFailureInjectSilentMode(nb::cast(_EDepInjCmd::eInject), ns["silent"]);
    EXPECT_TRUE(_LcFailure::_isSilentMode());
    // A later eInject overwrites the earlier one, which also leaves the class-wide mode off for
    // tests that run afterwards.
    velmor::_LcFailureInjectSilentMode(nb::cast(_EDepInjCmd::eInject), ns["loud"]);
    EXPECT_FALSE(_LcFailure::_isSilentMode());
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
