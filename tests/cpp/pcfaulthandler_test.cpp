// The error handler over a stub owner and a stub lifecycle delegate: set-up and its
// refusals, filing, the error-processing decision as one table, the reconciliation of
// foreign fatal errors, and the release of the table by clean-up and repeated set-up.
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include "embedded_python.hpp"
#include "released_entries.hpp"
#include "report_capture.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/errorjournal.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/pcfaulthandler.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {
namespace VELMOR_TEST_FILE {

namespace nb = nanobind;
using velmor::_EErrorImpact;
using velmor::_EExecutionCmdID;
using velmor::_ELogType;
using velmor::_EPcFaultHandlerCBID;
using velmor::_ErrorJournal;
using velmor::_LogItem;
using velmor::_Mutex;
using velmor::_PcErrorList;
using velmor::_PcTaskEmblemView;
using Code = velmor::_EFwErrorCode;
using Cmd = _EExecutionCmdID;
using CB = _EPcFaultHandlerCBID;

// Task 7 is the handler's own, 9 the usual foreign one. 11 is given to entries placed straight
// into the stored list, so they share no task with the pending errors of the reconciliation test,
// whose tasks start at 101.
constexpr long long kSelf = 7;
constexpr long long kOther = 9;
constexpr long long kThird = 11;

// The impact is a required argument here, so an entry made by this helper has one before it is
// filed. Tests rely on the returned handle being the filed object itself and compare pointers with
// it.
std::shared_ptr<_ErrorJournal> Entry(long long task_, _ELogType t_, _EErrorImpact ei_, long long uid_) {
    auto e = _ErrorJournal::Create({.errLogType = t_, .errCode = 5, .taskID = task_, .shortMsg = "m"});
    e->_Adapt({.uniqueID = uid_});
    e->_SetErrorImpact(ei_);
    return velmor::test::ReleasedAtTestEnd(e);
}
// Fatal in both senses: the log type is FTL and the impact is eByFatalError.
std::shared_ptr<_ErrorJournal> Fatal(long long task_, long long uid_) {
    return Entry(task_, _ELogType::FTL, _EErrorImpact::eByFatalError, uid_);
}

// Gives the text expected from ReportCapture for a fatal report, so expected lists can be written
// as codes.
std::string Report(Code c_) {
    return "FTL " + std::to_string(velmor::toSInt(c_));
}

// Both answers are read from plain fields at each call, so a test can still change them after
// handing the delegate to the handler. The decision test does so once its errors are filed.
class StubDelegate : public velmor::_ILcDelegate {
public:
    StubDelegate() : _ILcDelegate(0) {}
    bool _PxyHasLcAnyFailureState() override { return failure; }
    bool _PxyIsLcDelegateModeShutdown() override { return shutdown; }
    bool failure = false;
    bool shutdown = false;
};

// Keeps what one callback received. curFE shares the entry, so its identity can be compared later,
// and the optional list keeps "no list passed" apart from "an empty list passed".
struct Call {
    CB cbID;
    std::shared_ptr<_LogItem> curFE;
    std::optional<_PcErrorList> lstFFE;
};

// An owner as the runnable and the framework task will be, with every answer set by the test.
class StubOwner : public velmor::_PcFaultHandler {
public:
    // Read from the field at every call, which lets a test take the emblem away after set-up, as
    // the NoEmblem row does.
    std::optional<_PcTaskEmblemView> _PcOwnerTaskEmblem() override { return emblem; }
    bool _PcOwnerHasTaskError() override { return hasTaskError; }
    bool _PcOwnerHasXrNumber() override { return hasXrn; }
    bool _PcOwnerIsAborting() override { return aborting; }
    Cmd _PcOwnerStateCommand() override { return state; }
    std::string _PcOwnerClassName() override { return "StubOwner"; }
    // Returned by value, so the handler works on a copy of the list. The test's list changes
    // through the two overrides below, not through edits to this answer.
    std::optional<_PcErrorList> _GetStoredFFEsList() override { return stored; }
    // Empties the list but leaves the optional engaged. An absent list stays absent, and that
    // difference matters: the StoredListNone row expects a report for it, an empty list does not
    // cause one.
    void _ClearStoredFFEsList() override {
        if (stored)
            stored->clear();
    }
    void _UpdateSFFEsPS() override {
        // Drops entries that are invalid or no longer pending. In the row StoredResolvedIsPruned
        // the stored list {1} has the impact eNoImpact and becomes {} here.
        if (stored)
            std::erase_if(*stored, [](const auto& e_) { return e_->isInvalid() || !e_->isPendingResolution(); });
    }
    // Records the call before answering, so tests can check how often the handler called back,
    // with which ID and with which entries.
    Cmd _ProcErrorHandlerCallback(CB cbID_, std::shared_ptr<_LogItem> curFE_, std::optional<_PcErrorList> lstFFE_) override {
        calls.push_back({cbID_, std::move(curFE_), std::move(lstFFE_)});
        return callbackAnswer;
    }

