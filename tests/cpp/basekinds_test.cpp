// The shared kinds of basekinds as C++ callers use them, and its Python classes as
// later C++ modules reach them.
#include <nanobind/nanobind.h>
#include <nanobind/eval.h>
#include <nanobind/stl/string.h>

#include "embedded_python.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace nb = nanobind;

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_EDepInjCmd;
using velmor::_EExecStateQuery;
using velmor::_EExecutionCmdID;
using velmor::_ESubSysID;
using velmor::_PyVersion;
using velmor::_VersionPart;
using velmor::test::RunPython;
using velmor::test::ScratchModule;

// ---- Execution command

TEST(ExecutionCmdID, VerdictOfEachMember) {
    struct Case { _EExecutionCmdID cmd; bool ok; bool nok; };
    constexpr Case kCases[] = {{_EExecutionCmdID::eAbortOrFailed, false, false},
                               {_EExecutionCmdID::eCancelOrNOK, false, true},
                               {_EExecutionCmdID::eStopOrNOK, false, true},
                               {_EExecutionCmdID::eContinueOrOK, true, false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(velmor::_EnumName(c.cmd));
        EXPECT_EQ(velmor::IsOK(c.cmd), c.ok);
        EXPECT_EQ(velmor::IsNOK(c.cmd), c.nok);
    }
    EXPECT_EQ(velmor::_CompactName(_EExecutionCmdID::eContinueOrOK), "ContinueOrOK");
}

TEST(ExecutionCmdID, ConvertsIntegerValuesAndBooleans) {
    struct Case { long long value; _EExecutionCmdID expected; };
    constexpr Case kCases[] = {{LLONG_MIN, _EExecutionCmdID::eAbortOrFailed}, {-2, _EExecutionCmdID::eAbortOrFailed},
                               {-1, _EExecutionCmdID::eAbortOrFailed},        {0, _EExecutionCmdID::eCancelOrNOK},
                               {1, _EExecutionCmdID::eStopOrNOK},             {2, _EExecutionCmdID::eContinueOrOK},
                               {3, _EExecutionCmdID::eAbortOrFailed},         {LLONG_MAX, _EExecutionCmdID::eAbortOrFailed}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(velmor::ExecCmdFromIntValue(c.value), c.expected);
    }
    EXPECT_EQ(velmor::ExecCmdFromBool(true), _EExecutionCmdID::eContinueOrOK);
    EXPECT_EQ(velmor::ExecCmdFromBool(false), _EExecutionCmdID::eStopOrNOK);
}

// A unit whose answers are given; the test checks which questions were asked, in order.
struct MapCase {
    const char* name;
    std::vector<_EExecStateQuery> trueAnswers;
    std::vector<_EExecStateQuery> expectedAsked;
    _EExecutionCmdID expected;
};

class MapExecState : public testing::TestWithParam<MapCase> {};

TEST_P(MapExecState, AsksInOrderUntilDecided) {
    using enum _EExecStateQuery;
    const MapCase& c = GetParam();
    std::vector<_EExecStateQuery> asked;
    const _EExecutionCmdID cmd = velmor::MapExecState2ExecCmdID([&](_EExecStateQuery q) {
        asked.push_back(q);
        return std::ranges::find(c.trueAnswers, q) != c.trueAnswers.end();
    });
    EXPECT_EQ(cmd, c.expected);
    EXPECT_EQ(asked, c.expectedAsked);
}

using enum _EExecStateQuery;
const MapCase kMapCases[] = {
    {"Invalid", {eIsInvalid, eIsRunning}, {eIsInvalid}, _EExecutionCmdID::eAbortOrFailed},
    {"CeaseWithoutEndingBlockStopsEvenWhenRunning",
     {eIsInLcCeaseMode, eIsRunning},
     {eIsInvalid, eIsInLcCeaseMode, eIsEndingCease},
     _EExecutionCmdID::eStopOrNOK},
    {"CeaseEnding", {eIsInLcCeaseMode, eIsEndingCease}, {eIsInvalid, eIsInLcCeaseMode, eIsEndingCease},
     _EExecutionCmdID::eAbortOrFailed},
    {"Running", {eIsRunning, eIsFailed}, {eIsInvalid, eIsInLcCeaseMode, eIsRunning}, _EExecutionCmdID::eContinueOrOK},
    {"Aborting", {eIsAborting, eIsCanceling}, {eIsInvalid, eIsInLcCeaseMode, eIsRunning, eIsAborting},
     _EExecutionCmdID::eAbortOrFailed},
    {"FailedBeatsCanceling",
     {eIsFailed, eIsCanceling},
     {eIsInvalid, eIsInLcCeaseMode, eIsRunning, eIsAborting, eIsFailed},
     _EExecutionCmdID::eAbortOrFailed},
    {"Canceling",
     {eIsCanceling},
     {eIsInvalid, eIsInLcCeaseMode, eIsRunning, eIsAborting, eIsFailed, eIsCanceling},
     _EExecutionCmdID::eCancelOrNOK},
    {"NothingHolds",
     {},
     {eIsInvalid, eIsInLcCeaseMode, eIsRunning, eIsAborting, eIsFailed, eIsCanceling},
     _EExecutionCmdID::eStopOrNOK},
};
INSTANTIATE_TEST_SUITE_P(Table, MapExecState, testing::ValuesIn(kMapCases),
                         [](const testing::TestParamInfo<MapCase>& p) { return std::string(p.param.name); });

// ---- Injection commands and subsystem ids

TEST(DepInjCmd, EachPredicateHoldsForItsMemberOnly) {
    for (const velmor::_EnumEntry& entry : velmor::_EnumTable<_EDepInjCmd>::entries) {
        SCOPED_TRACE(entry.name);
        const auto cmd = static_cast<_EDepInjCmd>(entry.value);
        EXPECT_EQ(velmor::IsInject(cmd), cmd == _EDepInjCmd::eInject);
        EXPECT_EQ(velmor::IsReInject(cmd), cmd == _EDepInjCmd::eReInject);
        EXPECT_EQ(velmor::IsDeInject(cmd), cmd == _EDepInjCmd::eDeInject);
        EXPECT_EQ(velmor::IsFinalize(cmd), cmd == _EDepInjCmd::eFinalize);
    }
}

TEST(SubSysID, GroupingOfEachMember) {
    struct Case { _ESubSysID id; bool topLevel; bool coreMember; bool isPublic; };
    constexpr Case kCases[] = {{_ESubSysID::eCore, true, false, false},     {_ESubSysID::eLogging, false, true, false},
                               {_ESubSysID::eIPC, false, true, false},      {_ESubSysID::eSupervisor, false, true, false},
                               {_ESubSysID::eErrH, true, false, false},     {_ESubSysID::eTmr, true, false, true},
                               {_ESubSysID::eMsg, true, false, true},       {_ESubSysID::eMP, true, false, true}};
    int coreMembers = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(velmor::_EnumName(c.id));
        EXPECT_EQ(velmor::_IsTLSubsystem(c.id), c.topLevel);
        EXPECT_EQ(velmor::_IsCoreMember(c.id), c.coreMember);
        EXPECT_EQ(velmor::_IsPublicSubsystem(c.id), c.isPublic);
        coreMembers += c.coreMember ? 1 : 0;
    }
    EXPECT_EQ(velmor::_GetCoreMembersCount(), coreMembers);
    EXPECT_EQ(velmor::_CompactName(_ESubSysID::eMP), "MP");
}

