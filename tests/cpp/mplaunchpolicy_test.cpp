// The start-method policy's record over a host double: the platform default, the
// mapping of names, and the fixed method with the change latch as the host's answers
// change from read to read, with the warnings each step gives.
#include <nanobind/nanobind.h>

#include "embedded_python.hpp"
#include "report_capture.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/api/mplaunchpolicy.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/text_format.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_EFwPhraseID;
using velmor::_EProcessStartMethodID;
using velmor::_FwTDbCore;
using velmor::_MPLaunchRecord;
using E = _EProcessStartMethodID;
using Name = std::optional<std::string>;

// The host: answers what the test sets, in the host's order for the offered names.
class HostDouble final : public velmor::_MPHostFacility {
public:
    Name method;  // nothing: no method fixed
    std::vector<std::string> offered{"forkserver", "spawn", "fork"};
    bool bLinux = true;
    bool bFTPython = true;
    // Counts the calls of GetStartMethod alone, which lets a test prove that an answer was found
    // without asking for the host's method.
    int reads = 0;

    Name GetStartMethod(bool bAllowNone_) override {
        // An EXPECT is used because a fatal ASSERT cannot stand in a function that returns a
        // value; the read goes on and still counts.
        EXPECT_TRUE(bAllowNone_) << "a read must not fix the host's method";
        ++reads;
        return method;
    }
    std::vector<std::string> GetAllStartMethods() override { return offered; }
    bool IsPlatformLinux() override { return bLinux; }
    bool IsPyVersionSupportedFTPython() override { return bFTPython; }
    std::string GetPlatform() override { return bLinux ? "Linux" : "Windows"; }
};

// Warnings are printed only outside release mode, at a level that lets them through.
class MPLaunchRecordTest : public testing::Test {
protected:
    // The object itself ends with this function, so the tests rely on its setting outliving it.
    // TearDown puts the default back for the tests that follow.
    void SetUp() override { const velmor::_LogConfig shown(false, velmor::_ELogLevel::eTrace); }
    void TearDown() override { velmor::_LogConfig()._RestoreDefault(); }

    // How many lines printed so far carry the text of id_ filled with values_.
    template <class... Values>
    int Printed(_EFwPhraseID id_, const Values&... values_) {
        // The expected line is built from the same phrase table and formatter as the product's
        // texts, so rewording a phrase does not break the tests.
        const std::string line = velmor::_FormatText(_FwTDbCore::GetText(id_), values_...);
        const std::string text = capture_.Text();
        int count = 0;
        // Matches are counted as substrings, and the search resumes one character after the last
        // hit, so overlapping matches count too.
        for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++count;
        return count;
    }

    // The record's text form with the names given ("None": unset).
    std::string RecordText(const char* init_, const char* prv_, const char* cur_, const char* fixed_) {
        // The platform name is taken from the double at the time of the call, so a test has to set
        // bLinux before it builds the expected text.
        return velmor::_FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_MPLaunchPolicy_TID_007), host_.GetPlatform(),
                                   init_, prv_, cur_, fixed_);
    }

    // The order of these members matters: the record is built over the host double, which must
    // therefore exist first and be destroyed after it. The capture is in place before SetUp runs.
    HostDouble host_;
    _MPLaunchRecord record_{host_};
    velmor::test::ReportCapture capture_;
};

// ---- The platform's default method.

struct DefaultCase { const char* name; bool bLinux; bool bFTPython; E expected; };
// Off Linux the version flag makes no difference, hence two rows with the same result. On Linux it
// decides between eForkServer and eFork.
constexpr DefaultCase kDefaultCases[] = {{"NotLinux", false, true, E::eSpawn},
                                         {"NotLinuxOlderHost", false, false, E::eSpawn},
                                         {"LinuxFrom314", true, true, E::eForkServer},
                                         {"LinuxBefore314", true, false, E::eFork}};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base beside the one from the fixture.
class MPSystemDefault : public MPLaunchRecordTest, public testing::WithParamInterface<DefaultCase> {};

TEST_P(MPSystemDefault, ResolvesToTheConcreteMethod) {
    const DefaultCase& c = GetParam();
    // The record already exists when these flags change, so it has to ask the host at each query
    // and not keep answers from its construction.
    host_.bLinux = c.bLinux;
    host_.bFTPython = c.bFTPython;
    EXPECT_EQ(record_.GetSystemDefaultStartMethodID(), c.expected);
    // This has to stand before the next query, which does read the host's method.
    EXPECT_EQ(host_.reads, 0);
    EXPECT_EQ(record_.GetCurrentStartMethodID(), c.expected) << "an unfixed host reads as the default";
    EXPECT_TRUE(record_.IsCurrentStartMethod(c.expected));
    // An unfixed host is reported as the concrete method, so asking for the placeholder gives
    // false even though nothing is fixed.
    EXPECT_FALSE(record_.IsCurrentStartMethod(E::eSystemDefault));
    EXPECT_FALSE(record_.IsStartMethodChanged());
}

