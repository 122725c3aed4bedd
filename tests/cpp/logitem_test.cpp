// The log entry on fixed inputs with the clock injected: the header pieces in both
// layouts, on and off, the text with and without the blocks of a fatal entry, the
// colours, cloning, the task name taken at creation, and formatting while re-stamped.
#include <nanobind/nanobind.h>

#include "embedded_python.hpp"
#include "released_entries.hpp"
#include "report_capture.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logitem.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_EColorCode;
using velmor::_EErrorImpact;
using velmor::_ELogHeaderField;
using velmor::_ELogType;
using velmor::_LogHeaderSwitches;
using velmor::_LogItem;
using velmor::_LogValue;
using enum _ELogHeaderField;

// 22:40:09.123999 local time on 1 January 2026.
std::chrono::system_clock::time_point FixedMoment() {
    std::tm local{};
    // tm_year counts from 1900, so 126 gives 2026; tm_mon is left at 0, which is January.
    local.tm_year = 126;
    local.tm_mday = 1;
    local.tm_hour = 22;
    local.tm_min = 40;
    local.tm_sec = 9;
    // A negative value lets mktime work out whether daylight saving applies, so the wall time
    // comes out the same in whatever zone the test runs.
    local.tm_isdst = -1;
    // The 999 microseconds past the millisecond tell cutting from rounding: the headers expect
    // .123, where rounding would give .124.
    return std::chrono::system_clock::from_time_t(std::mktime(&local)) + std::chrono::microseconds(123999);
}

// What the error and fatal entries add, as fixed answers.
struct Extras {
    // With the defaults an entry adds nothing: no impact, no code, no call stack and two empty
    // values.
    std::optional<_EErrorImpact> impact = std::nullopt;
    std::optional<std::string> code = std::nullopt;
    std::optional<std::string> callstack = std::nullopt;
    _LogValue raisedBy = {};
    _LogValue nested = {};
};

// Answers the virtual queries from plain fields, so a table row can drive the formatting code of
// the base class through cases that otherwise need an error or fatal entry with real content.
class _TestEntry : public _LogItem {
public:
    Extras extras;

    std::optional<_EErrorImpact> errorImpact() const override { return extras.impact; }
    std::optional<std::string> _errorCode2String() const override { return extras.code; }
    std::optional<std::string> callstack() const override { return extras.callstack; }
    _LogValue _causedBySystemException() const override { return extras.raisedBy; }
    _LogValue _nestedLogXcp() const override { return extras.nested; }

    // Publishes the record changed by edit_.
    void Edit(void (*edit_)(_Data&)) {
        // The current record is copied, the copy is edited, and only then is it published as a
        // whole. The published record is never changed in place, so a reader that still holds the
        // old one sees it unaltered.
        auto d = std::make_shared<_Data>(*_GetData());
        edit_(*d);
        _Publish(std::move(d));
    }
};

// Writes one complete switch set, the user set if bUserFmt_ is true and the framework set
// otherwise. All twelve switches are passed explicitly, so the result does not depend on what was
// set before. The highlight mode is passed as absent because it belongs to neither set.
void Inject(bool bUserFmt_, _LogHeaderSwitches s_) {
    _LogItem::_ClsDepInjection(velmor::_EDepInjCmd::eInject,
                               {.bHLMode = std::nullopt,
                                .bUserFmt = bUserFmt_,
                                .includeUniqueID = s_[eUniqueID],
                                .includeTimestamp = s_[eTimestamp],
                                .includeTaskName = s_[eTaskName],
                                .includeTaskID = s_[eTaskID],
                                .includeFuncName = s_[eFuncName],
                                .includeFileName = s_[eFileName],
                                .includeLineNo = s_[eLineNo],
                                .includeCallstack = s_[eCallstack],
                                .includeRaisedByInfo = s_[eRaisedByInfo],
                                .includeEuNum = s_[eEuNum],
                                .includeErrImp = s_[eErrorImpact],
                                .includeExecPhase = s_[eTExecPhase]});
}

