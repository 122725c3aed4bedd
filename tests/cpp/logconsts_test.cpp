// The logging vocabulary: log types and their groups, the level filter, labels with and
// without texts, error codes, the time of day of a log line, the configuration and ids.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_ELogLevel;
using velmor::_ELogType;
using velmor::_ELRType;
using velmor::_LogConfig;
using velmor::_LogErrorCode;
using velmor::_LogUtil;

// Acts as a text database with no entry for any phrase, which sends label lookups back to the enum
// names.
std::optional<std::string> NoText(velmor::_EFwPhraseID) { return std::nullopt; }
// Acts as a database that does have an entry, but an empty one. It differs from NoText because an
// empty text still counts as a text and is used as the label.
std::optional<std::string> EmptyText(velmor::_EFwPhraseID) { return std::string(); }

// ---- Log types.

struct TypeCase {
    // One log type with the expected result of each predicate. The bool columns follow the order
    // of the checks in the test, so a new predicate needs a column here and a value in every row.
    _ELogType t;
    int absValue;
    bool api, free, kpi, warning, urgent, error, fatal;
    _ELogType group;
    _ELRType lr;
};

// Subtypes fold into their main type: XWNG_URGENT has absolute value 51 and group WNG, and ERR_NSY
// with 61 has group ERR. Urgent rows are also warnings, and fatal rows are also errors.
constexpr TypeCase kTypeCases[] = {
    {_ELogType::FREE, 0, false, true, false, false, false, false, false, _ELogType::FREE, _ELRType::LR_FREE},
    {_ELogType::TRC, 10, false, false, false, false, false, false, false, _ELogType::TRC, _ELRType::LR_TRC},
    {_ELogType::XDBG, 20, true, false, false, false, false, false, false, _ELogType::DBG, _ELRType::LR_DBG},
    {_ELogType::INF, 30, false, false, false, false, false, false, false, _ELogType::INF, _ELRType::LR_INF},
    {_ELogType::XKPI, 40, true, false, true, false, false, false, false, _ELogType::KPI, _ELRType::LR_KPI},
    {_ELogType::WNG, 50, false, false, false, true, false, false, false, _ELogType::WNG, _ELRType::LR_WNG},
    {_ELogType::WNG_URGENT, 51, false, false, false, true, true, false, false, _ELogType::WNG, _ELRType::LR_WNG},
    {_ELogType::XWNG_URGENT, 51, true, false, false, true, true, false, false, _ELogType::WNG, _ELRType::LR_WNG},
    {_ELogType::ERR_NSY, 61, false, false, false, false, false, true, false, _ELogType::ERR, _ELRType::LR_ERR},
    {_ELogType::XERR, 60, true, false, false, false, false, true, false, _ELogType::ERR, _ELRType::LR_ERR},
    {_ELogType::FTL_NERR, 76, false, false, false, false, false, true, true, _ELogType::FTL, _ELRType::LR_FTL},
    {_ELogType::XFTL_SOX, 75, true, false, false, false, false, true, true, _ELogType::FTL, _ELRType::LR_FTL},
};

class LogType : public testing::TestWithParam<TypeCase> {};

TEST_P(LogType, PredicatesTestTheAbsoluteValue) {
    const TypeCase& c = GetParam();
    EXPECT_EQ(velmor::AbsValue(c.t), c.absValue);
    EXPECT_EQ(velmor::IsFwApiLogType(c.t), c.api);
    EXPECT_EQ(velmor::IsFree(c.t), c.free);
    EXPECT_EQ(velmor::IsKPI(c.t), c.kpi);
    EXPECT_EQ(velmor::IsWarning(c.t), c.warning);
    EXPECT_EQ(velmor::IsUrgentWarning(c.t), c.urgent);
    EXPECT_EQ(velmor::IsError(c.t), c.error);
    // Derived from the error column, since the two predicates must be exact opposites; FREE
    // therefore counts as a non-error.
    EXPECT_EQ(velmor::IsNonError(c.t), !c.error);
    EXPECT_EQ(velmor::IsFatal(c.t), c.fatal);
    EXPECT_EQ(_LogUtil::GetLogTypeGroup(c.t), c.group);
    EXPECT_EQ(velmor::ToLRLogType(c.t), c.lr);
}