// ---- Bit positions, common constants, limits

TEST(BitPosition, LowestAndHighestSetBit) {
    struct Case { long long value; int rightMost; int leftMost; };
    constexpr Case kCases[] = {{0, -1, -1},
                               {1, 0, 0},
                               {1LL << 7, 7, 7},
                               {(1LL << 15) | (1LL << 14) | 1, 0, 15},
                               {LLONG_MAX, 0, 62},
                               {-1, 0, 0},  // two's complement over the magnitude's one digit
                               {-6, 1, 1},
                               {LLONG_MIN, 63, 63}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(velmor::RightMostBitPosition(c.value), c.rightMost);
        EXPECT_EQ(velmor::LeftMostBitPosition(c.value), c.leftMost);
    }
}

TEST(CommonDefines, StrToBoolMatchesTheTwoWordsExactly) {
    struct Case { std::optional<std::string_view> text; std::optional<bool> twoWay; bool oneWay; };
    const Case kCases[] = {{"true", true, true},          {"false", false, false},   {"True", std::nullopt, false},
                           {"TRUE", std::nullopt, false}, {" true", std::nullopt, false}, {"1", std::nullopt, false},
                           {"", std::nullopt, false},     {std::nullopt, std::nullopt, false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.text.value_or("<no string>")));
        EXPECT_EQ(velmor::_CommonDefines::_StrToBool(c.text), c.twoWay);
        EXPECT_EQ(velmor::_CommonDefines::_StrToBool(c.text, true), c.oneWay);
    }
}

TEST(CommonDefines, DashLinesAndLimits) {
    EXPECT_EQ(velmor::_CommonDefines::_DASH_LINE_LONG, std::string(80, '-'));
    EXPECT_EQ(velmor::_CommonDefines::_DASH_LINE_SHORT, std::string(5, '-'));
    EXPECT_EQ(velmor::_Limits::MAX_INT, LLONG_MAX);  // the 64-bit target
    EXPECT_EQ(velmor::_Limits::MIN_INT, LLONG_MIN);
}

