// The dependency manager over recording deputies: its construction's failures in the
// order they are tested, what each records and reports, the registration, the release
// of what it owns with its own pass, its text form and the start preamble.
#include <nanobind/nanobind.h>

#include "embedded_python.hpp"
#include "released_entries.hpp"
#include "report_capture.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwschoicesimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwssyssetup.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwstartuprules.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwstartuprules_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/fwconfig.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdepdirector_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcfailure.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcphase.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/fatallog.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/vmoexception_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_info.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/text_format.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace nb = nanobind;

namespace {
namespace VELMOR_TEST_FILE {

using namespace velmor;
using S = _ELcScope;
using Id = _ESubSysID;
using Reports = std::vector<std::string>;

// The pass that creates and releases everything here. A release with another value, such as kPass
// + 1 = 92, has to be ignored.
constexpr long long kPass = 91;

// Imports the manager's module and fetches one text up front, so that this loading is over before
// a test looks at reports.
struct TextsLoaded {
    TextsLoaded() {
        (void)nb::module_::import_(modpath::lcdepdirector);
        (void)_FwTDbCore::GetText(_EFwPhraseID::eFwSChoicesImpl_ParserProgName);
    }
};
// Base classes are constructed in the order they are listed, so the loading finishes before the
// capture starts. Swapping the two bases would let the capture see whatever the loading reports.
class ReportCapture : private TextsLoaded, public velmor::test::ReportCapture {};

// The recorded first set-up failure in its signed form, or none.
std::optional<int> RecordedFailure() {
    // Gives no value in three cases: no failure recorded, no code object at all, or a code that is
    // Python's None. Otherwise the code passes through Python's int conversion, so it compares
    // directly with Signed.
    const std::optional<_LcFailureFacts> facts = _LcFailure::_GetLcFailure();
    if (!facts || !facts->ec.is_valid() || facts->ec.is_none())
        return std::nullopt;
    return nb::cast<int>(nb::int_(facts->ec));
}
// Keeps an empty code empty, so a table entry of nullopt means that nothing may be recorded.
std::optional<int> Signed(std::optional<_EFwErrorCode> code_) {
    return code_ ? std::optional(toSInt(*code_)) : std::nullopt;
}

// Shared by all deputies of one fixture. They write to it by reference, and a test reads it or
// sets raiseAt between steps.
struct Journal {
    std::vector<std::string> calls;
    std::vector<std::string> releases;
    std::optional<S> raiseAt;  // the step whose deputies raise
    nb::object raised;         // what they raise; none: a ValueError of their own
};

class DepDirDeputy : public _LcSSysEnvoy {
public:
    DepDirDeputy(long long ppass_, Journal& journal_, bool answer_) : _LcSSysEnvoy(ppass_), answer_(answer_), journal_(journal_) {}
    // The call is journalled before anything can raise, so a step that fails still leaves its
    // entry, for instance "eLogging:eInject".
    bool _ProcDeputyCmd(std::optional<S> tgt_, std::optional<_EDepInjCmd> cmd_, const std::shared_ptr<_FwSSysConfigBase>&) override {
        journal_.calls.push_back(std::string(_EnumName(*deputyID())) + ":" + std::string(_EnumName(*cmd_)));
        if (tgt_ == journal_.raiseAt && journal_.raised.is_valid()) {
            // Puts the stored exception object itself into Python's error state under its own
            // type. This must come before the throw, because nb::python_error takes over the error
            // that is pending at that moment.
            PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(journal_.raised.ptr())), journal_.raised.ptr());
            throw nb::python_error();
        }
        // Python's int rejects the text with a ValueError that quotes it, which is how a test can
        // later find the words in the recorded message.
        if (tgt_ == journal_.raiseAt)
            (void)nb::module_::import_("builtins").attr("int")("deputy out of order");  // a ValueError
        return answer_;
    }
    void _CleanUpByOwnerRequest() override {
        // A deputy without an ID has no name to write, so it leaves no entry. The name is written
        // before the base class does its own release.
        if (deputyID())
            journal_.releases.push_back(std::string(_EnumName(*deputyID())));
        _LcSSysEnvoy::_CleanUpByOwnerRequest();
    }

private:
    bool answer_;
    // A reference, so the journal has to outlive each deputy.
    Journal& journal_;
};