INSTANTIATE_TEST_SUITE_P(Table, LogType, testing::ValuesIn(kTypeCases),
                         [](const testing::TestParamInfo<TypeCase>& p) {
                             // The test name is the enum name, so a log type may occur only once
                             // in the table; a second row for it would produce a duplicate name.
                             return std::string(velmor::_EnumName(p.param.t));
                         });

// API types carry the negative number of their framework twin, so XFTL_SOX is -75 where FTL_SOX is
// 75. That is why the predicates can work on the absolute value and the sign alone tells the API
// apart.
TEST(LogType, ApiTypesAreTheNegatedFrameworkTwins) {
    EXPECT_EQ(static_cast<int>(_ELogType::XFTL_SOX), -static_cast<int>(_ELogType::FTL_SOX));
    EXPECT_EQ(static_cast<int>(_ELogType::XWNG_URGENT), -51);
    // The two enums share this number, which holds only as long as both are changed together.
    EXPECT_EQ(static_cast<int>(_ELogType::FTL), static_cast<int>(_ELRType::LR_FTL));
}

// Gives the label of one type with the default texts and with a database that has none.
struct LabelCase {
    const char* name;
    _ELogType t;
    const char* withTexts;
    const char* withoutTexts;
};

// With texts XERR reads ERR, the text of its framework twin; without texts it keeps its own enum
// name, XERR. The urgent warnings likewise share the text WNG and become distinct only through
// their names.
constexpr LabelCase kLabelCases[] = {{"Free", _ELogType::FREE, "FREE", "FREE"},
                                     {"Error", _ELogType::ERR, "ERR", "ERR"},
                                     {"ApiErrorTakesItsTwinsText", _ELogType::XERR, "ERR", "XERR"},
                                     {"UrgentWarningTakesTheWarningText", _ELogType::WNG_URGENT, "WNG", "WNG_URGENT"},
                                     {"ApiUrgentWarning", _ELogType::XWNG_URGENT, "WNG", "XWNG_URGENT"},
                                     {"NotSupported", _ELogType::ERR_NSY, "ERR_NSY", "ERR_NSY"}};

class LogTypeLabel : public testing::TestWithParam<LabelCase> {};

TEST_P(LogTypeLabel, IsTheTextElseTheName) {
    const LabelCase& c = GetParam();
    EXPECT_EQ(velmor::CompactName(c.t), c.withTexts);
    EXPECT_EQ(velmor::CompactName(c.t, &NoText), c.withoutTexts);
    // An empty text is taken as it is and not replaced by the name. FREE is the exception: its
    // label stays FREE whatever the database returns.
    EXPECT_EQ(velmor::CompactName(c.t, &EmptyText), c.t == _ELogType::FREE ? "FREE" : "");
}

INSTANTIATE_TEST_SUITE_P(Table, LogTypeLabel, testing::ValuesIn(kLabelCases),
                         [](const testing::TestParamInfo<LabelCase>& p) { return std::string(p.param.name); });

// ---- Log levels.

TEST(LogLevel, LabelsAndDecodeFollowTheTextDatabase) {
    EXPECT_EQ(velmor::CompactName(_ELogLevel::eKPI), "KPI");
    EXPECT_EQ(velmor::CompactName(_ELogLevel::eTrace, &NoText), "Trace");
    // Decoding ignores case, both against the texts and, when there are none as in the next check,
    // against the names.
    EXPECT_EQ(velmor::DecodeLogLevel("wArNiNg"), _ELogLevel::eWarning);
    EXPECT_EQ(velmor::DecodeLogLevel("DEBUG", &NoText), _ELogLevel::eDebug);
    EXPECT_EQ(velmor::DecodeLogLevel("verbose"), std::nullopt);
    // Empty input is no level as long as each label has characters; it finds a match only when the
    // labels themselves are empty.
    EXPECT_EQ(velmor::DecodeLogLevel(""), std::nullopt);
    EXPECT_EQ(velmor::DecodeLogLevel("", &EmptyText), _ELogLevel::eFatal);  // the first empty label
}