// Works on its own copy of the switches, so the constants passed in stay as they are and can serve
// as the base of many cases.
_LogHeaderSwitches Without(_LogHeaderSwitches s_, std::initializer_list<_ELogHeaderField> off_) {
    for (const _ELogHeaderField f : off_)
        s_.Set(f, false);
    return s_;
}

// The class-level switches and the clock, fixed for each test and restored after it.
class LogItemFormat : public testing::Test {
protected:
    void SetUp() override {
        // Both sets are read before a test can change them, since TearDown writes exactly these
        // values back.
        fw_ = _LogItem::_GetHeaderSwitches(false);
        user_ = _LogItem::_GetHeaderSwitches(true);
        velmor::_LogUtil::_SetClock(&FixedMoment);
    }
    void TearDown() override {
        Inject(false, fw_);
        Inject(true, user_);
        // Compact output is not saved in SetUp but put back to the fixed value true, so tests of
        // this fixture start from the compact layout.
        _LogItem::_SetCompactOutputFormat(true);
        // A null clock takes the injected function out again, so that later tests do not go on
        // seeing the fixed moment.
        velmor::_LogUtil::_SetClock(nullptr);
    }

    _LogHeaderSwitches fw_;
    _LogHeaderSwitches user_;
};

// The switches at load.
const _LogHeaderSwitches kFw(0xfff);
// Five of the twelve switches are taken away. Seven stay on: timestamp, task name, task ID, file
// name, line number, call stack and raised-by information.
const _LogHeaderSwitches kUser = Without(kFw, {eUniqueID, eEuNum, eFuncName, eErrorImpact, eTExecPhase});

// One row of the table. The defaults describe a plain entry under the load-time switches, so a row
// names only what departs from them. Designated initializers must follow the order of declaration,
// so moving a member here means reordering the rows that use it.
struct FormatCase {
    const char* name;
    _ELogType t;
    _LogValue taskName = {};
    _LogValue taskID = {};
    _LogValue shortMsg = {};
    _LogValue longMsg = {};
    std::optional<long long> uniqueID = std::nullopt;  // stamped afterwards
    std::optional<int> phase = std::nullopt;           // stamped afterwards
    _LogValue xrn = {};
    // Each row has both sets, because the entry itself picks between them by its type and phase;
    // changing the set that is not picked has no effect on the text.
    _LogHeaderSwitches fw = kFw;
    _LogHeaderSwitches user = kUser;
    bool compact = true;
    Extras extras = {};
    // Reaches records that set-up does not yield. An omitted short message still counts as a
    // present, empty text, and the line ends in a blank after the header; only clearing ms through
    // an edit gives the "-" for no message at all.
    void (*edit)(_LogItem::_Data&) = nullptr;
    // Null means that no header is expected, as for FREE, which is not the same as an empty one.
    const char* header = nullptr;  // none
    const char* text = "";
};

// Phase numbers as they show up in the header, for example xph:31. An ERR entry stamped with 31 or
// 21 is formatted with the framework set, one stamped with 43 with the user set.
constexpr int kRunnable = 31;
constexpr int kFwHandling = 21;
constexpr int kXTaskRun = 43;

// The line ends and the two-line raisedBy text are there to test the joining of blocks. A trailing
// line end must not leave an empty line. The call stack lines keep their own indentation, while
// each line of the other two blocks gets a tab, so "KeyError: x\nmore\n" becomes "\tKeyError:
// x\n\tmore".
const Extras kFatalExtras{.impact = std::nullopt,
                          .code = std::nullopt,
                          .callstack = "  at a\n  at b\n",
                          .raisedBy = "KeyError: x\nmore\n",
                          .nested = "nested\n"};