// How one construction goes wrong, if at all.
struct Setup {
    // The defaults describe a construction that succeeds; a failing case changes just the field it
    // is about.
    bool bRules = true;            // a start-up policy at all
    bool bValidRules = true;       // not released
    bool bReleaseMode = true;      // the policy's
    bool bBadRoot = false;         // a package root without the framework's directories
    bool bWarden = true;
    bool bTrialInvalid = false;    // the trial start options do not parse
    // Given to the real construction of the start options, not to the trial one.
    std::vector<const char*> options{};
    bool bConfigTaken = false;     // another subsystem configuration supervisor exists
    // Refused means that the deputy is constructed without an ID, while failing means that it is
    // built normally but answers false to its command. They end in different codes, FE_LCSF_029
    // and FE_LCSF_090.
    bool bDeputyRefused = false;   // the logging deputy refuses its construction
    bool bDeputyFails = false;     // the logging deputy fails its step
    bool bLoggingReleaseOff = false;
    bool bThrows = false;          // building the start options raises
};

struct DepDirFixture {
    DepDirFixture() {
        // The recorded failure is shared by the whole process, so one left by an earlier test
        // would otherwise be read as this test's result.
        _LcFailure::_ClearInstance();
        rulesFace = nb::module_::import_(modpath::fwstartuprules).attr("_FwStartupRules")(kPass);
    }
    ~DepDirFixture() {
        // Managers go first, since they can still ask for the phase and hold objects of their own.
        // A manager the test has already released gets a second call, which must do nothing.
        for (const auto& m : managers)
            m->CleanUpByOwnerRequest(kPass);
        if (phase)
            phase->CleanUpByOwnerRequest(kPass);
        if (otherConfig)
            otherConfig->CleanUpByOwnerRequest(kPass);
        // Make may have switched this process-wide logging setting off, so it is put back to on
        // for the tests that follow.
        _LogConfig::_DepInjection(_EDepInjCmd::eInject, true);
        _LcFailure::_ClearInstance();
    }

    std::shared_ptr<_LcDepManager> Make(const Setup& s_) {
        // The policy made through Python is reused unless a case needs another root or release
        // mode. With only the release mode changed, the new policy copies the root directory of
        // the shared one, so that mode is the only difference.
        std::shared_ptr<_FwStartupRules> rules =
            s_.bBadRoot || !s_.bReleaseMode
                ? std::make_shared<_FwStartupRules>(kPass, s_.bReleaseMode,
                                                    s_.bBadRoot ? std::optional<std::string>("/nonexistent/velmor")
                                                                : _FwStartupRulesOf(rulesFace)->_velmorRootDir())
                : _FwStartupRulesOf(rulesFace);
        // This releases the shared policy itself, so a fixture used with bValidRules false cannot
        // build a working manager afterwards.
        if (!s_.bValidRules)
            rules->CleanUpByOwnerRequest(kPass);
        // A complete supervisor is built first and kept in the fixture, so that the manager's own
        // attempt finds the place taken.
        if (s_.bConfigTaken && !otherConfig) {
            auto options = _FwSChoicesImpl::Create(kPass, rules.get(), nb::list());
            otherConfig = _SSConfigSupervisor::Create(kPass, rules, _FwStartupSetup::Create(kPass, rules, options));
        }
        if (s_.bLoggingReleaseOff)
            _LogConfig::_DepInjection(_EDepInjCmd::eInject, false);
        nb::list words;
        for (const char* w : s_.options)
            words.append(nb::str(w));
        _LcDepManagerArgs args;
        // Only the manager is denied the policy; the object still exists, because the options
        // lambda below uses it.
        args.suPolicy = s_.bRules ? rules : nullptr;
        args.bIsLcWarden = s_.bWarden;
        // Reads the fixture's member at each call instead of copying the pointer now. A test can
        // therefore set the phase after Make, as the guard checks do. The fixture must stay where
        // it is while its managers live.
        args.phase = [this] { return phase; };
        // The trial call normally gets an empty list and passes; with bTrialInvalid it gets the
        // bad option. The second call gets the case's words. With options {"--no-such-option"},
        // the trial succeeds and the real construction fails. The setup is captured by copy, as
        // the argument of Make is often a temporary.
        args.startOptions = [rules, words, s_](long long ppass_, bool bTrial_) {
            if (s_.bThrows)
                throw std::runtime_error("options out of order");
            return _FwSChoicesImpl::Create(ppass_, rules.get(),
                                           bTrial_ && !s_.bTrialInvalid ? nb::list() : (bTrial_ ? Bogus() : words));
        };
        args.xcpText = &_LcDepXcpText;
        args.deputyMaker = [this, s_](Id id_, long long ppass_) {
            const bool bLogging = id_ == Id::eLogging;
            // Only the logging deputy can be made to answer false; the others succeed, so a failed
            // step can be traced to it.
            auto d = std::make_shared<DepDirDeputy>(ppass_, journal, !(bLogging && s_.bDeputyFails));
            d->_Construct(bLogging && s_.bDeputyRefused ? std::nullopt : std::optional<Id>(id_), S::eFullIPC);
            return d;
        };
        auto mgr = std::make_shared<_LcDepManager>(kPass);
        // Stored before the set-up runs, so the fixture also releases a manager whose set-up
        // fails.
        managers.push_back(mgr);
        mgr->_Setup(std::move(args));
        return mgr;
    }
    static nb::list Bogus() {
        nb::list l;
        l.append(nb::str("--no-such-option"));
        return l;
    }