    // These defaults describe an owner that passes set-up without a report, so a test changes just
    // the answers it is about.
    std::optional<_PcTaskEmblemView> emblem = _PcTaskEmblemView{.dtaskUID = kSelf, .dtaskName = "Task_7"};
    bool hasTaskError = true;
    bool hasXrn = true;
    bool aborting = false;
    Cmd state = Cmd::eContinueOrOK;
    // Absent until a test assigns a list. Processing a foreign fatal error without one ends in
    // eAbortOrFailed with VFE_00490, so tests that expect the callback assign an empty list first.
    std::optional<_PcErrorList> stored;
    Cmd callbackAnswer = Cmd::eStopOrNOK;
    std::vector<Call> calls;
};

class PcFaultHandler : public testing::Test {
protected:
    void SetUp() override {
        (void)velmor::test::RunPython("pass");
        (void)owner->_ToString();  // creates the text database, which prints, before any capture
    }
    // Runs even when an ASSERT has ended the test body early, so the owner is cleaned up on that
    // path too.
    void TearDown() override { owner->CleanUp(); }
    // Dereferences the emblem, so it has to be called while the emblem is still there, before any
    // reset().
    void Listen() { owner->emblem->hasForeignErrorListnerTaskRight = true; }
    // Both steps are needed for a regular processing: with set-up alone, _ProcErrors treats the
    // call as unexpected, as the NoDelegate row shows.
    void SetUpWithDelegate() {
        owner->_SetUpPcEH(ma);
        owner->_PcSetLcDelegate(delegate);
    }