// The first argument is the configured level and the second the one asked about: info lets
// warnings through, but warning does not let info through.
TEST(LogLevel, EnclosesItselfAndTheLessVerbose) {
    EXPECT_TRUE(velmor::IsEnclosing(_ELogLevel::eInfo, _ELogLevel::eWarning));
    EXPECT_FALSE(velmor::IsEnclosing(_ELogLevel::eWarning, _ELogLevel::eInfo));
    // Walks the enum's own table, so a newly added level is checked here without a change to the
    // test.
    for (const velmor::_EnumEntry& e : velmor::_EnumTable<_ELogLevel>::entries) {
        const auto level = static_cast<_ELogLevel>(e.value);
        EXPECT_TRUE(velmor::IsEnclosing(level, level));
        EXPECT_TRUE(velmor::IsEnclosing(_ELogLevel::eTrace, level));
        // Fatal is the least verbose level, so it encloses itself and nothing else.
        EXPECT_EQ(velmor::IsEnclosing(_ELogLevel::eFatal, level), level == _ELogLevel::eFatal);
    }
}

// ---- The level filter: rows are groups, columns the levels eFatal .. eTrace.

struct FilterRow {
    // Expected result of the filter for one group at each level. The position in the string is the
    // numeric value of the level.
    _ELogType group;
    const char* enabledAt;  // one character per level: y prints, n does not
};

// Each group switches on at one level and stays on for the more verbose ones. WNG with nnyyyyy is
// off at 0 and 1 and on from 2. FREE has no level of its own and follows the same pattern as KPI.
constexpr FilterRow kFilterRows[] = {{_ELogType::FTL, "yyyyyyy"}, {_ELogType::ERR, "nyyyyyy"}, {_ELogType::WNG, "nnyyyyy"},
                                     {_ELogType::KPI, "nnnyyyy"}, {_ELogType::INF, "nnnnyyy"}, {_ELogType::DBG, "nnnnnyy"},
                                     {_ELogType::TRC, "nnnnnny"}, {_ELogType::FREE, "nnnyyyy"}};

class LevelFilter : public testing::TestWithParam<FilterRow> {};