    nb::object rulesFace;
    std::shared_ptr<_LcPhase> phase;  // the guard's state; none until a test sets one
    // Declared before managers and therefore destroyed after them, which keeps the deputies'
    // references valid.
    Journal journal;
    std::shared_ptr<_SSConfigSupervisor> otherConfig;
    std::vector<std::shared_ptr<_LcDepManager>> managers;
};

struct FailCase {
    const char* name;
    Setup setup;
    std::optional<_EFwErrorCode> recorded;
    Reports reports;  // beyond what the owned objects report of themselves, checked by prefix
};

// An empty report list means that no particular report is required, not that there is none.
// Recorded and reported codes usually belong together, as FE_LCSF_037 and "FTL -4037" do; a caught
// exception differs, recording FE_LCSF_088 but reporting -6323.
const FailCase kFailCases[] = {
    {"NoStartupPolicy", {.bRules = false}, _EFwErrorCode::FE_LCSF_026, {}},
    {"NoGuard", {.bWarden = false}, _EFwErrorCode::FE_LCSF_027, {}},
    {"PolicyNotValid", {.bValidRules = false}, _EFwErrorCode::FE_LCSF_037, {"FTL -4037"}},
    {"TrialOptionsInvalid", {.bTrialInvalid = true}, _EFwErrorCode::FE_LCSF_038, {"FTL -4038"}},
    {"GivenOptionsInvalidRecordNothing", {.options = {"--no-such-option"}}, std::nullopt, {}},
    {"FrameworkConfigInvalid", {.bBadRoot = true}, _EFwErrorCode::FE_LCSF_089, {"FTL -4089"}},
    {"SubsystemConfigRefused", {.bConfigTaken = true}, _EFwErrorCode::FE_LCSF_028, {}},
    {"DeputySupervisorRefused", {.bDeputyRefused = true}, _EFwErrorCode::FE_LCSF_029, {}},
    {"FirstStepFails", {.bDeputyFails = true}, _EFwErrorCode::FE_LCSF_090, {"FTL -4090"}},
    {"ReleaseModeOnButLoggingOff", {.bLoggingReleaseOff = true}, _EFwErrorCode::FE_LCSF_030, {}},
    {"ReleaseModeOffButLoggingOn", {.bReleaseMode = false}, _EFwErrorCode::FE_LCSF_031, {}},
    {"AnExceptionIsCaught", {.bThrows = true}, _EFwErrorCode::FE_LCSF_088, {"FTL -6323"}},
};

class LcDepManagerFailure : public testing::TestWithParam<FailCase> {};

TEST_P(LcDepManagerFailure, LeavesACleanedUpManagerAndRecordsItsCode) {
    const FailCase& c = GetParam();
    DepDirFixture f;
    ReportCapture capture;
    // A failed set-up neither throws nor returns null: the caller gets a manager that has already
    // cleaned itself up, and the checks below read it in that state.
    const auto mgr = f.Make(c.setup);
    EXPECT_EQ(mgr->lcScope(), std::nullopt);
    EXPECT_EQ(mgr->fwConfig(), nullptr);
    EXPECT_EQ(mgr->subsystemConfigSupervisor(), nullptr);
    EXPECT_TRUE(mgr->_isCleanedUp());
    // A failed manager must not stay registered, or the next construction would be refused because
    // of it.
    EXPECT_EQ(_LcDepManager::_Singleton(), nullptr);
    EXPECT_EQ(RecordedFailure(), Signed(c.recorded));
    const Reports reports = capture.Reports();
    // Each expected report must occur as a whole string; order does not matter and further reports
    // are allowed.
    for (const std::string& expected : c.reports)
        EXPECT_NE(std::find(reports.begin(), reports.end(), expected), reports.end()) << expected;
    EXPECT_EQ(mgr->UpdateLcScope(S::ePreIPC), _EExecutionCmdID::eStopOrNOK);
    mgr->CleanUpByOwnerRequest(kPass);  // the creator's release does nothing more
}