// ---- Version and platform tests

struct VersionCase {
    const char* name;
    _PyVersion host;
    long long major;
    std::optional<long long> minor;
    bool exact;
    bool expected;
};

class VersionCompatible : public testing::TestWithParam<VersionCase> {};

TEST_P(VersionCompatible, ComparesMajorAndMinorAsOnePair) {
    const VersionCase& c = GetParam();
    EXPECT_EQ(velmor::_IsVersionCompatible(c.host, c.major, c.minor, c.exact), c.expected);
}

constexpr _PyVersion Host(int major_, int minor_, int micro_ = 0, std::string_view level_ = "final") {
    return {major_, minor_, micro_, level_};
}

const VersionCase kVersionCases[] = {
    {"Newer", Host(3, 12), 3, 11, false, true},
    {"Older", Host(3, 10), 3, 11, false, false},
    {"SameMinor", Host(3, 11), 3, 11, false, true},
    {"NextMajorWithLowerMinor", Host(4, 0), 3, 11, false, true},
    {"OlderMajorWithHigherMinor", Host(2, 14), 3, 11, false, false},
    {"MajorOnly", Host(3, 14), 3, std::nullopt, false, true},
    {"MajorOnlyTooLow", Host(3, 14), 4, std::nullopt, false, false},
    {"ExactSame", Host(3, 14), 3, 14, true, true},
    {"ExactOtherMinor", Host(3, 14), 3, 13, true, false},
    {"ExactOtherMajor", Host(3, 14), 2, 14, true, false},
    {"ExactMajorOnly", Host(3, 14), 3, std::nullopt, true, true},
    {"ExactNextMajor", Host(4, 0), 3, 11, true, false},
};
INSTANTIATE_TEST_SUITE_P(Table, VersionCompatible, testing::ValuesIn(kVersionCases),
                         [](const testing::TestParamInfo<VersionCase>& p) { return std::string(p.param.name); });

TEST(SystemInfo, OfficialFreeThreadedRelease) {
    struct Case { const char* name; _PyVersion host; bool expected; };
    const Case kCases[] = {{"3.14.0rc", Host(3, 14, 0, "candidate"), false}, {"3.14.0", Host(3, 14, 0), true},
                           {"3.14.1rc", Host(3, 14, 1, "candidate"), true},  {"3.13.5", Host(3, 13, 5), false},
                           {"3.15.0a", Host(3, 15, 0, "alpha"), false},      {"4.0.0", Host(4, 0, 0), true}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(velmor::_IsOfficialFTVersion(c.host), c.expected);
    }
}

TEST(SystemInfo, RunningHostVersionIsSupported) {
    nb::dict ns = RunPython("import sys\nv = sys.version_info");
    const _PyVersion host = velmor::_SystemInfo::_GetHostPyVersion();
    nb::handle v = ns["v"];
    EXPECT_EQ(host.major, nb::cast<int>(v.attr("major")));
    EXPECT_EQ(host.minor, nb::cast<int>(v.attr("minor")));
    EXPECT_EQ(host.micro, nb::cast<int>(v.attr("micro")));
    EXPECT_EQ(host.releaseLevel, nb::cast<std::string>(v.attr("releaselevel")));
    EXPECT_TRUE(velmor::_SystemInfo::_IsPyVersionSupported());
}

TEST(SystemInfo, PlatformNameComparesWholeNameIgnoringCase) {
    struct Case { std::string_view platform; std::string_view name; bool expected; };
    constexpr Case kCases[] = {{"Windows", "Windows", true}, {"windows", "Windows", true}, {"WINDOWS", "Windows", true},
                               {"WindowsNT", "Windows", false}, {"Darwin", "Linux", false}, {"", "Linux", false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.platform));
        EXPECT_EQ(velmor::_IsPlatformName(c.platform, c.name), c.expected);
    }
}

// ---- Version texts