// The expected strings follow two choices. Layout: INF, WNG, KPI and XINF use the compact form of
// time, type and task name unless compact is off, while ERR and XERR use the full one. Switches: X
// types take the user set, INF, WNG and KPI the framework set, and ERR goes by its phase. So ERR
// with no phase or with 43 shows [worker:7], and with 31 shows [worker:7|-|xph:31], where the dash
// stands for an absent run number. Impact and the fatal blocks follow the type instead, so
// ERR(EF8) appears even with no phase stamped.
const FormatCase kFormatCases[] = {
    {.name = "InfoCompact", .t = _ELogType::INF, .taskName = "worker", .taskID = 7, .shortMsg = "hello",
     .header = "[22:40:09.123][INF][worker]", .text = "[22:40:09.123][INF][worker] hello"},
    {.name = "CompactWithoutStamp", .t = _ELogType::WNG, .taskName = "worker", .shortMsg = "careful",
     .fw = Without(kFw, {eTimestamp}), .header = "[WNG][worker]", .text = "[WNG][worker] careful"},
    {.name = "CompactWithoutStampAndName", .t = _ELogType::WNG_URGENT, .taskName = "worker", .shortMsg = "careful",
     .fw = Without(kFw, {eTimestamp, eTaskName}), .header = "[WNG]", .text = "[WNG] careful"},
    {.name = "CompactShowsNoUniqueIdNorCode", .t = _ELogType::KPI, .taskName = "worker", .shortMsg = "k",
     .uniqueID = 42, .phase = kRunnable, .extras = {.impact = std::nullopt, .code = "-1", .callstack = {}},
     .header = "[22:40:09.123][KPI][worker]", .text = "[22:40:09.123][KPI][worker] k"},
    {.name = "ApiTypeCompactUsesUserSet", .t = _ELogType::XINF, .taskName = "worker", .shortMsg = "x",
     .user = Without(kUser, {eTaskName}), .header = "[22:40:09.123][XINF]", .text = "[22:40:09.123][XINF] x"},
    {.name = "ErrorUserSetWithoutPhase", .t = _ELogType::ERR, .taskName = "worker", .taskID = 7, .shortMsg = "bad",
     .longMsg = "why", .uniqueID = 42, .header = "[22:40:09.123][ERR][worker:7]",
     .text = "[22:40:09.123][ERR][worker:7] bad - why"},
    {.name = "ErrorFrameworkSetInRunnablePhase", .t = _ELogType::ERR, .taskName = "worker", .taskID = 7,
     .shortMsg = "bad", .uniqueID = 42, .phase = kRunnable, .header = "[42][22:40:09.123][ERR][worker:7|-|xph:31]",
     .text = "[42][22:40:09.123][ERR][worker:7|-|xph:31] bad"},
    {.name = "ErrorNotStampedShowsNoUniqueId", .t = _ELogType::ERR, .taskName = "worker", .taskID = 7,
     .shortMsg = "bad", .phase = kFwHandling, .header = "[22:40:09.123][ERR][worker:7|-|xph:21]",
     .text = "[22:40:09.123][ERR][worker:7|-|xph:21] bad"},
    {.name = "ErrorRunNumber", .t = _ELogType::ERR, .taskName = "worker", .taskID = 7, .shortMsg = "bad",
     .phase = kRunnable, .xrn = 3, .header = "[22:40:09.123][ERR][worker:7|3|xph:31]",
     .text = "[22:40:09.123][ERR][worker:7|3|xph:31] bad"},
    {.name = "ErrorInApplicationPhaseUsesUserSet", .t = _ELogType::ERR, .taskName = "worker", .taskID = 7,
     .shortMsg = "bad", .uniqueID = 42, .phase = kXTaskRun, .header = "[22:40:09.123][ERR][worker:7]",
     .text = "[22:40:09.123][ERR][worker:7] bad"},
    {.name = "ErrorTaskIdWithoutName", .t = _ELogType::ERR, .taskName = "worker", .taskID = 7, .shortMsg = "bad",
     .user = Without(kUser, {eTaskName}), .header = "[22:40:09.123][ERR][7]", .text = "[22:40:09.123][ERR][7] bad"},
    {.name = "ErrorNameWithoutId", .t = _ELogType::ERR, .taskName = "worker", .shortMsg = "bad",
     .header = "[22:40:09.123][ERR][worker]", .text = "[22:40:09.123][ERR][worker] bad"},
    {.name = "ErrorWithoutStampOpensWithBracket", .t = _ELogType::ERR, .taskName = "worker", .taskID = 7,
     .shortMsg = "bad", .user = Without(kUser, {eTimestamp}), .header = "[ERR][worker:7]",
     .text = "[ERR][worker:7] bad"},
    {.name = "ErrorWithoutMainBlock", .t = _ELogType::ERR, .taskName = "worker", .taskID = 7, .shortMsg = "bad",
     .user = Without(kUser, {eTimestamp, eTaskName, eTaskID, eFuncName, eFileName}), .header = "[ERR]",
     .text = "[ERR] bad"},
    {.name = "ErrorWithoutMainBlockKeepsUniqueId", .t = _ELogType::ERR, .taskName = "worker", .shortMsg = "bad",
     .uniqueID = 42, .phase = kRunnable, .fw = Without(kFw, {eTimestamp, eTaskName, eTaskID}),
     .extras = {.impact = std::nullopt, .code = "-7", .callstack = {}}, .header = "[42][ERR]", .text = "[42][ERR] bad"},
    {.name = "ApiErrorLabel", .t = _ELogType::XERR_NSY, .taskName = "worker", .taskID = 7, .shortMsg = "bad",
     .header = "[22:40:09.123][XERR][worker:7]", .text = "[22:40:09.123][XERR][worker:7] bad"},
    {.name = "ErrorImpactAndCode", .t = _ELogType::ERR, .taskName = "worker", .taskID = 7, .shortMsg = "bad",
     .uniqueID = 42, .phase = kRunnable,
     .extras = {.impact = _EErrorImpact::eByFatalError, .code = "-10103", .callstack = {}},
     .header = "[42][22:40:09.123][ERR(EF9):-10103][worker:7|-|xph:31]",
     .text = "[42][22:40:09.123][ERR(EF9):-10103][worker:7|-|xph:31] bad"},
    {.name = "ImpactSwitchFollowsTheTypeNotThePhase", .t = _ELogType::ERR, .taskName = "worker", .shortMsg = "bad",
     .extras = {.impact = _EErrorImpact::eByUserError, .code = "-10103", .callstack = {}},
     .header = "[22:40:09.123][ERR(EF8):-10103][worker]", .text = "[22:40:09.123][ERR(EF8):-10103][worker] bad"},
    {.name = "NoImpactShowsThreeDigits", .t = _ELogType::ERR, .taskName = "worker", .shortMsg = "bad",
     .extras = {.impact = _EErrorImpact::eNoImpact, .code = std::nullopt, .callstack = {}},
     .header = "[22:40:09.123][ERR(000)][worker]", .text = "[22:40:09.123][ERR(000)][worker] bad"},
    {.name = "ApiErrorImpactUsesTheUserSwitch", .t = _ELogType::XERR, .taskName = "worker", .shortMsg = "bad",
     .extras = {.impact = _EErrorImpact::eByUserError, .code = std::nullopt, .callstack = {}},
     .header = "[22:40:09.123][XERR][worker]", .text = "[22:40:09.123][XERR][worker] bad"},
    {.name = "FullLayoutWhenCompactIsOff", .t = _ELogType::INF, .taskName = "worker", .taskID = 7, .shortMsg = "hi",
     .compact = false, .header = "[22:40:09.123][INF][worker:7]", .text = "[22:40:09.123][INF][worker:7] hi"},
    {.name = "FreeHasNoHeaderAndNoLeadingBlanks", .t = _ELogType::FREE, .taskName = "worker",
     .shortMsg = "  free ", .text = "free "},
    {.name = "EmptyShortMessageIsPresent", .t = _ELogType::INF, .taskName = "worker",
     .header = "[22:40:09.123][INF][worker]", .text = "[22:40:09.123][INF][worker] "},
    {.name = "NeitherMessage", .t = _ELogType::INF, .taskName = "worker",
     .edit = [](_LogItem::_Data& d) { d.ms = {}; }, .header = "[22:40:09.123][INF][worker]",
     .text = "[22:40:09.123][INF][worker] -"},
    {.name = "LongMessageOnly", .t = _ELogType::INF, .taskName = "worker", .longMsg = " why ",
     .edit = [](_LogItem::_Data& d) { d.ms = {}; }, .header = "[22:40:09.123][INF][worker]",
     .text = "[22:40:09.123][INF][worker]  why "},
    {.name = "NoStampShowsThePlaceholder", .t = _ELogType::INF, .taskName = "worker", .shortMsg = "late",
     .edit = [](_LogItem::_Data& d) { d.tst.reset(); }, .header = "[--:--:--.---][INF][worker]",
     .text = "[--:--:--.---][INF][worker] late"},
    {.name = "FatalBlocksUnderTheGroupLabel", .t = _ELogType::FTL_IE, .taskName = "worker", .shortMsg = "boom", .extras = kFatalExtras,
     .header = "[22:40:09.123][FTL][worker]",
     .text = "[22:40:09.123][FTL][worker] boom\n\tCall stack:\n  at a\n  at b\n\tRaised by:\n\tKeyError: x\n\tmore"
             "\n\tNested log exception:\n\tnested"},
    {.name = "FatalBlocksOffKeepNested", .t = _ELogType::FTL, .taskName = "worker", .shortMsg = "boom",
     .fw = Without(kFw, {eCallstack, eRaisedByInfo}), .extras = kFatalExtras,
     .header = "[22:40:09.123][FTL][worker]",
     .text = "[22:40:09.123][FTL][worker] boom\n\tNested log exception:\n\tnested"},
    {.name = "ApiFatalBlocksFollowTheUserSwitches", .t = _ELogType::XFTL, .taskName = "worker", .shortMsg = "boom",
     .user = Without(kUser, {eCallstack}), .extras = kFatalExtras, .header = "[22:40:09.123][XFTL][worker]",
     .text = "[22:40:09.123][XFTL][worker] boom\n\tRaised by:\n\tKeyError: x\n\tmore\n\tNested log exception:\n\tnested"},
    {.name = "ErrorHasNoBlocks", .t = _ELogType::ERR, .taskName = "worker", .shortMsg = "bad", .extras = kFatalExtras,
     .header = "[22:40:09.123][ERR][worker]", .text = "[22:40:09.123][ERR][worker] bad"},
};

