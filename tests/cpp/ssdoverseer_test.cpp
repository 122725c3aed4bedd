// The deputy supervisor with recording deputies: the transition table, the order of
// the deputies in a step, where a walk stops, refused constructions and the release;
// and the dependency manager's scope steps over it.
#include <nanobind/nanobind.h>

#include "embedded_python.hpp"
#include "report_capture.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwschoicesimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwssyssetup.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwstartupsetup.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcfailure.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcscopestep.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ssdoverseer.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nb = nanobind;

namespace {
namespace VELMOR_TEST_FILE {

using namespace velmor;
using S = _ELcScope;
using Id = _ESubSysID;
using T = _ESingleScopeTransID;
using Reports = std::vector<std::string>;

// The same value goes into each Create call and each CleanUpByOwnerRequest in this file.
constexpr long long kPass = 83;

// Bases are built in the order they are listed, so as the first base of the capture below this
// imports the text module and looks up one phrase before capturing begins. Whatever that loading
// reports stays out of the lists a test compares.
struct TextsLoaded {
    TextsLoaded() {
        (void)nb::module_::import_("velmorrte._zoln._rfw.fwtdb.fwtdbcore");
        (void)_FwTDbCore::GetText(_EFwPhraseID::eFwSChoicesImpl_ParserProgName);
    }
};
class ReportCapture : private TextsLoaded, public velmor::test::ReportCapture {};

// Every call of a deputy, as "<subsystem>:<command>", and every release.
struct Journal {
    std::vector<std::string> calls;
    std::vector<std::string> releases;
};

// Keeps only a reference to the journal, which must therefore outlive every deputy; Fixture sees
// to that by declaring its journal before the members that hold deputies.
class RecordingDeputy : public _LcSSysEnvoy {
public:
    RecordingDeputy(long long ppass_, Journal& journal_) : _LcSSysEnvoy(ppass_), journal_(journal_) {}
    // Writes the entry before answering, so a deputy that refuses still shows up as called. Both
    // the command and the deputy's ID are dereferenced, so a call needs a command and a deputy
    // whose construction went through.
    bool _ProcDeputyCmd(std::optional<S>, std::optional<_EDepInjCmd> cmd_, const std::shared_ptr<_FwSSysConfigBase>&) override {
        journal_.calls.push_back(std::string(_EnumName(*deputyID())) + ":" + std::string(_EnumName(*cmd_)));
        return answer;
    }
    // The ID is read before the base class cleans up. A deputy without an ID, such as one whose
    // construction was refused, adds no entry.
    void _CleanUpByOwnerRequest() override {
        if (deputyID())
            journal_.releases.push_back(std::string(_EnumName(*deputyID())));
        _LcSSysEnvoy::_CleanUpByOwnerRequest();
    }
    bool answer = true;

private:
    Journal& journal_;
};

struct Fixture {
    Fixture() {
        auto rules = std::make_shared<_FwStartupRules>(kPass);
        auto options = _FwSChoicesImpl::Create(kPass, rules.get(), nb::list());
        config = _SSConfigSupervisor::Create(kPass, rules, _FwStartupSetup::Create(kPass, rules, options));
    }
    ~Fixture() {
        if (supv)
            supv->CleanUpByOwnerRequest(kPass);
        config->CleanUpByOwnerRequest(kPass);
    }
    // failAt_: the subsystem whose deputy refuses its construction.
    std::shared_ptr<_SSDeputySupervisor> Make(std::optional<Id> failAt_ = std::nullopt) {
        // Create calls the factory for one subsystem after another, logging before IPC. Each
        // deputy is also kept in deputies, so a test can change its answer or count how many were
        // built.
        return _SSDeputySupervisor::Create(kPass, config, [this, failAt_](Id id, long long ppass) {
            auto deputy = std::make_shared<RecordingDeputy>(ppass, journal);
            // An empty failAt_ equals no ID, so by default each deputy gets its own. On a match
            // the deputy is constructed with no ID, which it refuses with FTL -6405.
            deputy->_Construct(id == failAt_ ? std::nullopt : std::optional<Id>(id), S::eFullIPC);
            deputies.push_back(deputy);
            return deputy;
        });
    }
    RecordingDeputy& Deputy(Id id_) {
        for (const auto& d : deputies)
            if (d->deputyID() == id_)
                return *d;
        throw std::logic_error("no such deputy");
    }
    Journal journal;
    std::shared_ptr<_SSConfigSupervisor> config;
    std::shared_ptr<_SSDeputySupervisor> supv;
    std::vector<std::shared_ptr<RecordingDeputy>> deputies;
};

struct TransCase {
    const char* name;
    S tgt;
    S src;
    T trans;
    // The full list of the table, with eSupervisor last for the supervisor's own step; the test
    // drops that entry because only the recording deputies write to the journal.
    std::vector<Id> deputies;
};

// The last two rows skip a scope, where a single step still has to be chosen: going up from eIdle
// to eSemiIPC uses the one that ends in the target, ePreIPC_2_SemiIPC, and going down from
// eFullIPC to eIdle uses the one that leaves the source, eFullIPC_2_SemiIPC.
const TransCase kTransCases[] = {
    {"IdleToPreIPC", S::ePreIPC, S::eIdle, T::eIdle_2_PreIPC, {Id::eLogging, Id::eIPC, Id::eSupervisor}},
    {"PreIPCToSemiIPC", S::eSemiIPC, S::ePreIPC, T::ePreIPC_2_SemiIPC, {Id::eIPC, Id::eSupervisor}},
    {"SemiIPCToFullIPC", S::eFullIPC, S::eSemiIPC, T::eSemiIPC_2_FullIPC, {Id::eIPC, Id::eSupervisor}},
    {"ReEnter", S::eSemiIPC, S::eSemiIPC, T::eReEnter, {Id::eLogging, Id::eIPC, Id::eSupervisor}},
    {"PreIPCToIdle", S::eIdle, S::ePreIPC, T::ePreIPC_2_Idle, {Id::eLogging, Id::eSupervisor}},
    {"SemiIPCToPreIPC", S::ePreIPC, S::eSemiIPC, T::eSemiIPC_2_PreIPC, {Id::eIPC, Id::eSupervisor}},
    {"FullIPCToSemiIPC", S::eSemiIPC, S::eFullIPC, T::eFullIPC_2_SemiIPC, {Id::eIPC, Id::eSupervisor}},
    {"IdleToSemiIPCTakesTheStepIntoTheTarget", S::eSemiIPC, S::eIdle, T::ePreIPC_2_SemiIPC, {Id::eIPC, Id::eSupervisor}},
    {"FullIPCToIdleTakesTheStepOutOfTheSource", S::eIdle, S::eFullIPC, T::eFullIPC_2_SemiIPC, {Id::eIPC, Id::eSupervisor}},
};

class OverseerTransition : public testing::TestWithParam<TransCase> {};

TEST_P(OverseerTransition, CallsTheDeputiesOfTheTableInOrder) {
    const TransCase& c = GetParam();
    EXPECT_EQ(_SSDeputySupervisor::_TransIDOf(c.tgt, c.src), c.trans);
    const auto listed = _SSDeputySupervisor::_DeputiesOf(c.trans);
    EXPECT_EQ(std::vector<Id>(listed.begin(), listed.end()), c.deputies);

    Fixture f;
    f.supv = f.Make();
    ASSERT_EQ(f.supv->numSubsystems(), 2);
    const bool reentry = c.tgt == c.src;
    // False for a re-entry, where both orders are equal, so the re-entry row runs without marking
    // the deputies as injected.
    const bool down = LcTransitionalOrder(c.tgt) < LcTransitionalOrder(c.src);
    for (const auto& d : f.deputies)
        if (down)
            d->_SetInjected();  // a deputy that was never injected has nothing to take down
    EXPECT_TRUE(f.supv->SwitchLcScope(c.tgt, c.src, reentry, false));
    std::vector<std::string> expected;
    for (const Id id : c.deputies)
        if (id != Id::eSupervisor)
            expected.push_back(std::string(_EnumName(id)) + (reentry ? ":eReInject" : down ? ":eDeInject" : ":eInject"));
    EXPECT_EQ(f.journal.calls, expected);
}

INSTANTIATE_TEST_SUITE_P(Table, OverseerTransition, testing::ValuesIn(kTransCases),
                         [](const testing::TestParamInfo<TransCase>& p) { return std::string(p.param.name); });

TEST(SSDeputySupervisor, AFailingDeputyStopsTheWalkAndLaterStepsAtItself) {
    Fixture f;
    f.supv = f.Make();
    f.Deputy(Id::eLogging).answer = false;
    {
        // The block ends this capture before the next one starts, so each comparison sees the
        // reports of its own switch alone.
        ReportCapture capture;
        EXPECT_FALSE(f.supv->SwitchLcScope(S::ePreIPC, S::eIdle));
        EXPECT_EQ(capture.Reports(), Reports{"FTL -6005"});
    }
    EXPECT_EQ(f.journal.calls, std::vector<std::string>{"eLogging:eInject"});
    EXPECT_TRUE(f.supv->isDeputyIdle());  // its own step never ran
    ReportCapture capture;
    // The supervisor is still idle, so a re-entry is refused with another report before any deputy
    // is asked; the journal keeps its single entry.
    EXPECT_FALSE(f.supv->SwitchLcScope(S::ePreIPC, S::ePreIPC, true));
    EXPECT_EQ(capture.Reports(), Reports{"FTL -6003"});
    EXPECT_EQ(f.journal.calls.size(), 1u);
}

TEST(SSDeputySupervisor, ASecondSupervisorIsRefusedUntilTheFirstIsReleased) {
    Fixture f;
    f.supv = f.Make();
    {
        ReportCapture capture;
        // Dropped at the end of the block without a clean-up call; the checks after it show that
        // this takes neither the singleton nor the deputies from the first supervisor.
        const auto second = f.Make();
        EXPECT_EQ(capture.Reports(), Reports{"FTL -6001"});
        EXPECT_FALSE(second->deputyID());
        EXPECT_EQ(second->numSubsystems(), 0);
    }
    EXPECT_EQ(_SSDeputySupervisor::_Singleton(), f.supv.get());
    EXPECT_EQ(f.supv->numSubsystems(), 2);
    f.supv->CleanUpByOwnerRequest(kPass);
    EXPECT_EQ(f.journal.releases, (std::vector<std::string>{"eLogging", "eIPC"}));
    EXPECT_EQ(_SSDeputySupervisor::_Singleton(), nullptr);
    EXPECT_EQ(f.supv->numSubsystems(), 0);
    EXPECT_FALSE(f.supv->SwitchLcScope(S::ePreIPC, S::eIdle));
    f.supv = f.Make();
    EXPECT_EQ(f.supv->numSubsystems(), 2);
}

TEST(SSDeputySupervisor, RefusedConstructionsLeaveNoDeputy) {
    Fixture f;
    {
        ReportCapture capture;
        const auto noConfig = _SSDeputySupervisor::Create(kPass, nullptr, [](Id, long long) { return nullptr; });
        EXPECT_EQ(capture.Reports(), Reports{"FTL -6002"});
        EXPECT_FALSE(noConfig->deputyID());
    }
    ReportCapture capture;
    const auto failed = f.Make(Id::eLogging);
    EXPECT_EQ(capture.Reports(), (Reports{"FTL -6405", "FTL -6006"}));  // the deputy's own refusal first
    EXPECT_FALSE(failed->deputyID());
    EXPECT_EQ(f.deputies.size(), 1u);  // the IPC deputy was never built
    // A construction that failed halfway must not hold the singleton, or it would block the next
    // one with FTL -6001.
    EXPECT_EQ(_SSDeputySupervisor::_Singleton(), nullptr);
}

// ---- The scope step over the supervisor

struct ScopeCase {
    const char* name;
    std::vector<std::optional<S>> steps;  // each from the scope the previous one left
    bool deputyFails;
    std::vector<_EExecutionCmdID> results;
    std::optional<S> scopeAfter;
    Reports reports;
    // The state of _LcFailure after all steps. It does not recover: in the last row the second
    // step succeeds and the value is still false.
    bool errorFree;
};

const _EExecutionCmdID kOK = _EExecutionCmdID::eContinueOrOK;
const _EExecutionCmdID kNOK = _EExecutionCmdID::eStopOrNOK;

// FailedSwitchReported lists the supervisor's own report first and then the one added at the scope
// step. Refused requests, by contrast, leave no report and show only in the result and in
// _LcFailure.
const ScopeCase kScopeCases[] = {
    {"UpOneStepAtATime", {S::ePreIPC, S::eSemiIPC, S::eFullIPC}, false, {kOK, kOK, kOK}, S::eFullIPC, {}, true},
    {"DownAgain", {S::ePreIPC, S::eIdle}, false, {kOK, kOK}, S::eIdle, {}, true},
    {"PlainReentryCallsNobody", {S::eIdle}, false, {kOK}, S::eIdle, {}, true},
    {"NoScopeRefused", {std::nullopt}, false, {kNOK}, S::eIdle, {}, false},
    {"TwoStepsRefused", {S::eSemiIPC}, false, {kNOK}, S::eIdle, {}, false},
    {"FailedSwitchReported", {S::ePreIPC}, true, {kNOK}, S::eIdle, {"FTL -6005", "FTL -4090"}, false},
    {"ARefusedStepLeavesTheScopeForAValidOne", {S::eSemiIPC, S::ePreIPC}, false, {kNOK, kOK}, S::ePreIPC, {}, false},
};

class LcScopeStep : public testing::TestWithParam<ScopeCase> {};

TEST_P(LcScopeStep, MovesOneStepWhenTheSwitchSucceeds) {
    const ScopeCase& c = GetParam();
    // _LcFailure is shared by the whole process, so it is cleared here against what earlier tests
    // left and again at the end for later ones.
    _LcFailure::_ClearInstance();
    Fixture f;
    f.supv = f.Make();
    f.Deputy(Id::eLogging).answer = !c.deputyFails;
    _LcScopeStepper stepper(f.supv, [] { return nullptr; });
    ReportCapture capture;
    std::vector<_EExecutionCmdID> results;
    for (const std::optional<S>& step : c.steps)
        results.push_back(stepper.UpdateLcScope(step));
    EXPECT_EQ(results, c.results);
    EXPECT_EQ(stepper.lcScope(), c.scopeAfter);
    EXPECT_EQ(capture.Reports(), c.reports);
    EXPECT_EQ(_LcFailure::IsLcErrorFree(), c.errorFree);
    _LcFailure::_ClearInstance();
}

INSTANTIATE_TEST_SUITE_P(Table, LcScopeStep, testing::ValuesIn(kScopeCases),
                         [](const testing::TestParamInfo<ScopeCase>& p) { return std::string(p.param.name); });

// Having no supervisor makes a step fail without a crash, and the stepper then has no scope at
// all, unlike a refused step over a supervisor, which keeps eIdle.
TEST(LcScopeStepper, WithoutASupervisorEveryStepIsNOK) {
    _LcScopeStepper stepper(nullptr, nullptr);
    EXPECT_EQ(stepper.UpdateLcScope(S::ePreIPC), kNOK);
    EXPECT_EQ(stepper.lcScope(), std::nullopt);
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
