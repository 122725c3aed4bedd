// The framework configuration over a temporary package root: which directories it
// needs, what it reports when one is missing, and what it owns and releases.
#include <nanobind/nanobind.h>

#include "embedded_python.hpp"
#include "report_capture.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwschoicesimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwstartuprules.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwstartupsetup.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/fwconfig.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace nb = nanobind;

namespace {
namespace VELMOR_TEST_FILE {

using namespace velmor;
using Reports = std::vector<std::string>;
namespace fs = std::filesystem;

constexpr long long kPass = 57;

struct TextsLoaded {
    TextsLoaded() {
        (void)nb::module_::import_("velmorrte._zoln._rfw.fwtdb.fwtdbcore");
        (void)_FwTDbCore::GetText(_EFwPhraseID::eFwSChoicesImpl_ParserProgName);
    }
};
// TextsLoaded stands first because bases are built in the order listed: the text database is
// imported and asked once before the capturing base starts, so what its first use emits does not
// land among the reports under test.
class ReportCapture : private TextsLoaded, public velmor::test::ReportCapture {};

// A package root below the test's temporary directory with the directories asked for.
struct TempRoot {
    // The process id in the name keeps test processes running side by side apart, and remove_all
    // clears what an earlier run with the same id left behind. Two roots in one process would
    // share the path, so one must be gone before the next is made.
    explicit TempRoot(int depth_) : root(fs::temp_directory_path() / ("fwconfig_" + std::to_string(::getpid()))) {
        fs::remove_all(root);
        fs::create_directories(root);
        const std::string core = _FwTDbCore::GetText(_EFwPhraseID::eFwConfig_TID_001);
        // The steps add up: depth 0 leaves the bare root, 1 adds the core directory, and 2 also
        // the directory inside it.
        if (depth_ >= 1)
            fs::create_directories(root / core);
        if (depth_ >= 2)
            fs::create_directories(root / core / _FwTDbCore::GetText(_EFwPhraseID::eFwConfig_TID_002));
    }
    ~TempRoot() { fs::remove_all(root); }
    fs::path root;
};

struct DirCase {
    const char* name;
    int depth;
    Reports reports;
};

// The core directory is looked for first: depth 0 stops at -10903 although the inner directory is
// missing too, while depth 1 gets past that and stops at -10904. Both end with -10902.
const DirCase kDirCases[] = {
    {"BothDirectories", 2, {}},
    {"NoCoreDirectory", 0, {"XFTL -10903", "XFTL -10902"}},
    {"NoConfigurationDirectory", 1, {"XFTL -10904", "XFTL -10902"}},
};

class FwConfigDirs : public testing::TestWithParam<DirCase> {};

TEST_P(FwConfigDirs, NeedsBothDirectories) {
    const DirCase& c = GetParam();
    const TempRoot tmp(c.depth);
    auto rules = std::make_shared<_FwStartupRules>(kPass, true, tmp.root.string());
    auto options = _FwSChoicesImpl::Create(kPass, rules.get(), nb::list());
    // Started after the rules and options are made, so what it holds comes from the
    // configuration's own construction.
    ReportCapture capture;
    const auto cfg = _FwConfig::Create(kPass, rules, options);
    EXPECT_EQ(capture.Reports(), c.reports);
    const bool valid = c.reports.empty();
    EXPECT_EQ(cfg->isValid(), valid);
    EXPECT_EQ(cfg->fwStartOptions(), valid ? options : nullptr);
    EXPECT_EQ(cfg->_ToStringOpt(), valid ? std::optional<std::string>("") : std::nullopt);
    EXPECT_TRUE(options->_isValid());  // stays with the caller until stored
    if (!valid)
        return;
    EXPECT_EQ(*cfg->fwCoreDirPath(), (tmp.root / _FwTDbCore::GetText(_EFwPhraseID::eFwConfig_TID_001)).string());
    const auto setup = cfg->fwStartupSetup();
    ASSERT_TRUE(setup && setup->_isValid());
    // A request with another pass, 58 against 57, changes nothing. The matching one releases the
    // configuration together with its options and set-up; the shared pointers held here keep those
    // objects alive, but no longer valid.
    cfg->CleanUpByOwnerRequest(kPass + 1);
    EXPECT_TRUE(cfg->isValid());
    cfg->CleanUpByOwnerRequest(kPass);
    EXPECT_FALSE(cfg->isValid());
    EXPECT_FALSE(options->_isValid());
    EXPECT_FALSE(setup->_isValid());
    EXPECT_EQ(cfg->fwStartupSetup(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, FwConfigDirs, testing::ValuesIn(kDirCases),
                         [](const testing::TestParamInfo<DirCase>& p) { return std::string(p.param.name); });

// Both directories exist here, so the options that failed to parse are the one ground left for an
// invalid configuration, which then hands out neither set-up nor options.
TEST(FwConfig, StartOptionsThatFailedToParseLeaveItInvalidWithoutAReport) {
    const TempRoot tmp(2);
    auto rules = std::make_shared<_FwStartupRules>(kPass, true, tmp.root.string());
    nb::list args;
    args.append("--no-such-option");
    auto options = _FwSChoicesImpl::Create(kPass, rules.get(), args);
    const auto cfg = _FwConfig::Create(kPass, rules, options);
    EXPECT_FALSE(cfg->isValid());
    EXPECT_EQ(cfg->fwStartupSetup(), nullptr);
    EXPECT_EQ(cfg->fwStartOptions(), nullptr);
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