INSTANTIATE_TEST_SUITE_P(Table, MPSystemDefault, testing::ValuesIn(kDefaultCases),
                         [](const testing::TestParamInfo<DefaultCase>& p) { return std::string(p.param.name); });

// ---- Names.

struct MapCase { const char* name; const char* given; std::optional<E> expected; bool bWarned; };
// Blanks around a name are dropped, but blanks inside it and a different case are not forgiven. A
// text with nothing left after stripping gives no member and no warning; any other unmatched name
// gives one.
const MapCase kMapCases[] = {{"Plain", "spawn", E::eSpawn, false},
                             {"Blanks", " \tspawn\n ", E::eSpawn, false},
                             {"SystemDefault", "systemdefault", E::eSystemDefault, false},
                             {"ForkServer", "forkserver", E::eForkServer, false},
                             {"Empty", "", std::nullopt, false},
                             {"OnlyBlanks", " \t\r\n", std::nullopt, false},
                             {"OtherCase", "Spawn", std::nullopt, true},
                             {"Unknown", "thread", std::nullopt, true},
                             {"InnerBlank", "fork server", std::nullopt, true}};

class MPMapName : public MPLaunchRecordTest, public testing::WithParamInterface<MapCase> {};

TEST_P(MPMapName, GivesTheMemberOrNothing) {
    const MapCase& c = GetParam();
    EXPECT_EQ(record_.MapStartMethodToID(c.given), c.expected);
    // The warned rows have no outer blanks, so the given text is already the stripped one the
    // warning quotes.
    const std::string stripped = c.bWarned ? std::string(c.given) : "";
    EXPECT_EQ(Printed(_EFwPhraseID::eLogMsg_MPLaunchPolicy_TID_008, stripped, RecordText("None", "None", "None", "None")),
              c.bWarned ? 1 : 0);
    // Looks at the whole output, so a silent row also fails on a message other than the one
    // counted above.
    EXPECT_EQ(capture_.Text().empty(), !c.bWarned);
    EXPECT_FALSE(record_.IsEncounteredFatalError());
}

INSTANTIATE_TEST_SUITE_P(Table, MPMapName, testing::ValuesIn(kMapCases),
                         [](const testing::TestParamInfo<MapCase>& p) { return std::string(p.param.name); });

TEST_F(MPLaunchRecordTest, DefinedNamesFollowTheHostsOrderLeavingOutWhatItCannotMap) {
    // The unknown name sits between two good ones: it must be skipped with a single warning,
    // without ending the list or disturbing the order of the rest.
    host_.offered = {"fork", "thread", "forkserver", "spawn"};
    EXPECT_EQ(record_.GetDefinedStartMethdsNameList(), (std::vector<std::string>{"fork", "forkserver", "spawn"}));
    EXPECT_EQ(Printed(_EFwPhraseID::eLogMsg_MPLaunchPolicy_TID_008, "thread", RecordText("None", "None", "None", "None")), 1);
    EXPECT_EQ(host_.reads, 0);
}

// ---- The record over a series of reads.

struct ReadsCase {
    const char* name;
    std::vector<Name> answers;       // the host's method at each read
    std::vector<bool> changed;       // what IsStartMethodChanged gives after each
    bool bWarn;                      // its argument
    int changeWarnings;              // how often the change was reported
    const char* text[4];             // the record afterwards: initial, previous, current, fixed
};

// The first readable answer sets initial, previous and current; the first concrete one becomes
// fixed and stays. Previous moves only when the method differs from the last read. In
// ChangeLatchesAndWarnsOnce the reads are spawn, fork, fork, spawn: the second differs from the
// fixed spawn, so it warns and latches, the third adds nothing, and the fourth still gives true
// although the host is back at spawn, leaving previous fork and current spawn. An answer that
// cannot be mapped gives true but records nothing.
const ReadsCase kReadsCases[] = {
    {"UnfixedStaysUnchanged", {std::nullopt, std::nullopt}, {false, false}, true, 0,
     {"systemdefault", "systemdefault", "systemdefault", "None"}},
    {"FixedStaysUnchanged", {"spawn", "spawn"}, {false, false}, true, 0, {"spawn", "spawn", "spawn", "spawn"}},
    {"FixingLaterIsNoChange", {std::nullopt, "fork", "fork"}, {false, false, false}, true, 0,
     {"systemdefault", "systemdefault", "fork", "fork"}},
    {"ChangeLatchesAndWarnsOnce", {"spawn", "fork", "fork", "spawn"}, {false, true, true, true}, true, 1,
     {"spawn", "fork", "spawn", "spawn"}},
    {"SilentFirstDetectionStaysSilent", {"spawn", "fork", "forkserver"}, {false, true, true}, false, 0,
     {"spawn", "fork", "forkserver", "spawn"}},
    {"ResetToUnfixedIsAChange", {"spawn", std::nullopt}, {false, true}, true, 1,
     {"spawn", "spawn", "systemdefault", "spawn"}},
    {"UnknownNameReadsNothing", {"thread"}, {true}, true, 0, {"None", "None", "None", "None"}},
    {"NonTextAnswerReadsNothing", {""}, {true}, true, 0, {"None", "None", "None", "None"}},
};