// The parameter comes in through WithParamInterface rather than TestWithParam, because
// LogItemFormat already derives from testing::Test and a second such base would be ambiguous.
class LogItemHeaderAndText : public LogItemFormat, public testing::WithParamInterface<FormatCase> {};

TEST_P(LogItemHeaderAndText, OnFixedInputs) {
    const FormatCase& c = GetParam();
    // Both sets are injected for every row, even if the row changes neither, so no row depends on
    // the switches left by another.
    Inject(false, c.fw);
    Inject(true, c.user);
    _LogItem::_SetCompactOutputFormat(c.compact);
    // The entry is first built empty and set up in a separate step, which leaves room to place the
    // extras before set-up runs and could ask for them.
    const auto entry = velmor::test::ReleasedAtTestEnd(std::make_shared<_TestEntry>());
    entry->extras = c.extras;
    entry->_SetUp({.logType = c.t,
                   .taskName = c.taskName,
                   .taskID = c.taskID,
                   .shortMsg = c.shortMsg,
                   .longMsg = c.longMsg,
                   .cloneby = std::monostate(),
                   .doSkipSetup = false,
                   .xrn = c.xrn,
                   .bXTaskTask = std::nullopt});
    // Unique ID and phase are not part of set-up but stamped on afterwards. A row without them
    // leaves the fields of the adaptation unset, and the entry then shows neither, as in
    // [22:40:09.123][ERR][worker:7].
    velmor::_LogItemAdaptation stamp;
    if (c.uniqueID)
        stamp.uniqueID = *c.uniqueID;
    if (c.phase)
        stamp.eTaskExecPhaseID = velmor::_LogTaskXPhase(*c.phase);
    entry->_Adapt(stamp);
    // The edit comes last, so neither set-up nor the stamp can fill in again what it cleared.
    if (c.edit != nullptr)
        entry->Edit(c.edit);
    EXPECT_EQ(entry->header(), c.header != nullptr ? std::optional<std::string>(c.header) : std::nullopt);
    EXPECT_EQ(entry->ToString(), c.text);
    // The text can be had from the entry, from its record interface and through its packet; all
    // three must agree, whichever way a caller takes.
    EXPECT_EQ(entry->_recStr(), c.text);
    EXPECT_EQ(entry->_logPacket()->_recToStr(), c.text);
}

