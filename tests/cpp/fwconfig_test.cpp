// The configuration as its C++ callers use it: the option table built once from the
// text database, the start options over a host list, the set-up failure seam, the
// header format defaults, and the single supervisor configuration under racing
// constructions. Each test runs in a process of its own, so the table starts unbuilt.
#include <nanobind/nanobind.h>

#include "embedded_python.hpp"
#include "report_capture.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwschoicesimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwssyssetup.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwstartupsetup.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/lcsetup_failure.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <bitset>
#include <string>
#include <vector>

namespace nb = nanobind;

namespace {
namespace VELMOR_TEST_FILE {

using namespace velmor;
using Reports = std::vector<std::string>;

// The text database loaded, so that its own first-use lines stay out of a capture.
struct TextsLoaded {
    TextsLoaded() {
        (void)nb::module_::import_("velmorrte._zoln._rfw.fwtdb.fwtdbcore");
        (void)_FwTDbCore::GetText(_EFwPhraseID::eFwSChoicesImpl_ParserProgName);
    }
};
// The order of the bases matters: TextsLoaded is constructed before the capturing base, so the
// database has been used once by the time capturing begins.
class ReportCapture : private TextsLoaded, public velmor::test::ReportCapture {};

constexpr long long kPass = 77;

// Record is installed by its address and has no state of its own, so the codes it receives go to
// this shared vector. RecorderScope empties it on entry, and the codes stay readable after the
// scope has ended.
std::vector<_EFwErrorCode> recorded;
void Record(_EFwErrorCode errCode_) { recorded.push_back(errCode_); }

// Installs the recorder for one test.
class RecorderScope {
public:
    RecorderScope() {
        recorded.clear();
        _SetLcSetupFailureRecorder(&Record);
    }
    // Taking the recorder out in the destructor also covers a failed ASSERT, which returns from
    // the test early.
    ~RecorderScope() { _SetLcSetupFailureRecorder(nullptr); }
};

nb::list Words(std::initializer_list<const char*> words_) {
    nb::list list;
    for (const char* word : words_)
        list.append(nb::str(word));
    return list;
}

// The refusals have to come before the successful build: the table is kept for the whole process,
// and once it exists a request no longer depends on the rules passed, so nothing would be refused
// or reported any more.
TEST(FwStartOptionTable, NeedsValidRulesForItsFirstBuild) {
    RecorderScope recorder;
    ReportCapture capture;
    _FwStartupRules released(kPass);
    released.CleanUpByOwnerRequest(kPass);
    EXPECT_EQ(_FwSChoicesImpl::_GetOptionsSpecTable(&released), nullptr);
    EXPECT_EQ(_FwSChoicesImpl::_GetOptionSpec(_EFwStartOptionID::eUserLogLevel), nullptr);  // asks without rules
    // One pair for the released rules and one for the look-up without rules: each refused request
    // is both reported and recorded.
    EXPECT_EQ(capture.Reports(), (Reports{"FTL -4009", "FTL -4009"}));
    EXPECT_EQ(recorded, (std::vector{_EFwErrorCode::FE_LCSF_009, _EFwErrorCode::FE_LCSF_009}));

    const _FwStartupRules rules(kPass);
    const _FwStartOptionTable* table = _FwSChoicesImpl::_GetOptionsSpecTable(&rules);
    ASSERT_NE(table, nullptr);
    // With the table in place, a request without rules and one with released rules both return the
    // same address instead of building again.
    EXPECT_EQ(_FwSChoicesImpl::_GetOptionsSpecTable(), table);
    EXPECT_EQ(_FwSChoicesImpl::_GetOptionsSpecTable(&released), table);
    EXPECT_EQ(capture.Reports().size(), 2u);  // nothing more once it exists
}

TEST(FwStartOptionTable, HoldsTheSixOptionsInIdOrder) {
    const _FwStartupRules rules(kPass);
    const _FwStartOptionTable* table = _FwSChoicesImpl::_GetOptionsSpecTable(&rules);
    ASSERT_NE(table, nullptr);
    struct Expected { const char* name; const char* level; };
    constexpr Expected kExpected[] = {{"--log-level", "info"},
                                      {"--fw-log-level", "error"},
                                      {"--disable-log-timestamp", nullptr},
                                      {"--disable-log-highlighting", nullptr},
                                      {"--disable-log-callstack", nullptr},
                                      {"--suppress-start-preamble", nullptr}};
    const std::vector<std::string> levels = {"fatal", "error", "warning", "kpi", "info", "debug", "trace"};
    ASSERT_EQ(table->specs.size(), std::size(kExpected));
    // The index serves as the option's id, so the rows of kExpected must follow the numeric order
    // of _EFwStartOptionID. Index 1, for example, has to be --fw-log-level with the default error.
    for (std::size_t i = 0; i < std::size(kExpected); ++i) {
        SCOPED_TRACE(kExpected[i].name);
        const _FwStartOptionSpec& spec = table->specs[i];
        // Comparing addresses shows that the look-up points into the table rather than at a copy.
        EXPECT_EQ(&spec, _FwSChoicesImpl::_GetOptionSpec(static_cast<_EFwStartOptionID>(i)));
        EXPECT_EQ(spec.optionName(), kExpected[i].name);
        EXPECT_EQ(table->names[i], kExpected[i].name);
        EXPECT_TRUE(spec.isSupported());
        EXPECT_FALSE(spec.optionHelp().empty());
        // A null level marks a plain switch: its default is held as a bool, not as a string, and
        // it has no list of choices. std::get throws if the default holds the other type, which
        // fails the test.
        if (kExpected[i].level != nullptr) {
            EXPECT_EQ(std::get<std::string>(spec.optionDefault()), kExpected[i].level);
            EXPECT_EQ(spec.optionChoices(), levels);
        } else {
            EXPECT_EQ(std::get<bool>(spec.optionDefault()), false);
            EXPECT_FALSE(spec.optionChoices());
        }
    }
    EXPECT_FALSE(table->unsupported);
    EXPECT_FALSE(_FwSChoicesImpl::_GetUnsupportedOptionsNameList());
}

TEST(FwStartOptionSpec, ThreeArgumentsMeanSupportedWithoutChoices) {
    _FwStartOptionSpec spec("--x", false, "help");
    EXPECT_TRUE(spec.isSupported());
    EXPECT_FALSE(spec.optionChoices());
    spec.SetOptionChoices({"a"});
    EXPECT_EQ(spec.optionChoices(), std::vector<std::string>{"a"});
}

TEST(FwSChoicesImpl, ProbeThenRealObjectFromCpp) {
    const _FwStartupRules rules(kPass);
    // Making the probe with valid rules builds the option table. That is why the second Create
    // below can pass null for the rules, and why the usage text is available after the probe
    // itself has been released.
    const auto probe = _FwSChoicesImpl::Create(kPass, &rules, nb::list());
    ASSERT_TRUE(probe->_isValid());
    probe->CleanUpByOwnerRequest(kPass);
    EXPECT_FALSE(probe->_isValid());
    ASSERT_TRUE(_FwSChoicesImpl::_GetUsage());

    // The stray spaces are deliberate: the words are trimmed before parsing, so " --fw-log-level"
    // and "kpi " are stored below as "--fw-log-level" and "kpi".
    const auto options = _FwSChoicesImpl::Create(kPass, nullptr, Words({" --fw-log-level", "kpi ", "--disable-log-callstack"}));
    ASSERT_TRUE(options->_isValid());
    EXPECT_EQ(options->_fwLogLevel(), "kpi");
    EXPECT_EQ(options->_userLogLevel(), "info");
    EXPECT_TRUE(options->_isLogCallstackDisabled());
    EXPECT_FALSE(options->_IsSilentFwLogLevel());
    // A level passes if it is at least as severe as the chosen one: with kpi chosen, KPI passes
    // while info, which comes after it in the list of levels, does not. No level at all counts as
    // not enabled.
    EXPECT_TRUE(options->_IsFwLogLevelEnabled(_ELogLevel::eKPI));
    EXPECT_FALSE(options->_IsFwLogLevelEnabled(_ELogLevel::eInfo));
    EXPECT_FALSE(options->_IsFwLogLevelEnabled(std::nullopt));
    EXPECT_EQ(options->_fwStartOptionsList(), (std::vector<std::string>{"--fw-log-level", "kpi", "--disable-log-callstack"}));
    // This reference keeps the Python list alive across the release. Its length of 0 afterwards
    // shows that the release empties the list itself instead of merely dropping it.
    const nb::object held = options->_fwStartOptionsListObject();
    options->CleanUpByOwnerRequest(kPass);
    EXPECT_EQ(nb::len(held), 0u);
    EXPECT_FALSE(options->_fwStartOptionsList());
}

// The value "loud" is not among the choices of --fw-log-level. Create still returns an object, but
// one that has released itself and holds no pass any more, so callers must ask _isValid rather
// than test for null.
TEST(FwSChoicesImpl, RefusedListIsReportedAndReleased) {
    const _FwStartupRules rules(kPass);
    ReportCapture capture;
    const auto options = _FwSChoicesImpl::Create(kPass, &rules, Words({"--fw-log-level", "loud"}));
    EXPECT_FALSE(options->_isValid());
    EXPECT_FALSE(options->_myPPass());
    EXPECT_EQ(capture.Reports(), Reports{"XERR -20191"});
}

// Both unparsable options and missing inputs give an object that is invalid, not a null pointer;
// its getters then return nothing.
TEST(FwStartupSetup, InvalidOptionsReleaseIt) {
    const auto rules = std::make_shared<_FwStartupRules>(kPass);
    ReportCapture capture;
    auto options = _FwSChoicesImpl::Create(kPass, rules.get(), Words({"--nope"}));
    const auto setup = _FwStartupSetup::Create(kPass, rules, options);
    EXPECT_FALSE(setup->_isValid());
    EXPECT_FALSE(setup->_fwLogLevel());
    EXPECT_FALSE(_FwStartupSetup::Create(kPass, nullptr, nullptr)->_isValid());
}

// The first code is raised outside the recorder's scope and so is missing from the recorded ones,
// yet both codes appear among the reports, in the order raised.
TEST(LcSetupFailure, RecordsThroughTheRecorderThenReports) {
    ReportCapture capture;
    _ReportLcSetupFailure(_EFwErrorCode::FE_LCSF_006);  // no recorder: reported only
    {
        RecorderScope recorder;
        _ReportLcSetupFailure(_EFwErrorCode::FE_LCSF_008);
        EXPECT_EQ(recorded, std::vector{_EFwErrorCode::FE_LCSF_008});
    }
    EXPECT_EQ(capture.Reports(), (Reports{"FTL -4006", "FTL -4008"}));
}

// ---- Header format defaults: the parts shown, as bits in the order of _ELogHeaderPart.

struct FormatCase {
    const char* name;
    bool bFW;
    bool bRelMode;
    const char* shown;  // bit i (from the right) is part i
};

// Read from the right, 000110000110 shows parts 1, 2, 7 and 8. Release mode gives the same set for
// framework and user; in debug mode the user header adds part 0, while the framework header shows
// everything but part 3.
constexpr FormatCase kFormatCases[] = {
    {"FwRelease", true, true, "000110000110"},
    {"FwDebug", true, false, "111111110111"},
    {"UserRelease", false, true, "000110000110"},
    {"UserDebug", false, false, "000110000111"},
};

class LogHeaderFormatDefaults : public testing::TestWithParam<FormatCase> {};

TEST_P(LogHeaderFormatDefaults, ShowTheirParts) {
    const FormatCase& c = GetParam();
    const auto format = _LogHeaderFormat::CreateLogHeaderFormat(kPass, c.bFW, c.bRelMode);
    std::bitset<kLogHeaderPartCount> shown;
    // The call to value() throws when a flag is absent, so a format that came out invalid fails
    // here instead of counting as hidden parts.
    for (std::size_t i = 0; i < kLogHeaderPartCount; ++i)
        shown[i] = format->flag(static_cast<_ELogHeaderPart>(i)).value();
    EXPECT_EQ(shown, std::bitset<kLogHeaderPartCount>(c.shown));
    format->CleanUpByOwnerRequest(kPass);
    EXPECT_FALSE(format->_isValid());
    // This asks whether a flag is there at all, not whether it is false: after the release there
    // is none to read.
    EXPECT_FALSE(format->flag(_ELogHeaderPart::eTimestamp));
}

INSTANTIATE_TEST_SUITE_P(Table, LogHeaderFormatDefaults, testing::ValuesIn(kFormatCases),
                         [](const testing::TestParamInfo<FormatCase>& p) { return std::string(p.param.name); });

// ---- Supervisor configuration

struct Inputs {
    std::shared_ptr<_FwStartupRules> rules;
    std::shared_ptr<_FwStartupSetup> setup;
};

Inputs ValidInputs() {
    auto rules = std::make_shared<_FwStartupRules>(kPass);
    auto options = _FwSChoicesImpl::Create(kPass, rules.get(), nb::list());
    return {rules, _FwStartupSetup::Create(kPass, rules, options)};
}

// Create returns an object to every thread, and the losers' objects are invalid. With 8 threads
// that makes one valid configuration and 7 reports of -6570.
TEST(SSConfigSupervisor, OneOfRacingConstructionsWins) {
    constexpr int kThreads = 8;
    const Inputs inputs = ValidInputs();
    ReportCapture capture;
    std::vector<std::shared_ptr<_SSConfigSupervisor>> made(kThreads);
    // Each thread writes to its own element of a vector sized beforehand, so the writes need no
    // lock.
    test::RunOnAttachedThreads(kThreads, [&](int i) { made[i] = _SSConfigSupervisor::Create(kPass, inputs.rules, inputs.setup); });
    std::shared_ptr<_SSConfigSupervisor> winner;
    int valid = 0;
    for (const auto& config : made) {
        if (!config->isValid())
            continue;
        ++valid;
        winner = config;
    }
    ASSERT_EQ(valid, 1);
    EXPECT_EQ(_SSConfigSupervisor::_Singleton(), winner.get());
    EXPECT_EQ(capture.Reports(), Reports(kThreads - 1, "FTL -6570"));
    EXPECT_EQ(winner->numSubsystems(), 2);
    // Releasing the winner frees the place, so a later construction succeeds. Without this release
    // the last Create would lose like the seven before it.
    winner->CleanUpByOwnerRequest(kPass);
    EXPECT_EQ(_SSConfigSupervisor::_Singleton(), nullptr);
    EXPECT_TRUE(_SSConfigSupervisor::Create(kPass, inputs.rules, inputs.setup)->isValid());
}

TEST(SSConfigSupervisor, ReleaseReleasesItsConfigurations) {
    const Inputs inputs = ValidInputs();
    const auto supervisor = _SSConfigSupervisor::Create(kPass, inputs.rules, inputs.setup);
    const auto logging = supervisor->subsystemConfigLogging();
    const auto ipc = supervisor->subsystemConfigIPC();
    ASSERT_TRUE(logging && ipc);
    // The supervisor answers for its own id with itself, but does not count itself: the 2 in the
    // text below stands for logging and IPC.
    EXPECT_EQ(supervisor->GetSubSystemConfig(_ESubSysID::eSupervisor).get(), supervisor.get());
    EXPECT_EQ(ipc->lcWardenRunCycleLoopTimespanMS(), 20);
    EXPECT_EQ(supervisor->ToString(), "_SSConfigSupervisor:  #SSConfig=2");
    // Fetched before the release so that the header format can be examined afterwards: the release
    // passes from the supervisor through the logging configuration down to it.
    const auto format = logging->fwLogHeaderFormat();
    supervisor->CleanUpByOwnerRequest(kPass);
    EXPECT_FALSE(logging->isValid());
    EXPECT_FALSE(ipc->isValid());
    EXPECT_FALSE(format->_isValid());
    EXPECT_EQ(supervisor->numSubsystems(), 0);
    EXPECT_EQ(supervisor->GetSubSystemConfig(_ESubSysID::eLogging), nullptr);
    // The set-up was handed in from outside and is not released along with the supervisor.
    EXPECT_TRUE(inputs.setup->_isValid());
}

// Here the object goes away without an owner request. The destructor has to clear the record as
// well, since _Singleton gives a plain pointer that would otherwise point at a destroyed object.
TEST(SSConfigSupervisor, DestroyedUnreleasedLeavesNoRecord) {
    const Inputs inputs = ValidInputs();
    {
        const auto supervisor = _SSConfigSupervisor::Create(kPass, inputs.rules, inputs.setup);
        EXPECT_EQ(_SSConfigSupervisor::_Singleton(), supervisor.get());
    }
    EXPECT_EQ(_SSConfigSupervisor::_Singleton(), nullptr);
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
