// The task profile as C++ callers drive it: the flag mask after each run of settings,
// with the reports each makes, copies and assignment from ours, and the interface's
// C++ bridges of the configuration.
#include <nanobind/nanobind.h>

#include "embedded_python.hpp"
#include "report_capture.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/xtaskcfgbase.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/xtasksetupext.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nb = nanobind;

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_XTaskCfgBase;
using velmor::test::ReportCapture;
using Reports = std::vector<std::string>;
using Step = std::function<void(_XTaskCfgBase&)>;

void LoadLogging() {
    // Reports print through texts of the database; its module sets the database up.
    static const bool loaded = (nb::module_::import_("velmorrte._zoln._rfw.fwssys.fwcore.logging.logapi"), true);
    (void)loaded;
}

Step Sync(bool vv_) { return [vv_](_XTaskCfgBase& p) { p._SetSyncTask(vv_); }; }
Step Run(bool vv_) { return [vv_](_XTaskCfgBase& p) { p._SetRunPhaseEnabled(vv_); }; }
Step Queue(bool vv_) { return [vv_](_XTaskCfgBase& p) { p._SetExternalQueueEnabled(vv_); }; }
Step Blocking(bool vv_) { return [vv_](_XTaskCfgBase& p) { p._SetExternalQueueBlocking(vv_); }; }
Step Freq(long long ms_) { return [ms_](_XTaskCfgBase& p) { p._SetRunPhaseFrequencyMS(nb::int_(ms_)); }; }
Step Main(bool vv_) { return [vv_](_XTaskCfgBase& p) { p._SetMainXTask(vv_); }; }
Step Freeze(bool bCheck_) { return [bCheck_](_XTaskCfgBase& p) { p._Freeze(bCheck_); }; }
Step Privileged() { return [](_XTaskCfgBase& p) { p._SetPrivilegedTask(true); }; }
Step Setup() { return [](_XTaskCfgBase& p) { p._SetSetupPhaseEnabled(true); }; }
Step Teardown() { return [](_XTaskCfgBase& p) { p._SetTeardownPhaseEnabled(true); }; }
Step Alias(const char* alias_) { return [alias_](_XTaskCfgBase& p) { p._SetAliasName(nb::str(alias_)); }; }
Step MaxProcTime(long long ms_) { return [ms_](_XTaskCfgBase& p) { p._SetRunPhaseMaxProcessingTimeMS(nb::int_(ms_)); }; }

struct MaskCase {
    const char* name;
    std::vector<Step> steps;
    std::optional<unsigned> mask;
    Reports reports;
};

const std::vector<MaskCase>& MaskCases() {
    static const std::vector<MaskCase> cases = {
        {"New", {}, 18, {}},
        {"SyncClearsDefaultFrequency", {Sync(true)}, 24, {}},
        {"SyncOffKeepsSingleCycle", {Sync(true), Sync(false)}, 16, {}},
        {"RunPhaseOff", {Run(false)}, 2, {}},
        {"Privileged", {Privileged()}, 274, {}},
        {"SetupAndTeardown", {Setup(), Teardown()}, 658, {}},
        {"ExternalQueue", {Queue(true)}, 82, {}},
        {"AliasLeavesTheMask", {Alias("w")}, 18, {}},
        {"MaxProcTimeLeavesTheMask", {MaxProcTime(5)}, 18, {}},
        {"RefusedAlias", {Alias("a b")}, std::nullopt, {"XERR -20267"}},
        {"RefusedMaxProcTime", {MaxProcTime(0)}, std::nullopt, {"XERR -20184"}},
        {"BlockingOffOnNewProfile", {Blocking(false)}, 18, {}},
        {"BlockingQueue", {Blocking(true)}, 1090, {}},
        {"QueueOffEndsBlocking", {Blocking(true), Queue(false)}, 18, {}},
        {"ChosenFrequencyClearsDefault", {Freq(100)}, 16, {}},
        {"ZeroThenBlocking", {Freq(0), Blocking(true)}, 1088, {}},
        {"MainMark", {Main(true), Main(true)}, 22, {}},
        {"MainMarkCleared", {Main(true), Main(false)}, 18, {}},
        {"Frozen", {Freeze(true)}, 19, {}},
        {"FrozenRefusesMain", {Freeze(true), Main(true)}, 19, {"XERR -20185"}},
        {"FrozenRefusesPrivilege", {Freeze(false), Privileged()}, 19, {"XERR -20185"}},
        {"SyncThenBlocking", {Sync(true), Blocking(true)}, std::nullopt, {"XERR -20179"}},
        {"NegativeFrequency", {Freq(-1)}, std::nullopt, {"XERR -20182"}},
        {"MismatchWarnsAndFreezes", {Run(false), Freeze(true)}, 3, {"XWNG"}},
    };
    return cases;
}