// The row's name becomes the suffix of the test name, so it must be unique in the table and made
// of letters and digits.
INSTANTIATE_TEST_SUITE_P(Table, LogItemHeaderAndText, testing::ValuesIn(kFormatCases),
                         [](const testing::TestParamInfo<FormatCase>& p) { return std::string(p.param.name); });

// ---- Colours and record types of the packet.

struct ColorCase {
    _ELogType t;
    _EColorCode color;
    velmor::_ELRType lr;
};

// Colour and record type are chosen separately. WNG_URGENT is red like an error but is still
// recorded as LR_WNG, and variants such as XERR_NSY and FTL_SOX share the record type of their
// group.
constexpr ColorCase kColorCases[] = {
    {_ELogType::FREE, _EColorCode::NONE, velmor::_ELRType::LR_FREE},
    {_ELogType::TRC, _EColorCode::NONE, velmor::_ELRType::LR_TRC},
    {_ELogType::XDBG, _EColorCode::NONE, velmor::_ELRType::LR_DBG},
    {_ELogType::INF, _EColorCode::NONE, velmor::_ELRType::LR_INF},
    {_ELogType::KPI, _EColorCode::BLUE, velmor::_ELRType::LR_KPI},
    {_ELogType::XWNG, _EColorCode::YELLOW, velmor::_ELRType::LR_WNG},
    {_ELogType::WNG_URGENT, _EColorCode::RED, velmor::_ELRType::LR_WNG},
    {_ELogType::XERR_NSY, _EColorCode::RED, velmor::_ELRType::LR_ERR},
    {_ELogType::FTL_SOX, _EColorCode::RED, velmor::_ELRType::LR_FTL},
};