    // The mutex is created by the test and lent to the handler. Tests use it on their own as well,
    // to check that it outlives a clean-up and to block it from another thread.
    std::shared_ptr<_Mutex> ma = _Mutex::Create();
    std::shared_ptr<StubOwner> owner = std::make_shared<StubOwner>();
    std::shared_ptr<StubDelegate> delegate = std::make_shared<StubDelegate>();
};

// ---- Set-up.

TEST_F(PcFaultHandler, NotSetUpAnswersNeutrallyAndSilently) {
    velmor::test::ReportCapture capture;
    // An empty answer means "not set up"; a handler that is set up without the listener right
    // answers false instead. Other tests use this difference to tell whether set-up succeeded.
    EXPECT_EQ(owner->_isForeignErrorListener(), std::nullopt);
    EXPECT_EQ(owner->_curOwnError(), nullptr);
    EXPECT_EQ(owner->_ToString(), "");
    EXPECT_FALSE(owner->_AddError(Fatal(kSelf, 1)));
    EXPECT_EQ(owner->_ProcErrors(), Cmd::eAbortOrFailed);
    EXPECT_TRUE(capture.Reports().empty());
    EXPECT_TRUE(owner->calls.empty());
}

// The three flags say what the owner can provide. An empty reports list stands for a successful
// set-up.
struct SetUpCase {
    const char* name;
    bool emblem, taskError, xrn;
    std::vector<Code> reports;
};
// The second row lacks both the emblem and the task error yet expects one report, VFE_00499: the
// check stops at the first thing missing, and the emblem comes before the task error.
const SetUpCase kSetUpCases[] = {
    {"NothingMissing", true, true, true, {}},
    {"NoEmblemNoTaskError", false, false, true, {Code::VFE_00499}},
    {"NoTaskError", true, false, true, {Code::VFE_00500}},
    {"NoXrNumber", true, true, false, {Code::VFE_00501}},
};
class PcFaultHandlerSetUp : public PcFaultHandler, public testing::WithParamInterface<SetUpCase> {};
TEST_P(PcFaultHandlerSetUp, ChecksTheOwnerInOrder) {
    const SetUpCase& c = GetParam();
    if (!c.emblem)
        owner->emblem.reset();
    owner->hasTaskError = c.taskError;
    owner->hasXrn = c.xrn;
    velmor::test::ReportCapture capture;
    owner->_SetUpPcEH(ma);
    std::vector<std::string> expected;
    for (Code r : c.reports)
        expected.push_back(Report(r));
    EXPECT_EQ(capture.Reports(), expected);
    // A reported problem also means that nothing was set up, so the listener question has an
    // answer exactly in the row without reports.
    EXPECT_EQ(owner->_isForeignErrorListener().has_value(), c.reports.empty());
}
INSTANTIATE_TEST_SUITE_P(Table, PcFaultHandlerSetUp, testing::ValuesIn(kSetUpCases),
                         [](const testing::TestParamInfo<SetUpCase>& p) { return std::string(p.param.name); });

TEST_F(PcFaultHandler, NullMutexSetsNothing) {
    // Without a mutex the handler stays in its not-set-up state, which shows in the empty listener
    // answer.
    owner->_SetUpPcEH(nullptr);
    EXPECT_EQ(owner->_isForeignErrorListener(), std::nullopt);
}

TEST_F(PcFaultHandler, RepeatedSetUpReportsAndReleasesTheEarlierTable) {
    Listen();
    owner->_SetUpPcEH(ma);
    auto observed = Fatal(kOther, 1);
    // Filing a foreign entry needs the listener right, hence Listen() before the first set-up. The
    // entry goes to the first table, the one the second set-up has to release.
    ASSERT_TRUE(owner->_AddError(observed));
    velmor::test::ReportCapture capture;
    owner->_SetUpPcEH(ma);
    // The repeated call is reported but still takes effect: the handler is usable afterwards and
    // accepts another entry of the same task 9.
    EXPECT_EQ(capture.Reports(), std::vector{Report(Code::VFE_00498)});
    EXPECT_EQ(owner->_isForeignErrorListener(), true);
    EXPECT_TRUE(observed->isInvalid()) << "the earlier table's bin still holds the entry";
    EXPECT_TRUE(owner->_AddError(Fatal(kOther, 2))) << "the new table files";
}

TEST_F(PcFaultHandler, CleanUpLeavesTheOwnersMutexAndAllowsAFreshSetUp) {
    owner->_SetUpPcEH(ma);
    ASSERT_TRUE(owner->_AddError(Fatal(kSelf, 1)));
    owner->CleanUp();
    // The clean-up releases the handler's own content and leaves alone the mutex it was given.
    EXPECT_TRUE(ma->_isValid());
    EXPECT_EQ(owner->_isForeignErrorListener(), std::nullopt);
    // After a clean-up and this reset, set-up counts as a first one and reports nothing. A second
    // set-up without a clean-up in between reports VFE_00498.
    owner->ResetCleanupFlag();
    velmor::test::ReportCapture capture;
    owner->_SetUpPcEH(ma);
    EXPECT_TRUE(capture.Reports().empty());
    EXPECT_EQ(owner->_isForeignErrorListener(), false);
}

// ---- Filing.

struct FileCase {
    const char* name;
    bool listener;
    // A function rather than an entry, because the table is initialised before any test runs,
    // while entries have to be made inside the test, after SetUp has run.
    std::function<std::shared_ptr<_LogItem>()> entry;
    // What _AddError returns. True does not mean that the entry was kept, which is why ownBinKept
    // is a separate field.
    bool answer;
    std::vector<Code> reports;
    bool ownBinKept;
};
// NoErrorImpact and Invalid answer true although nothing is kept: there is nothing to file, and
// that is no failure. ForeignToListener also leaves the own bin empty, since its entry goes to the
// table of foreign bins. OwnClone is refused with VFE_00507, the code a bin also reports for an
// entry that is not pending.
const FileCase kFileCases[] = {
    {"OwnFatal", false, [] { return Fatal(kSelf, 1); }, true, {}, true},
    {"OwnUserError", false, [] { return Entry(kSelf, _ELogType::ERR, _EErrorImpact::eByUserError, 1); }, true, {}, true},
    {"NoErrorImpact", false, [] { return Entry(kSelf, _ELogType::ERR, _EErrorImpact::eNoImpact, 1); }, true, {}, false},
    {"Invalid", false,
     [] {
         auto e = Fatal(kSelf, 1);
         e->CleanUp();
         return e;
     },
     true, {}, false},
    {"NoErrorEntry", false, [] { return std::make_shared<_LogItem>(); }, false, {}, false},
    {"OwnClone", false, [] { return Fatal(kSelf, 1)->Clone(); }, false, {Code::VFE_00507}, false},
    {"ForeignWithoutListenerRight", false, [] { return Fatal(kOther, 1); }, false, {Code::VFE_00502}, false},
    {"ForeignToListener", true, [] { return Fatal(kOther, 1); }, true, {}, false},
};
class PcFaultHandlerFile : public PcFaultHandler, public testing::WithParamInterface<FileCase> {};
TEST_P(PcFaultHandlerFile, AnswersAndReports) {
    const FileCase& c = GetParam();
    if (c.listener)
        Listen();
    owner->_SetUpPcEH(ma);
    // Made before the capture starts, so the expected list covers what _AddError itself reports.
    auto entry = c.entry();
    velmor::test::ReportCapture capture;
    EXPECT_EQ(owner->_AddError(entry), c.answer);
    std::vector<std::string> expected;
    for (Code r : c.reports)
        expected.push_back(Report(r));
    EXPECT_EQ(capture.Reports(), expected);
    // Compares object identity. When nothing was kept the handler answers null, which differs from
    // the entry, so the comparison gives false as the row expects.
    EXPECT_EQ(owner->_curOwnError() == entry, c.ownBinKept);
}
INSTANTIATE_TEST_SUITE_P(Table, PcFaultHandlerFile, testing::ValuesIn(kFileCases),
                         [](const testing::TestParamInfo<FileCase>& p) { return std::string(p.param.name); });

TEST_F(PcFaultHandler, SecondOwnEntryOverwritesNotAndDuplicateCounts) {
    owner->_SetUpPcEH(ma);
    auto first = Fatal(kSelf, 1);
    ASSERT_TRUE(owner->_AddError(first));
    // A different own entry, ID 2, is refused while ID 1 is still pending. Filing ID 1 again
    // answers true, because that entry is already where it belongs.
    EXPECT_FALSE(owner->_AddError(Fatal(kSelf, 2)));
    EXPECT_TRUE(owner->_AddError(first));
    EXPECT_EQ(owner->_curOwnError(), first);
}

TEST_F(PcFaultHandler, FrcLinkedOwnErrorIsNoCurrentError) {
    owner->_SetUpPcEH(ma);
    auto e = Fatal(kSelf, 1);
    ASSERT_TRUE(owner->_AddError(e));
    // Once linked, the own error is no longer answered as the current one, although it was filed
    // and never cleaned up by the test.
    e->_UpdateErrorImpact(_EErrorImpact::eNIByFrcLinkage);
    EXPECT_EQ(owner->_curOwnError(), nullptr);
}

TEST_F(PcFaultHandler, TextHasOwnAndForeignParts) {
    Listen();
    owner->_SetUpPcEH(ma);
    const std::string text = owner->_ToString();
    // rfind with position 0 can match at index 0 alone, so this is a prefix check. The "-" after
    // the colon stands where an own error would appear; none has been filed here.
    EXPECT_EQ(text.rfind("PcFaultHandler[Task_7]: -", 0), 0U) << text;
    EXPECT_NE(text.find("Foreign error bins"), std::string::npos) << text;
}

TEST_F(PcFaultHandler, DefaultCallbackReportsAndAborts) {
    // A plain handler, not the stub, because the stub overrides the callback whose default is
    // under test. It needs no set-up for this call.
    velmor::_PcFaultHandler plain;
    velmor::test::ReportCapture capture;
    EXPECT_EQ(plain._ProcErrorHandlerCallback(CB::eProcessObservedForeignFatalErrors, nullptr, std::nullopt),
              Cmd::eAbortOrFailed);
    EXPECT_EQ(capture.Reports(), std::vector{Report(Code::VFE_00487)});
}

// ---- The decision of the error processing.

enum class OwnError { eNone, eUser, eFatal };
// The defaults describe a handler that is set up, has a delegate and has nothing filed, so a row
// names just what departs from that. Designated initialisers must follow the declaration order, so
// a new field has to be placed with the existing rows in mind.
struct DecideCase {
    const char* name;
    bool setUp = true;
    bool emblem = true;
    bool delegate = true;
    bool aborting = false;
    bool shutdown = false;
    bool failure = false;
    bool fwHub = false;
    bool listener = false;
    OwnError own = OwnError::eNone;
    bool foreignFatal = false;
    // Passed on to _ProcErrors. When true, an own error is left out of the decision.
    bool feOnly = false;
    // Takes the stored list away altogether, which is not the same as an empty list.
    bool storedNone = false;
    Cmd result = Cmd::eContinueOrOK;
    // Empty means that the callback must not be called at all.
    std::optional<CB> callback = std::nullopt;
    std::vector<Code> reports = {};
};
// Callback answers Stop, the state command is Continue: the two are told apart. Without a
// log manager the implementation-error entry of an unexpected call is reported instead.
const DecideCase kDecideCases[] = {
    {.name = "NotSetUp", .setUp = false, .result = Cmd::eAbortOrFailed},
    {.name = "NoEmblem", .emblem = false, .result = Cmd::eStopOrNOK, .callback = CB::eAbortTaskDueToUnexpectedCall,
     .reports = {Code::VFE_00488, Code::FE_00025}},
    {.name = "NoDelegate", .delegate = false, .result = Cmd::eStopOrNOK, .callback = CB::eAbortTaskDueToUnexpectedCall,
     .reports = {Code::VFE_00488, Code::FE_00025}},
    {.name = "Aborting", .aborting = true, .result = Cmd::eStopOrNOK, .callback = CB::eAbortTaskDueToUnexpectedCall,
     .reports = {Code::VFE_00488, Code::FE_00025}},
    {.name = "DelegateShutdown", .shutdown = true, .result = Cmd::eStopOrNOK,
     .callback = CB::eAbortTaskDueToUnexpectedCall, .reports = {Code::VFE_00488, Code::FE_00025}},
    {.name = "UnexpectedBeforeFailure", .aborting = true, .failure = true, .result = Cmd::eStopOrNOK,
     .callback = CB::eAbortTaskDueToUnexpectedCall, .reports = {Code::VFE_00488, Code::FE_00025}},
    {.name = "LcFailure", .failure = true, .own = OwnError::eFatal},
    {.name = "NothingToDo"},
    {.name = "OwnFatalFwHub", .fwHub = true, .own = OwnError::eFatal, .result = Cmd::eStopOrNOK,
     .callback = CB::eProcessFwHubLcFailure},
    {.name = "OwnFatalOther", .own = OwnError::eFatal, .result = Cmd::eStopOrNOK, .callback = CB::eAbortTaskDueToLcFailure},
    {.name = "OwnUserError", .own = OwnError::eUser},
    {.name = "OwnErrorBeforeForeign", .listener = true, .own = OwnError::eFatal, .foreignFatal = true,
     .result = Cmd::eStopOrNOK, .callback = CB::eAbortTaskDueToLcFailure},
    {.name = "ForeignOnlyIgnoresOwn", .listener = true, .own = OwnError::eFatal, .foreignFatal = true, .feOnly = true,
     .result = Cmd::eStopOrNOK, .callback = CB::eProcessObservedForeignFatalErrors},
    {.name = "ForeignOnlyWithoutRight", .own = OwnError::eFatal, .feOnly = true, .result = Cmd::eAbortOrFailed,
     .reports = {Code::VFE_00489}},
    {.name = "StoredListNone", .listener = true, .foreignFatal = true, .storedNone = true, .result = Cmd::eAbortOrFailed,
     .reports = {Code::VFE_00490}},
    {.name = "NewForeignFatal", .listener = true, .foreignFatal = true, .result = Cmd::eStopOrNOK,
     .callback = CB::eProcessObservedForeignFatalErrors},
};
// Rows that combine conditions fix the precedence. With aborting and failure both set, the
// unexpected call wins. With failure and an own fatal error, the answer is Continue and no
// callback follows. An own fatal error comes before a foreign one unless feOnly is set, and feOnly
// without the listener right ends in VFE_00489.
class PcFaultHandlerDecide : public PcFaultHandler, public testing::WithParamInterface<DecideCase> {};
TEST_P(PcFaultHandlerDecide, FirstMatchingRowWins) {
    const DecideCase& c = GetParam();
    if (c.listener)
        Listen();
    // Dereferences the emblem, so it has to stay ahead of the reset further down, even for the
    // NoEmblem row.
    owner->emblem->isFwHub = c.fwHub;
    owner->stored = c.storedNone ? std::nullopt : std::optional<_PcErrorList>(_PcErrorList{});
    if (c.setUp)
        owner->_SetUpPcEH(ma);
    if (c.delegate)
        owner->_PcSetLcDelegate(delegate);
    if (c.own != OwnError::eNone) {
        // Filing works just on a handler that is set up, so a row with an own error must leave
        // setUp at true.
        ASSERT_TRUE(owner->_AddError(c.own == OwnError::eFatal ? Fatal(kSelf, 1)
                                                               : Entry(kSelf, _ELogType::ERR, _EErrorImpact::eByUserError, 1)));
    }
    if (c.foreignFatal) {
        // Accepted from a listener alone, so every row with foreignFatal also sets listener;
        // otherwise the test would stop here.
        ASSERT_TRUE(owner->_AddError(Fatal(kOther, 2)));
    }
    // Taken away after set-up and filing, so that the processing is the step that meets an owner
    // without an emblem.
    if (!c.emblem)
        owner->emblem.reset();
    // The disturbing states are switched on last, so they affect the processing and not the
    // preparation above.
    owner->aborting = c.aborting;
    delegate->shutdown = c.shutdown;
    delegate->failure = c.failure;
    velmor::test::ReportCapture capture;
    EXPECT_EQ(owner->_ProcErrors(c.feOnly), c.result);
    std::vector<std::string> expected;
    for (Code r : c.reports)
        expected.push_back(Report(r));
    EXPECT_EQ(capture.Reports(), expected);
    // An ASSERT, because the next check reads calls[0], which does not exist when the callback was
    // not called.
    ASSERT_EQ(owner->calls.size(), c.callback ? 1U : 0U);
    if (c.callback) {
        EXPECT_EQ(owner->calls[0].cbID, *c.callback);
    }
}
INSTANTIATE_TEST_SUITE_P(Table, PcFaultHandlerDecide, testing::ValuesIn(kDecideCases),
                         [](const testing::TestParamInfo<DecideCase>& p) { return std::string(p.param.name); });

TEST_F(PcFaultHandler, OwnFatalErrorGoesToTheCallbackAndStays) {
    SetUpWithDelegate();
    auto e = Fatal(kSelf, 1);
    ASSERT_TRUE(owner->_AddError(e));
    EXPECT_EQ(owner->_ProcErrors(), Cmd::eStopOrNOK);
    ASSERT_EQ(owner->calls.size(), 1U);
    // The callback gets the filed object itself, and processing does not use it up: it is still
    // the current own error afterwards.
    EXPECT_EQ(owner->calls[0].curFE, e);
    EXPECT_EQ(owner->_curOwnError(), e);
}

// A processing that found nothing reads no list until the next filing: whatever is filed
// after it, own or foreign, the next processing still sees.
struct FiledAfterCase {
    const char* name;
    bool listener;
    long long task;
    CB callback;
};
// One row for each place an entry can go, the own bin and the foreign table, since filing into
// either has to end the "nothing found" state.
const FiledAfterCase kFiledAfterCases[] = {
    {"OwnFatal", false, kSelf, CB::eAbortTaskDueToLcFailure},
    {"ForeignFatal", true, kOther, CB::eProcessObservedForeignFatalErrors},
};
class PcFaultHandlerFiledAfter : public PcFaultHandler, public testing::WithParamInterface<FiledAfterCase> {};
TEST_P(PcFaultHandlerFiledAfter, NextProcessingSeesTheEntry) {
    const FiledAfterCase& c = GetParam();
    if (c.listener)
        Listen();
    // Needed by the foreign row, where an absent list would end the processing in eAbortOrFailed
    // before the callback.
    owner->stored = _PcErrorList{};
    SetUpWithDelegate();
    // Run twice on purpose: the first pass finds nothing, and the second starts from that
    // remembered result, the state in which a newly filed entry could be missed.
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(owner->_ProcErrors(), Cmd::eContinueOrOK);
    ASSERT_TRUE(owner->_AddError(Fatal(c.task, 1)));
    EXPECT_EQ(owner->_ProcErrors(), Cmd::eStopOrNOK);
    ASSERT_EQ(owner->calls.size(), 1U);
    EXPECT_EQ(owner->calls[0].cbID, c.callback);
}
INSTANTIATE_TEST_SUITE_P(Table, PcFaultHandlerFiledAfter, testing::ValuesIn(kFiledAfterCases),
                         [](const testing::TestParamInfo<FiledAfterCase>& p) { return std::string(p.param.name); });

// Held by another thread for at most this long: a processing that waits for it gets it then.
constexpr std::chrono::seconds kHoldLimit{2};

TEST_F(PcFaultHandler, NothingFiledTakesNotTheOwnersMutex) {
    SetUpWithDelegate();
    ASSERT_EQ(owner->_ProcErrors(), Cmd::eContinueOrOK);  // found nothing once: the lists stay unread
    // Shared by the two threads, hence atomic: held tells that the mutex is taken, done that the
    // processing returned, gaveUp that the holder ran into its time limit.
    std::atomic<bool> held{false}, done{false}, gaveUp{false};
    std::thread holder([&] {
        if (!ma->Take())
            return;
        held = true;
        const auto deadline = std::chrono::steady_clock::now() + kHoldLimit;
        // Keeps the mutex until the processing has returned or two seconds have passed. The limit
        // keeps the test from hanging if the processing does wait for the mutex.
        while (!done && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        // If the processing waits for the mutex, done cannot become true before Give(), so the
        // loop runs out after two seconds and this stores true. If it does not wait, done normally
        // ends the loop early and this stores false.
        gaveUp = !done;
        (void)ma->Give();
    });
    // The processing must not start before the mutex is really held; otherwise it could pass
    // without having shown anything.
    const auto deadline = std::chrono::steady_clock::now() + kHoldLimit;
    while (!held && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_TRUE(held);
    EXPECT_EQ(owner->_ProcErrors(), Cmd::eContinueOrOK);
    done = true;
    // gaveUp is written by the other thread, so it is read after the join. The thread also uses
    // these locals by reference and has to end before they do.
    holder.join();
    EXPECT_FALSE(gaveUp) << "the processing waited for the owner's mutex";
}

TEST_F(PcFaultHandler, UnexpectedCallLineGoesThroughTheLoggingInterface) {
    owner->_SetUpPcEH(ma);  // no delegate: an unexpected call
    (void)velmor::test::RunPython("import io, sys\nsys._pcfh_saved = sys.stdout\nsys.stdout = io.StringIO()\n");
    (void)owner->_ProcErrors();
    // Reads the text and restores sys.stdout in one script, ahead of the check, so a failing check
    // does not leave Python's output redirected.
    nb::dict out = velmor::test::RunPython(
        "import sys\ntext = sys.stdout.getvalue()\nsys.stdout = sys._pcfh_saved\ndel sys._pcfh_saved\n");
    const std::string text = nb::cast<std::string>(out["text"]);
    // The processing was an unexpected call, and its "[EHdl]" line must not show up in the
    // redirected output.
    EXPECT_EQ(text.find("[EHdl]"), std::string::npos) << "a debug line past the level filter: " << text;
}

// ---- Reconciliation of pending and stored foreign fatal errors.

struct ReconcileCase {
    const char* name;
    std::vector<long long> pending;  // unique ids of pending foreign fatal errors, one task each
    std::vector<long long> stored;   // unique ids of stored entries, still pending resolution
    bool storedResolved = false;     // the stored entries are no longer pending resolution
    Cmd result;
    bool callback;
    // Compared as a sequence, so the order counts: it is the order in which the pending errors
    // were filed.
    std::vector<long long> reported;  // unique ids passed in lstFFE_; empty: none
    // Tells whether the handler cleared the list. The stub's callback stores nothing back, so 0
    // remains after a reported change, while an unchanged set of two keeps its 2.
    std::size_t storedAfter;
};
// OneReplaced has two entries on both sides, {1, 3} and {1, 2}, so comparing sizes would not be
// enough. In SameSetAnyOrder the stored entries are other objects of another task, so the match
// rests on the unique IDs, whatever their order. PendingGone shows that a set that became empty is
// a change as well.
const ReconcileCase kReconcileCases[] = {
    {"SameSetAnyOrder", {1, 2}, {2, 1}, false, Cmd::eContinueOrOK, false, {}, 2},
    {"OneMorePending", {1, 2}, {1}, false, Cmd::eStopOrNOK, true, {1, 2}, 0},
    {"OneReplaced", {1, 3}, {1, 2}, false, Cmd::eStopOrNOK, true, {1, 3}, 0},
    {"StoredResolvedIsPruned", {2}, {1}, true, Cmd::eStopOrNOK, true, {2}, 0},
    {"PendingGone", {}, {1}, false, Cmd::eStopOrNOK, true, {}, 0},
    {"NothingAnywhere", {}, {}, false, Cmd::eContinueOrOK, false, {}, 0},
};
class PcFaultHandlerReconcile : public PcFaultHandler, public testing::WithParamInterface<ReconcileCase> {};
TEST_P(PcFaultHandlerReconcile, TellsOnlyAChangedSet) {
    const ReconcileCase& c = GetParam();
    Listen();
    // The list has to exist, even when empty, before the rows below push into it.
    owner->stored = _PcErrorList{};
    SetUpWithDelegate();
    ASSERT_TRUE(owner->_AddError(Fatal(kSelf, 99)));  // ignored by a foreign-only call, and no "nothing to do"
    long long task = 100;
    for (long long uid : c.pending) {
        // The counter is raised first, so the tasks are 101, 102 and so on. A separate task for
        // each error is needed because a bin holds one current error and would refuse a second
        // one.
        ASSERT_TRUE(owner->_AddError(Fatal(++task, uid)));
    }
    // Placed directly into the owner's list instead of being filed, as if an earlier processing
    // had stored them. With storedResolved they carry eNoImpact and are due for pruning.
    for (long long uid : c.stored)
        owner->stored->push_back(
            Entry(kThird, _ELogType::FTL, c.storedResolved ? _EErrorImpact::eNoImpact : _EErrorImpact::eByFatalError, uid));
    EXPECT_EQ(owner->_ProcErrors(true), c.result);
    ASSERT_EQ(owner->calls.size(), c.callback ? 1U : 0U);
    if (c.callback) {
        EXPECT_EQ(owner->calls[0].cbID, CB::eProcessObservedForeignFatalErrors);
        std::vector<long long> reported;
        // An absent list is read as an empty one here, so that a single comparison serves both;
        // the check on has_value() below tells them apart.
        for (const auto& e : owner->calls[0].lstFFE.value_or(_PcErrorList{}))
            reported.push_back(*e->uniqueID().integer());
        EXPECT_EQ(reported, c.reported);
        // When no pending error is left, the handler passes no list at all instead of an empty
        // one, as in PendingGone.
        EXPECT_EQ(owner->calls[0].lstFFE.has_value(), !c.reported.empty());
    }
    EXPECT_EQ(owner->stored->size(), c.storedAfter);
}
INSTANTIATE_TEST_SUITE_P(Table, PcFaultHandlerReconcile, testing::ValuesIn(kReconcileCases),
                         [](const testing::TestParamInfo<ReconcileCase>& p) { return std::string(p.param.name); });

TEST_F(PcFaultHandler, KeyboardInterruptWhileFilingIsBooked) {
    class Interrupted : public StubOwner {
        std::optional<_PcTaskEmblemView> _PcOwnerTaskEmblem() override {
            // exchange clears the flag as it reads it, so the interrupt strikes once and later
            // questions for the emblem are answered normally.
            if (std::exchange(interrupt, false))
                (void)velmor::test::RunPython("raise KeyboardInterrupt");
            return emblem;
        }

    public:
        bool interrupt = false;
    };
    auto interrupted = std::make_shared<Interrupted>();
    interrupted->_SetUpPcEH(ma);
    // Set after set-up, so that the interrupt falls into _AddError and not into the set-up, which
    // asks the owner as well.
    interrupted->interrupt = true;
    EXPECT_FALSE(interrupted->_AddError(Fatal(kSelf, 42)));
    const auto booked = velmor::_FwSSCommon::_LastBookedKBI();
    ASSERT_TRUE(booked.has_value());
    // The booked text has to contain the unique ID of the entry being filed, so the interrupt can
    // be traced to it. 42 is used nowhere else in these tests.
    EXPECT_NE(booked->find("42"), std::string::npos) << *booked;
    // This owner is local to the test; TearDown cleans up the fixture's owner and does not reach
    // it.
    interrupted->CleanUp();
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