class MPReads : public MPLaunchRecordTest, public testing::WithParamInterface<ReadsCase> {};

TEST_P(MPReads, FollowTheFixedMethod) {
    const ReadsCase& c = GetParam();
    // The loop indexes both lists with the same i, so unequal lengths must stop the test before it
    // reads past the end of changed.
    ASSERT_EQ(c.answers.size(), c.changed.size());
    for (std::size_t i = 0; i < c.answers.size(); ++i) {
        host_.method = c.answers[i];
        EXPECT_EQ(record_.IsStartMethodChanged(c.bWarn), c.changed[i]) << "read " << i;
    }
    EXPECT_EQ(record_.ToString(), RecordText(c.text[0], c.text[1], c.text[2], c.text[3]));
    const std::string fixed = c.text[3];
    // In the rows that warn, the change happens at the second read, so the message names the fixed
    // method and the second answer. ChangeLatchesAndWarnsOnce gives "spawn" and "fork";
    // ResetToUnfixedIsAChange has no second method, so "systemdefault" stands in.
    const std::string second = c.answers.size() > 1 && c.answers[1] ? *c.answers[1] : "systemdefault";
    EXPECT_EQ(Printed(_EFwPhraseID::eLogMsg_MPLaunchPolicy_TID_015, fixed, second), c.changeWarnings);
    EXPECT_FALSE(record_.IsEncounteredFatalError());
}

INSTANTIATE_TEST_SUITE_P(Table, MPReads, testing::ValuesIn(kReadsCases),
                         [](const testing::TestParamInfo<ReadsCase>& p) { return std::string(p.param.name); });

TEST_F(MPLaunchRecordTest, TextBeforeAnyReadShowsNoIds) {
    EXPECT_EQ(record_.ToString(), RecordText("None", "None", "None", "None"));
}

TEST_F(MPLaunchRecordTest, MethodChangedBeforeAnyReadIsNotSeen) {
    host_.method = "fork";  // the host went from spawn to fork before the policy looked
    // The first read is the baseline. An earlier switch leaves no trace, and fork counts as the
    // initial method.
    EXPECT_FALSE(record_.IsStartMethodChanged());
    EXPECT_EQ(record_.GetCurrentStartMethodID(), E::eFork);
}

TEST_F(MPLaunchRecordTest, CurrentQueriesRecordButNeverDetect) {
    host_.method = "spawn";
    EXPECT_TRUE(record_.IsCurrentStartMethod(E::eSpawn));
    host_.method = "fork";
    // The query stores fork as current but neither latches nor warns, so the change is still there
    // to be detected further down.
    EXPECT_EQ(record_.GetCurrentStartMethodID(), E::eFork);
    EXPECT_FALSE(record_.IsCurrentStartMethod(E::eSpawn));
    EXPECT_EQ(Printed(_EFwPhraseID::eLogMsg_MPLaunchPolicy_TID_015, "spawn", "fork"), 0);
    // Two reads of fork have happened by now, yet previous is still spawn, since the second
    // brought no new method.
    EXPECT_EQ(record_.ToString(), RecordText("spawn", "spawn", "fork", "spawn"));
    EXPECT_TRUE(record_.IsStartMethodChanged());  // the fixed method is still spawn
    EXPECT_EQ(Printed(_EFwPhraseID::eLogMsg_MPLaunchPolicy_TID_015, "spawn", "fork"), 1);
}

TEST_F(MPLaunchRecordTest, UnknownHostMethodLeavesCurrentQueriesWithoutAnswer) {
    host_.method = "thread";
    EXPECT_EQ(record_.GetCurrentStartMethodID(), std::nullopt);
    EXPECT_FALSE(record_.IsCurrentStartMethod(E::eSystemDefault));
    // Each of the two queries reads the host afresh and warns again; an unknown name is not
    // remembered.
    EXPECT_EQ(Printed(_EFwPhraseID::eLogMsg_MPLaunchPolicy_TID_008, "thread", RecordText("None", "None", "None", "None")), 2);
}

// These spellings are the ones MapStartMethodToID accepts, so a member's compact name maps back to
// the same member.
TEST(MPStartMethodNames, CompactNamesAreTheHostsNames) {
    EXPECT_EQ(velmor::_StartMethodCompactName(E::eSystemDefault), "systemdefault");
    EXPECT_EQ(velmor::_StartMethodCompactName(E::eSpawn), "spawn");
    EXPECT_EQ(velmor::_StartMethodCompactName(E::eFork), "fork");
    EXPECT_EQ(velmor::_StartMethodCompactName(E::eForkServer), "forkserver");
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