class LogItemColor : public testing::TestWithParam<ColorCase> {};

TEST_P(LogItemColor, IsFixedInThePacketAtCreation) {
    const ColorCase& c = GetParam();
    auto entry = _LogItem::Create({.logType = c.t});
    const std::shared_ptr<velmor::_LogPacket> packet = entry->_logPacket();
    EXPECT_EQ(packet->_recColor(), c.color);
    EXPECT_EQ(packet->_recType(), c.lr);
    // Kept in a local variable because get_if returns a pointer into the variant, which has to
    // outlive the checks below.
    const velmor::_LogPacket::_Item recItem = packet->_recItem();
    const auto* item = std::get_if<std::shared_ptr<velmor::_IRDLogRP>>(&recItem);
    ASSERT_NE(item, nullptr);
    // The cast converts to the interface type first, so that the same base address is compared on
    // both sides; the packet must refer to this very entry and not to a copy.
    EXPECT_EQ(item->get(), static_cast<velmor::_IRDLogRP*>(entry.get()));
    entry->_Adapt({.logType = _ELogType::INF});
    EXPECT_EQ(entry->_logPacket()->_recColor(), c.color);  // a new type does not repaint the packet
    entry->CleanUp();
}

INSTANTIATE_TEST_SUITE_P(Table, LogItemColor, testing::ValuesIn(kColorCases),
                         [](const testing::TestParamInfo<ColorCase>& p) { return std::string(velmor::_EnumName(p.param.t)); });

// ---- Construction, cloning and release.