TEST(FwVersion, TextOfARecord) {
    struct Case {
        const char* name;
        std::vector<_VersionPart> parts;
        bool bShort;
        std::optional<std::string> expected;  // bSkipPrefix_ true
    };
    const Case kCases[] = {
        {"ThreeParts", {"3", "2", "1"}, false, "3.2.1"},
        {"ShortDropsThird", {"3", "2", "1"}, true, "3.2"},
        {"NoThird", {"3", "2", std::nullopt}, false, "3.2"},
        {"TwoSuffixes", {"2", "1", "4", "5", "6"}, false, "2.1.456"},
        {"ShortKeepsSuffixes", {"2", "1", "4", "5", "6"}, true, "2.156"},
        {"SecondSuffixOnlyAfterFirst", {"2", "1", "4", std::nullopt, "6"}, false, "2.1.4"},
        {"ShortNeedsTwoParts", {"1"}, true, std::nullopt},
        {"LongNeedsThreeParts", {"1", "2"}, false, std::nullopt},
        {"ShortOfTwoParts", {"1", "2"}, true, "1.2"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(velmor::_FwVersion::_GetVersionInfo(c.parts, c.bShort, true), c.expected);
        if (c.expected) {
            EXPECT_EQ(velmor::_FwVersion::_GetVersionInfo(c.parts, c.bShort, false), "v" + *c.expected);
        }
    }
    EXPECT_EQ(velmor::_FwVersion::_GetVersionInfo(std::nullopt, false, false), "-");
}

TEST(FwVersion, RuntimeAndFrontEndRecords) {
    using velmor::_FwVersion;
    EXPECT_EQ(_FwVersion::_GetRteVersionInfo(), "v1.0");
    EXPECT_EQ(_FwVersion::_GetRteVersionInfo(true, true), "1.0");
    EXPECT_EQ(_FwVersion::_GetRteVersionRawInfo(), (std::array<int, 3>{1, 0, 0}));
    const std::vector<_VersionPart> fourParts{"3", "2", "1", "5"};
    _FwVersion::_SetFeVersionRawInfo(fourParts);
    EXPECT_EQ(_FwVersion::_GetFeVersionInfo(false, true), "3.2.1");  // the fourth part was dropped
    const std::vector<_VersionPart> twoParts{"3", "2"};
    _FwVersion::_SetFeVersionRawInfo(twoParts);
    EXPECT_EQ(_FwVersion::_GetFeVersionInfo(), "v3.2");
}

// ---- The Python classes as later C++ modules use them

TEST(BaseKindsPy, CppMadeEnumerationsDeriveFromTheBases) {
    constexpr velmor::_EnumEntry kPhases[] = {{"ebfNone", 0}, {"ebfIdle", 1}, {"ebfRun", 1 << 14}, {"ebfStop", 1 << 15}};
    constexpr velmor::_EnumEntry kIds[] = {{"eFirst", 211}, {"eSecond", 212}};
    nb::module_ m = ScratchModule("basekinds_derived");
    nb::dict ns = RunPython("");
    ns["Phase"] = velmor::_MakePyEnum(m, {.name = "_EPhase", .base = velmor::_FwIntFlagClass(), .members = kPhases});
    ns["Ids"] = velmor::_MakePyEnum(m, {.name = "_EIds", .base = velmor::_FwIntEnumClass(), .members = kIds});
    ns["FwIntEnum"] = velmor::_FwIntEnumClass();
    nb::exec(R"(
assert issubclass(Ids, FwIntEnum) and Ids.eSecond == 212
assert Ids.eFirst.compactName == "First" and Ids.GetEnumsNum() == 2
both = Phase.ebfStop | Phase.ebfRun | Phase.ebfIdle
assert type(both) is Phase
assert (both.leftMostBitPosition, both.rightMostBitPosition) == (15, 0)
assert Phase.ebfNone.leftMostBitPosition == -1 and Phase.ebfIdle.compactName == "bfIdle"
)", ns);
}

TEST(BaseKindsPy, CommandsCrossAsMembersAndPythonResultsConvert) {
    nb::object cls = nb::module_::import_(velmor::kBaseKindsModule).attr("_EExecutionCmdID");
    EXPECT_TRUE(nb::cast(_EExecutionCmdID::eStopOrNOK).is(cls.attr("eStopOrNOK")));
    nb::dict ns = RunPython(R"(
import enum
from velmorrte.api import EExecutionCmdID
class Flags(enum.IntFlag):
    one = 1
)");
    struct Case { const char* expr; _EExecutionCmdID expected; };
    const Case kCases[] = {{"True", _EExecutionCmdID::eContinueOrOK},
                           {"False", _EExecutionCmdID::eStopOrNOK},
                           {"EExecutionCmdID.CANCEL", _EExecutionCmdID::eCancelOrNOK},
                           {"2", _EExecutionCmdID::eAbortOrFailed},
                           {"Flags.one", _EExecutionCmdID::eAbortOrFailed},
                           {"None", _EExecutionCmdID::eAbortOrFailed}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.expr);
        EXPECT_EQ(velmor::ExecCmdConvertFrom(nb::eval(nb::str(c.expr), ns)), c.expected);
    }
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