INSTANTIATE_TEST_SUITE_P(Table, LcDepManagerFailure, testing::ValuesIn(kFailCases),
                         [](const testing::TestParamInfo<FailCase>& p) { return std::string(p.param.name); });

TEST(LcDepManager, SucceedsInPreIPCRegisteredWithWhatItOwns) {
    DepDirFixture f;
    ReportCapture capture;
    const auto mgr = f.Make({});
    EXPECT_EQ(mgr->lcScope(), S::ePreIPC);
    EXPECT_EQ(_LcDepManager::_Singleton(), mgr.get());
    ASSERT_NE(mgr->fwConfig(), nullptr);
    EXPECT_TRUE(mgr->fwConfig()->isValid());
    ASSERT_NE(mgr->subsystemConfigSupervisor(), nullptr);
    // Reaching ePreIPC injects logging first and IPC second. The exact comparison also rules out
    // repeated calls or other deputies.
    EXPECT_EQ(f.journal.calls, (std::vector<std::string>{"eLogging:eInject", "eIPC:eInject"}));
    EXPECT_EQ(RecordedFailure(), std::nullopt);
    EXPECT_EQ(capture.Reports(), Reports{});

    // The one-step rule and a re-entry go through the same manager.
    EXPECT_EQ(mgr->UpdateLcScope(S::eFullIPC), _EExecutionCmdID::eStopOrNOK);
    // From ePreIPC the step to eFullIPC was refused because it skips eSemiIPC. This step is
    // accepted, so the refusal neither moved the scope nor spoiled the manager.
    EXPECT_EQ(mgr->UpdateLcScope(S::eSemiIPC), _EExecutionCmdID::eContinueOrOK);
    EXPECT_EQ(mgr->lcScope(), S::eSemiIPC);
}

TEST(LcDepManager, ASecondConstructionLeavesTheRegisteredOneAlone) {
    DepDirFixture f;
    const auto first = f.Make({});
    ASSERT_EQ(first->lcScope(), S::ePreIPC);
    ReportCapture capture;
    const auto second = f.Make({});
    EXPECT_EQ(RecordedFailure(), Signed(_EFwErrorCode::FE_LCSF_025));
    EXPECT_EQ(second->lcScope(), std::nullopt);
    // Releasing the refused manager must leave the registration alone, as it belongs to the first
    // one; the checks below would otherwise find no singleton.
    second->CleanUpByOwnerRequest(kPass);
    EXPECT_EQ(_LcDepManager::_Singleton(), first.get());
    EXPECT_EQ(first->lcScope(), S::ePreIPC);
    EXPECT_NE(first->fwConfig(), nullptr);
}

TEST(LcDepManager, ReleaseFreesWhatItOwnsWithItsOwnPass) {
    DepDirFixture f;
    const auto mgr = f.Make({});
    // Taken before the release, because the manager returns null for both afterwards. The shared
    // pointers also keep the objects alive so that their state can still be asked.
    const auto cfg = mgr->fwConfig();
    const auto sc = mgr->subsystemConfigSupervisor();
    // A wrong pass is ignored without an error: the scope stays at ePreIPC and the manager remains
    // usable.
    mgr->CleanUpByOwnerRequest(kPass + 1);  // not the creator's pass
    EXPECT_EQ(mgr->lcScope(), S::ePreIPC);
    mgr->CleanUpByOwnerRequest(kPass);
    // Deputies are released in the order they were injected, once each.
    EXPECT_EQ(f.journal.releases, (std::vector<std::string>{"eLogging", "eIPC"}));
    EXPECT_TRUE(cfg->_isCleanedUp());
    EXPECT_TRUE(sc->_isCleanedUp());
    EXPECT_EQ(mgr->lcScope(), std::nullopt);
    EXPECT_EQ(mgr->fwConfig(), nullptr);
    EXPECT_EQ(mgr->_ToStringAs("_LcDepManager"), std::nullopt);
    EXPECT_EQ(_LcDepManager::_Singleton(), nullptr);
    EXPECT_EQ(mgr->UpdateLcScope(S::eIdle), _EExecutionCmdID::eStopOrNOK);
}