TEST(LogItem, CloneSharesTheFieldsAndThePacket) {
    auto source = _LogItem::Create({.logType = _ELogType::ERR, .taskName = "worker", .taskID = 5, .shortMsg = "bad"});
    source->_Adapt({.uniqueID = 9});
    // The log type is left out because a clone takes it, like the other fields, from its source.
    auto clone = _LogItem::Create({.logType = std::nullopt, .cloneby = std::shared_ptr<const _LogItem>(source)});
    EXPECT_TRUE(clone->isValid());
    // The pointers are compared, so this asks for one shared packet and not for two equal ones.
    EXPECT_EQ(clone->_logPacket(), source->_logPacket());
    EXPECT_EQ(clone->uniqueID(), _LogValue(9));
    EXPECT_EQ(clone->ToString(), source->ToString());
    clone->_Adapt({.uniqueID = 10});
    EXPECT_EQ(source->uniqueID(), _LogValue(9));  // the clone's stamp is its own
    // The clone got task ID 5 from its source. An error is its own task's for 5 and a foreign one
    // for 6, while an empty ID matches no task.
    EXPECT_TRUE(clone->IsMyTaskError(5));
    EXPECT_FALSE(clone->IsMyTaskError({}));
    EXPECT_TRUE(clone->IsForeignTaskError(6));
    // Source and clone are released one by one, since each has its own record even though they
    // share the packet.
    source->CleanUp();
    clone->CleanUp();
}

// A capture that starts once the texts are fetched: the first fetch of the process
// creates the text database, which may print lines of its own.
struct TextsFetched {
    TextsFetched() { (void)velmor::_LogText(velmor::_EFwPhraseID::eMisc_VLogApi_AutoGeneratedFatalError); }
};
// Base classes are constructed in the order they are listed, so the texts are fetched before the
// capture starts. With the two swapped, lines printed by that first fetch could end up among the
// reports.
class TextCapture : private TextsFetched, public velmor::test::ReportCapture {};

TEST(LogItem, CloneSourceThatIsNoEntryIsReported) {
    const TextCapture capture;
    // Made without going through Create, so it was never set up and is not valid as a source.
    auto invalid = std::make_shared<_LogItem>();
    auto fromInvalid = _LogItem::Create({.logType = std::nullopt, .cloneby = std::shared_ptr<const _LogItem>(invalid)});
    auto fromOther = _LogItem::Create({.logType = std::nullopt, .cloneby = velmor::_NotALogItem{}});
    // The same unusable source as above, but with set-up skipped.
    auto skipped = _LogItem::Create({.logType = std::nullopt, .cloneby = velmor::_NotALogItem{}, .doSkipSetup = true});
    EXPECT_FALSE(fromInvalid->isValid() || fromOther->isValid() || skipped->isValid());
    // Both clones are invalid but in different states: the one from an invalid entry does not
    // count as cleaned up, the one from something that is no entry does.
    EXPECT_FALSE(fromInvalid->_isCleanedUp());
    EXPECT_TRUE(fromOther->_isCleanedUp());
    // The whole list is compared, so the three creations together must give exactly one report.
    EXPECT_EQ(capture.Reports(), std::vector<std::string>{"FTL " + std::to_string(velmor::toSInt(velmor::_EFwErrorCode::VFE_00433))});
}

TEST(LogItem, ReleaseThroughTheNonErrorPacketCleansTheEntryUp) {
    auto info = _LogItem::Create({.logType = _ELogType::INF, .shortMsg = "x"});
    auto error = _LogItem::Create({.logType = _ELogType::ERR, .shortMsg = "x"});
    // Both entries are released through their packets, the way it happens once a line has been put
    // out. Only the INF entry goes with its packet.
    info->_logPacket()->_CleanUp();
    error->_logPacket()->_CleanUp();
    EXPECT_TRUE(info->isInvalid());
    EXPECT_EQ(info->_logPacket(), nullptr);
    // A released entry can still be asked for its text and header; it answers with an empty string
    // and no header.
    EXPECT_EQ(info->ToString(), "");
    EXPECT_EQ(info->header(), std::nullopt);
    EXPECT_TRUE(error->isValid());  // an error entry outlives its output
    error->_ForceCleanUp();
    EXPECT_TRUE(error->isInvalid());
}

// ---- The task name of a header formatted on another thread.