class XTaskCfgBaseMask : public testing::TestWithParam<MaskCase> {};

TEST_P(XTaskCfgBaseMask, MaskAndReports) {
    LoadLogging();
    const MaskCase& c = GetParam();
    _XTaskCfgBase p;
    ReportCapture capture;
    for (const Step& step : c.steps)
        step(p);
    EXPECT_EQ(p._mask(), c.mask);
    const Reports reports = capture.Reports();
    // A warning's line carries no code: only its kind is compared.
    Reports kinds;
    for (const std::string& r : reports)
        kinds.push_back(r.find("] XWNG: ") != std::string::npos ? "XWNG" : r);
    EXPECT_EQ(kinds, c.reports);
}

INSTANTIATE_TEST_SUITE_P(Table, XTaskCfgBaseMask, testing::ValuesIn(MaskCases()),
                         [](const testing::TestParamInfo<MaskCase>& p) { return std::string(p.param.name); });

TEST(XTaskCfgBase, CloneCarriesTheDefaultFrequencyMarkAndFreezes) {
    _XTaskCfgBase chosen;
    chosen._SetRunPhaseFrequencyMS(nb::int_(100));
    chosen._SetMainXTask(true);
    chosen._Freeze(false);
    const auto copy = chosen._Clone();
    // Frozen, no main-task mark, no default-frequency mark.
    EXPECT_EQ(copy->_mask(), 17u);
    EXPECT_EQ(_XTaskCfgBase()._Clone()->_mask(), 18u);
}

TEST(XTaskCfgBase, AssignmentFromAProfileSource) {
    _XTaskCfgBase src;
    src._SetSyncTask(true);
    src._SetAliasName(nb::str("srcAlias"));
    _XTaskCfgBase target;
    const velmor::_ProfileCfgSource source(src);
    ASSERT_TRUE(target._AssignProfile(&source));
    EXPECT_EQ(target._mask(), 24u);
    EXPECT_EQ(target._aliasName(), std::optional<std::string>("srcAlias"));
    EXPECT_FALSE(target._AssignProfile(nullptr));
}

TEST(XTaskSetupImpl, InterfaceBridges) {
    LoadLogging();
    velmor::_XTaskSetupImpl cfg;
    velmor::_ITaskConfig& itf = cfg;
    itf.SetRunPhaseFrequencyMS(250);
    itf.SetAliasName(std::string("bridge"));
    itf.SetExternalQueueBlocking(true);
    EXPECT_EQ(itf.runPhaseFrequencyMS(), 250);
    EXPECT_EQ(itf.aliasName(), std::optional<std::string>("bridge"));
    EXPECT_TRUE(itf.isExternalQueueBlocking());
    EXPECT_FALSE(itf.isRunPhaseEnabled());
    EXPECT_TRUE(itf.isCyclicRunPhase());

    velmor::_XTaskSetupImpl other;
    other._AssignProfile(itf);
    EXPECT_EQ(other.aliasName(), std::optional<std::string>("bridge"));
    EXPECT_EQ(other.runPhaseFrequencyMS(), 250);

    cfg._profile()->_SetRunPhaseFrequencyMS(nb::module_::import_("builtins").attr("pow")(10, 30));
    EXPECT_EQ(itf.runPhaseFrequencyMS(), LLONG_MAX);
    itf.SetAliasName(std::nullopt);
    EXPECT_FALSE(itf.isValid());
    EXPECT_EQ(itf.runPhaseFrequencyMS(), -1);
}

TEST(XTaskSetupExt, CloneThroughTheInterface) {
    LoadLogging();
    velmor::_XTaskSetupExt ext;
    ext._BookTaskID();
    ext._SetMainXTask(true);
    ext._Freeze();
    const auto copy = std::dynamic_pointer_cast<velmor::_XTaskSetupExt>(static_cast<velmor::_ITaskConfig&>(ext).CloneProfile());
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->isFrozen());
    EXPECT_TRUE(copy->isMainTask());
    EXPECT_EQ(copy->_bookedTaskID(), ext._bookedTaskID());
    ext._CleanUp();
    EXPECT_EQ(static_cast<velmor::_ITaskConfig&>(ext).CloneProfile(), nullptr);
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