TEST_P(LevelFilter, EnablesTheGroupFromItsLevelOn) {
    const FilterRow& r = GetParam();
    // The 7 is both the number of levels and the length of each string. A new level needs this
    // bound and every row extended, or the index would run past the text.
    for (int level = 0; level < 7; ++level) {
        SCOPED_TRACE(level);
        const auto enabled = _LogUtil::GetEnabledLogTypeGroup(r.group, static_cast<_ELogLevel>(level));
        // The filter returns the group itself when it is enabled and nullopt otherwise, so one
        // comparison checks the decision and the value.
        EXPECT_EQ(enabled, r.enabledAt[level] == 'y' ? std::optional(r.group) : std::nullopt);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, LevelFilter, testing::ValuesIn(kFilterRows),
                         [](const testing::TestParamInfo<FilterRow>& p) {
                             return std::string(velmor::_EnumName(p.param.group));
                         });

// The result is the group and not the type passed in: XFTL comes back as FTL. DBG at the info
// level is filtered out and gives nullopt.
TEST(LevelFilter, ApiTypesFilterAsTheirGroup) {
    EXPECT_EQ(_LogUtil::GetEnabledLogTypeGroup(_ELogType::XFTL, _ELogLevel::eFatal), _ELogType::FTL);
    EXPECT_EQ(_LogUtil::GetEnabledLogTypeGroup(_ELogType::ERR, _ELogLevel::eWarning), _ELogType::ERR);
    EXPECT_EQ(_LogUtil::GetEnabledLogTypeGroup(_ELogType::DBG, _ELogLevel::eInfo), std::nullopt);
}

// ---- Error codes.

struct CodeCase {
    // An empty code stands for input that was no integer, which must be classified as invalid just
    // like 0.
    const char* name;
    std::optional<long long> code;
    bool invalid, fw, api, anonymous;
};

// Negative codes belong to the framework and positive ones to the API. MIN_INT is at once a
// framework code and the anonymous one, while its neighbour MIN_INT + 1 is just a framework code,
// so the anonymous test has to be an exact match.
constexpr CodeCase kCodeCases[] = {{"NoInteger", std::nullopt, true, false, false, false},
                                   {"Zero", 0, true, false, false, false},
                                   {"Framework", -5, false, true, false, false},
                                   {"Api", 1, false, false, true, false},
                                   {"Anonymous", velmor::_Limits::MIN_INT, false, true, false, true},
                                   {"NextToAnonymous", velmor::_Limits::MIN_INT + 1, false, true, false, false}};

class ErrorCode : public testing::TestWithParam<CodeCase> {};

TEST_P(ErrorCode, IsClassifiedBySign) {
    const CodeCase& c = GetParam();
    EXPECT_EQ(_LogErrorCode::_IsInvalidErrorCode(c.code), c.invalid);
    EXPECT_EQ(_LogErrorCode::_IsValidFwErrorCode(c.code), c.fw);
    EXPECT_EQ(_LogErrorCode::_IsValidApiErrorCode(c.code), c.api);
    EXPECT_EQ(_LogErrorCode::_IsAnonymousErrorCode(c.code), c.anonymous);
}

INSTANTIATE_TEST_SUITE_P(Table, ErrorCode, testing::ValuesIn(kCodeCases),
                         [](const testing::TestParamInfo<CodeCase>& p) { return std::string(p.param.name); });

TEST(ErrorCode, SpecialValues) {
    EXPECT_EQ(_LogErrorCode::_GetInvalidErrorCode(), 0);
    // Written as a subtraction because 9223372036854775808 does not fit into a long long, so the
    // minimum cannot be spelled as one negated literal.
    EXPECT_EQ(_LogErrorCode::_GetAnonymousErrorCode(), -9223372036854775807LL - 1);
    EXPECT_EQ(_LogUtil::GetInvalidUniqueID(), -1);
}

// ---- The time of day of a log line.

struct StampCase {
    // Takes the clock fields directly, so the rendering is tested without any time zone or
    // calendar conversion.
    const char* name;
    velmor::_TimeOfDay fields;
    const char* offset;
    const char* expected;
};

// The field widths are minimums: 4 milliseconds become 004, while 123 hours keep all three digits
// instead of being cut. The offset is appended to the milliseconds unchanged.
constexpr StampCase kStampCases[] = {{"Midnight", {0, 0, 0, 0}, "", "00:00:00.000"},
                                     {"LastMillisecond", {23, 59, 59, 999}, "", "23:59:59.999"},
                                     {"Evening", {22, 40, 9, 123}, "", "22:40:09.123"},
                                     {"WithOffset", {1, 2, 3, 4}, "+05:30", "01:02:03.004+05:30"},
                                     {"WideFieldsStillRender", {123, 4, 5, 6}, "", "123:04:05.006"}};

class LogTimestamp : public testing::TestWithParam<StampCase> {};

TEST_P(LogTimestamp, RendersHoursToMilliseconds) {
    const StampCase& c = GetParam();
    EXPECT_EQ(_LogUtil::GetLogTimestamp(c.fields, c.offset), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, LogTimestamp, testing::ValuesIn(kStampCases),
                         [](const testing::TestParamInfo<StampCase>& p) { return std::string(p.param.name); });

// A local wall-clock moment of 1 January 2026.
std::chrono::system_clock::time_point LocalMoment(int hour_, int minute_, int second_, int microsecond_) {
    // Zero-initialised, so the month, which counts from 0, is already January.
    std::tm local{};
    // Counted from 1900, so 126 gives 2026.
    local.tm_year = 126;
    local.tm_mday = 1;
    local.tm_hour = hour_;
    local.tm_min = minute_;
    local.tm_sec = second_;
    // Lets mktime find out whether daylight saving applies; a fixed value could shift the hour in
    // some time zones.
    local.tm_isdst = -1;
    // The microseconds are added afterwards because std::tm has no field finer than seconds.
    return std::chrono::system_clock::from_time_t(std::mktime(&local)) + std::chrono::microseconds(microsecond_);
}

// Milliseconds are cut, not rounded: 123999 microseconds give .123, where rounding would give
// .124. For 999999 at 07:00:59, rounding would even carry over into 07:01:00.000.
TEST(LogTimestamp, CutsMicrosecondsAndUsesTheInjectedClock) {
    EXPECT_EQ(_LogUtil::GetLogTimestamp(LocalMoment(22, 40, 9, 123999)), "22:40:09.123");
    EXPECT_EQ(_LogUtil::GetLogTimestamp(LocalMoment(7, 0, 59, 999999)), "07:00:59.999");
    // Stamps of other minutes, one after the other on one thread.
    EXPECT_EQ(_LogUtil::GetLogTimestamp(LocalMoment(22, 40, 59, 0)), "22:40:59.000");
    EXPECT_EQ(_LogUtil::GetLogTimestamp(LocalMoment(22, 41, 0, 1000)), "22:41:00.001");
    // Goes back from 22:41 to 22:40. Any part of a stamp kept from the previous call has to be
    // renewed for an earlier minute as well as for a later one.
    EXPECT_EQ(_LogUtil::GetLogTimestamp(LocalMoment(22, 40, 9, 0)), "22:40:09.000");
    // Replaces the clock behind the call without arguments, so the stamp is predictable: 3000
    // microseconds show as .003.
    _LogUtil::_SetClock([] { return LocalMoment(12, 1, 2, 3000); });
    EXPECT_EQ(_LogUtil::GetLogTimestamp(), "12:01:02.003");
    // Clears the injected clock, which was set through a static function and would otherwise still
    // be in place for later tests.
    _LogUtil::_SetClock(nullptr);
}

// ---- The configuration and the unique ids.

class LogConfig : public testing::Test {
protected:
    // Building a _LogConfig with values changes the shared configuration, so the defaults have to
    // be written back after each test. The object here is built without arguments and changes
    // nothing until _RestoreDefault is called.
    void TearDown() override {
        _LogConfig restored;
        restored._RestoreDefault();
    }
};

TEST_F(LogConfig, SnapshotsCopyAndValuesWriteFieldByField) {
    // Built without arguments, it only copies the current values, here the defaults left by the
    // previous TearDown.
    const _LogConfig before;
    EXPECT_EQ(before.isReleaseModeEnabled(), true);
    EXPECT_EQ(before.isVSystemExistEnabled(), false);
    EXPECT_EQ(before.logLevel(), _ELogLevel::eError);
    EXPECT_EQ(before.userLogLevel(), _ELogLevel::eInfo);
    EXPECT_TRUE(_LogConfig::isDieModeEnabled() && _LogConfig::isExceptionModeEnabled());
    EXPECT_EQ(_LogConfig::ToString(), "");

    // Only the fourth value is given. The nullopt arguments leave their fields alone, which is why
    // release mode is still true in the snapshot taken next.
    const _LogConfig changed(std::nullopt, std::nullopt, std::nullopt, true);
    const _LogConfig after;
    EXPECT_EQ(after.isVSystemExistEnabled(), true);
    EXPECT_EQ(after.isReleaseModeEnabled(), true);
    EXPECT_EQ(before.isVSystemExistEnabled(), false);  // a snapshot does not follow
}

// The constructor writes false for release mode into the shared configuration. CleanUp then
// empties the fields of this one snapshot, so its getters return nullopt while the current value
// remains false.
TEST_F(LogConfig, CleanedSnapshotIsEmptyAndTheCurrentStays) {
    _LogConfig snapshot(false);
    snapshot.CleanUp();
    EXPECT_EQ(snapshot.isReleaseModeEnabled(), std::nullopt);
    EXPECT_EQ(snapshot.logLevel(), std::nullopt);
    EXPECT_FALSE(_LogConfig::_Current().bRM);
}

// Lists the values handed to the injection and the complete configuration expected afterwards, so
// a field changed by mistake shows up too.
struct InjectionCase {
    const char* name;
    std::optional<bool> bRelMode;
    std::optional<_ELogLevel> eLogLevel;
    std::optional<bool> bVSEMode;
    _LogConfig::_Values expected;
};

// The expected values are, in order, release mode, the system exit flag, the log level and the
// user log level. The last one stays at eInfo throughout because the test never passes a user
// level.
const InjectionCase kInjectionCases[] = {
    {"Nothing", std::nullopt, std::nullopt, std::nullopt, _LogConfig::kDefaults},
    {"ReleaseModeOnly", false, std::nullopt, std::nullopt, {false, false, _ELogLevel::eError, _ELogLevel::eInfo}},
    {"LevelWithoutReleaseMode", std::nullopt, _ELogLevel::eTrace, std::nullopt, {true, false, _ELogLevel::eTrace, _ELogLevel::eInfo}},
    {"VSystemExitOnly", std::nullopt, std::nullopt, true, {true, true, _ELogLevel::eError, _ELogLevel::eInfo}}};

// Derives from LogConfig for its TearDown, so each row starts from the defaults; the Nothing row
// depends on that.
class LogConfigInjection : public LogConfig, public testing::WithParamInterface<InjectionCase> {};

TEST_P(LogConfigInjection, AppliesEveryValueGiven) {
    const InjectionCase& c = GetParam();
    // Runs through every command of the enum with the same arguments and expects the same result
    // each time, so the command must not influence which values are applied. The configuration is
    // not reset between rounds.
    for (const velmor::_EnumEntry& cmd : velmor::_EnumTable<velmor::_EDepInjCmd>::entries) {
        _LogConfig::_DepInjection(static_cast<velmor::_EDepInjCmd>(cmd.value), c.bRelMode, c.eLogLevel, std::nullopt, c.bVSEMode);
        const _LogConfig::_Values v = _LogConfig::_Current();
        EXPECT_EQ(v.bRM, c.expected.bRM);
        EXPECT_EQ(v.bVSEM, c.expected.bVSEM);
        EXPECT_EQ(v.eLL, c.expected.eLL);
        EXPECT_EQ(v.eULL, c.expected.eULL);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, LogConfigInjection, testing::ValuesIn(kInjectionCases),
                         [](const testing::TestParamInfo<InjectionCase>& p) { return std::string(p.param.name); });

TEST(LogUniqueID, IdsFromManyThreadsAreDistinctAndUnbroken) {
    constexpr int kThreads = 8;
    constexpr int kEach = 2000;
    // Restarts the counter, which other tests may already have advanced; the fixed numbers below
    // depend on it.
    velmor::_LogUniqueID::_DepInjection(velmor::_EDepInjCmd::eInject);
    EXPECT_EQ(velmor::_LogUniqueID::_GetNextUniqueID(), 1);
    std::vector<std::vector<long long>> drawn(kThreads);
    // Holds each thread until all 8 have arrived, so that they draw at the same time instead of
    // one after the other.
    std::barrier start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            // Each thread appends to its own vector, and the outer one is not resized any more, so
            // no lock is needed that could hide a race in the id counter. The index is captured by
            // value because the loop goes on changing it.
            start.arrive_and_wait();
            for (int n = 0; n < kEach; ++n)
                drawn[i].push_back(velmor::_LogUniqueID::_GetNextUniqueID());
        });
    // The drawn ids may be read only after every thread has finished.
    for (std::thread& t : threads)
        t.join();
    std::vector<long long> all;
    for (const auto& ids : drawn)
        all.insert(all.end(), ids.begin(), ids.end());
    std::sort(all.begin(), all.end());
    // Id 1 was drawn above, so the 8 * 2000 ids of the threads must be 2 to 16001. After sorting,
    // position i has to hold i + 2; a duplicate or a gap breaks this from that position on, and
    // the ASSERT stops at the first mismatch.
    for (std::size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(all[i], static_cast<long long>(i) + 2);
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