TEST_F(LogItemFormat, HeaderShowsTheCreatingThreadNeverTheFormattingOne) {
    // The task name is switched off while the entry is created and switched on again only for
    // formatting, so the name in the header must have been noted at creation whatever the switches
    // said then.
    Inject(false, Without(kFw, {eTaskName}));
    std::shared_ptr<_LogItem> entry;
    _LogValue creator;
    // Creation runs on a different thread from the formatting below, otherwise both names would be
    // equal and the test could not tell them apart. The two variables are filled there and read
    // only after the call has returned.
    velmor::test::RunOnAttachedThreads(1, [&](int) {
        entry = _LogItem::Create({.logType = _ELogType::INF, .shortMsg = "m"});
        creator = velmor::_CurrentThreadName();
    });
    ASSERT_TRUE(creator.text() != nullptr);
    Inject(false, kFw);
    EXPECT_EQ(entry->header(), "[22:40:09.123][INF][" + *creator.text() + "]");
    EXPECT_TRUE(entry->dtaskName().isNone());  // formatting writes nothing into the entry

    // With bXTaskTask given as false the name is left out altogether, so the header ends after the
    // type.
    auto unnamed = _LogItem::Create({.logType = _ELogType::INF, .shortMsg = "m", .bXTaskTask = false});
    EXPECT_EQ(unnamed->header(), "[22:40:09.123][INF]");
    entry->CleanUp();
    unnamed->CleanUp();
}

// ---- Class-level switches.

TEST_F(LogItemFormat, InjectionSetsTheChosenSetOnly) {
    // Checks the starting point first: the bits compared below mean something only if earlier
    // tests have put the load-time sets back.
    EXPECT_EQ(_LogItem::_GetHeaderSwitches(false).bits(), kFw.bits());
    EXPECT_EQ(_LogItem::_GetHeaderSwitches(true).bits(), kUser.bits());
    // Taking the injection back switches off task name and task ID in the framework set, so ten of
    // its twelve switches stay on; the user set is not touched.
    _LogItem::_ClsDepInjection(velmor::_EDepInjCmd::eDeInject, {});
    EXPECT_EQ(_LogItem::_GetHeaderSwitches(false).bits(), Without(kFw, {eTaskName, eTaskID}).bits());
    EXPECT_EQ(_LogItem::_GetHeaderSwitches(true).bits(), kUser.bits());
    _LogItem::_ClsDepInjection(velmor::_EDepInjCmd::eInject, {.bHLMode = false, .bUserFmt = true, .includeUniqueID = true});
    EXPECT_FALSE(_LogItem::_IsHighlightingEnabled());
    // The user set does not take up the unique ID even when asked to, and switches not mentioned
    // in the call keep their state, so the bits are still those of kUser.
    EXPECT_EQ(_LogItem::_GetHeaderSwitches(true).bits(), kUser.bits());
    // Highlighting is switched on again here because TearDown restores the header sets but passes
    // no highlight mode.
    _LogItem::_ClsDepInjection(velmor::_EDepInjCmd::eInject, {.bHLMode = true});
}

// ---- Formatting while the entry is re-stamped.

TEST(LogItem, FormattingWhileStampedFromOtherThreads) {
    constexpr int kFormatters = 4;
    constexpr int kRounds = 2000;
    auto entry = _LogItem::Create({.logType = _ELogType::ERR, .taskName = "worker", .taskID = 1, .shortMsg = "bad"});
    // Four formatting threads and the stamping one make five arrivals, so none begins its rounds
    // before all are running and the work overlaps.
    std::barrier start(kFormatters + 1);
    std::atomic<int> lines{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kFormatters; ++i)
        threads.emplace_back([&] {
            start.arrive_and_wait();
            for (int n = 0; n < kRounds; ++n)
                lines += entry->ToString().find("bad") != std::string::npos ? 1 : 0;
        });
    threads.emplace_back([&] {
        start.arrive_and_wait();
        // Message, unique ID and task ID change in one call. Every message written starts with
        // "bad", as does the first one, so a formatter must find that word whichever state it
        // meets.
        for (int n = 0; n < kRounds; ++n)
            entry->_Adapt({.shortMsg = std::string("bad ") + std::to_string(n), .uniqueID = n + 1, .taskID = n});
    });
    for (std::thread& t : threads)
        t.join();
    // Each of the 4 formatters adds one for each of its 2000 lines, so a single line without the
    // message would bring the sum below 8000.
    EXPECT_EQ(lines.load(), kFormatters * kRounds);
    entry->CleanUp();
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