TEST(LcDepManager, AStepWhoseDeputyRaisesEndsNOKWithTheWrappedException) {
    DepDirFixture f;
    const auto mgr = f.Make({});
    // Set after Make, so the construction itself succeeds and only the next step meets the
    // exception.
    f.journal.raiseAt = S::eSemiIPC;
    ReportCapture capture;
    EXPECT_EQ(mgr->UpdateLcScope(S::eSemiIPC), _EExecutionCmdID::eStopOrNOK);
    // The scope moves only when a step succeeds, so the manager still stands at ePreIPC.
    EXPECT_EQ(mgr->lcScope(), S::ePreIPC);
    EXPECT_EQ(RecordedFailure(), Signed(_EFwErrorCode::FE_LCSF_091));
    EXPECT_EQ(capture.Reports(), Reports{"FTL -4091"});
    // The original exception's text has to survive the wrapping, so the test searches for it
    // inside the recorded message.
    const std::string msg = nb::cast<std::string>(nb::str(_LcFailure::_GetLcFailure()->msg));
    EXPECT_NE(msg.find("deputy out of order"), std::string::npos) << msg;
}

// ---- The scope step's checks against the guard's lifecycle state

enum class GuardState { eRunning, eStopped, eFailed, eComponentFailed };

// Starts the director first and then sends at most one more request for the wanted state; eRunning
// needs none. eFailed and eComponentFailed send the same kind of fatal entry and differ only in
// the component it is filed under: the director itself or eXTask.
std::shared_ptr<_LcPhase> DepDirPhaseIn(GuardState state_) {
    auto phase = std::make_shared<_LcPhase>(kPass);
    auto fatal = [] {
        auto entry = _FatalLog::Create({.ej = {.errLogType = _ELogType::FTL, .errCode = 123}});
        entry->_SetErrorImpact(_EErrorImpact::eByFatalError);
        return std::shared_ptr<_LogItem>(velmor::test::ReleasedAtTestEnd(entry));
    };
    (void)phase->_SetLcPhase(_LcPhaseRequest::Of(_ELcCompID::eLcDirector, true));
    if (state_ == GuardState::eStopped)
        (void)phase->_SetLcPhase(_LcPhaseRequest::Of(_ELcCompID::eLcDirector, false));
    if (state_ == GuardState::eFailed)
        (void)phase->_SetLcPhase(_LcPhaseRequest::Of(_ELcCompID::eLcDirector, std::nullopt, fatal()));
    if (state_ == GuardState::eComponentFailed)
        (void)phase->_SetLcPhase(_LcPhaseRequest::Of(_ELcCompID::eXTask, std::nullopt, fatal()));
    return phase;
}

struct GuardCase {
    const char* name;
    GuardState state;
    // Seen from ePreIPC, eSemiIPC is a step up, eIdle a step down and ePreIPC the same scope,
    // which does work only with bReinject.
    S target;  // from ePreIPC
    bool bReinject;
    _EExecutionCmdID result;
    std::optional<_EFwErrorCode> recorded;
    S scopeAfter;
};

// A stopped director refuses both directions with FE_LCSF_033, but asking for the present scope
// without re-entry still continues, as there is nothing to do. A failed director refuses even down
// and re-entry with FE_LCSF_035. A failed component blocks only the way up, with FE_LCSF_036.
const GuardCase kGuardCases[] = {
    {"RunningStepsUp", GuardState::eRunning, S::eSemiIPC, false, _EExecutionCmdID::eContinueOrOK, std::nullopt, S::eSemiIPC},
    {"StoppedRefusesUp", GuardState::eStopped, S::eSemiIPC, false, _EExecutionCmdID::eStopOrNOK, _EFwErrorCode::FE_LCSF_033, S::ePreIPC},
    {"StoppedRefusesDown", GuardState::eStopped, S::eIdle, false, _EExecutionCmdID::eStopOrNOK, _EFwErrorCode::FE_LCSF_033, S::ePreIPC},
    {"StoppedKeepsThePlainSameScope", GuardState::eStopped, S::ePreIPC, false, _EExecutionCmdID::eContinueOrOK, std::nullopt, S::ePreIPC},
    {"FailedRefusesDown", GuardState::eFailed, S::eIdle, false, _EExecutionCmdID::eStopOrNOK, _EFwErrorCode::FE_LCSF_035, S::ePreIPC},
    {"FailedRefusesReentry", GuardState::eFailed, S::ePreIPC, true, _EExecutionCmdID::eStopOrNOK, _EFwErrorCode::FE_LCSF_035, S::ePreIPC},
    {"FailureStateRefusesUp", GuardState::eComponentFailed, S::eSemiIPC, false, _EExecutionCmdID::eStopOrNOK, _EFwErrorCode::FE_LCSF_036, S::ePreIPC},
    {"FailureStateLetsDown", GuardState::eComponentFailed, S::eIdle, false, _EExecutionCmdID::eContinueOrOK, std::nullopt, S::eIdle},
    {"FailureStateLetsReentry", GuardState::eComponentFailed, S::ePreIPC, true, _EExecutionCmdID::eContinueOrOK, std::nullopt, S::ePreIPC},
};

class LcDepManagerGuardCheck : public testing::TestWithParam<GuardCase> {};

TEST_P(LcDepManagerGuardCheck, DecidesTheStepByTheLifecycleState) {
    const GuardCase& c = GetParam();
    DepDirFixture f;
    const auto mgr = f.Make({});
    ASSERT_EQ(mgr->lcScope(), S::ePreIPC);
    // Set only now, so the construction ran without a phase and the state affects just the step
    // under test.
    f.phase = DepDirPhaseIn(c.state);
    // Has to come after the phase is built and before the step, or the check on the recorded code
    // would read the failure that produced the state.
    _LcFailure::_ClearInstance();  // what the state's own failures published
    ReportCapture capture;
    EXPECT_EQ(mgr->UpdateLcScope(c.target, c.bReinject), c.result);
    EXPECT_EQ(mgr->lcScope(), c.scopeAfter);
    EXPECT_EQ(RecordedFailure(), Signed(c.recorded));
    EXPECT_EQ(capture.Reports(), Reports{});  // a refusal records without a report
}

INSTANTIATE_TEST_SUITE_P(Table, LcDepManagerGuardCheck, testing::ValuesIn(kGuardCases),
                         [](const testing::TestParamInfo<GuardCase>& p) { return std::string(p.param.name); });

TEST(LcDepManager, AFrameworkExceptionOfADeputyIsReportedAsRaised) {
    DepDirFixture f;
    const auto mgr = f.Make({});
    const nb::object raised = _NewVmoBaseException(nb::handle(PyExc_ValueError)(nb::str("framework failure")));
    f.journal.raiseAt = S::eSemiIPC;
    f.journal.raised = raised;
    ReportCapture capture;
    EXPECT_EQ(mgr->UpdateLcScope(S::eSemiIPC), _EExecutionCmdID::eStopOrNOK);
    const std::string msg = nb::cast<std::string>(nb::str(_LcFailure::_GetLcFailure()->msg));
    // Exact equality, where the plain ValueError test only searches: a framework exception's text
    // fills the phrase as it is, and a second wrapping would change the string.
    EXPECT_EQ(msg, _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_LcDepManager_TID_004),
                               nb::cast<std::string>(nb::str(raised))));  // not wrapped again
    // Drops the journal's hold on the Python exception before the fixture is torn down.
    f.journal.raised = nb::object();
}

TEST(LcDepManager, TextFormNamesClassScopeAndGuardState) {
    DepDirFixture f;
    const auto mgr = f.Make({});
    // The class name is whatever the caller passes, here "Sub". The scope appears without its
    // leading e, and the guard state reads "None" because this fixture has no phase.
    const std::string expected = _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLcDepManager_ToString_01),
                                             std::string("Sub"), std::string("PreIPC"), std::string("None"));
    EXPECT_EQ(mgr->_ToStringAs("Sub"), expected);
}

TEST(LcDepStartPreamble, CarriesTheFreeThreadedMarkOnlyWithoutTheLock) {
    (void)TextsLoaded();
    const std::string mark = _FwTDbCore::GetText(_EFwPhraseID::eFwApiCore_StartPreamble_FT_Python);
    const std::string withLock = _LcDepStartPreamble(false);
    const std::string withoutLock = _LcDepStartPreamble(true);
    EXPECT_EQ(withLock.find(mark), std::string::npos);
    // The mark must directly follow the Python version, separated by one space, not merely occur
    // somewhere in the text.
    EXPECT_NE(withoutLock.find(_SystemInfo::_GetPythonVer() + " " + mark), std::string::npos);
    // The last dash line must begin 80 characters before the end of the preamble.
    EXPECT_EQ(withLock.rfind(std::string(_CommonDefines::_DASH_LINE_LONG)), withLock.size() - 80);
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
