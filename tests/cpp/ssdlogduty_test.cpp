// The subsystem deputy base and the logging deputy: the command each scope step
// derives, the states that follow, the entities each command applies, and the effect
// of start-up and shutdown on the logging configuration and the log manager.
#include <nanobind/nanobind.h>

#include "embedded_python.hpp"
#include "report_capture.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwschoicesimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwssyssetup.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwstartupsetup.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcifs.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logdirector.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/ssdlogduty.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {
namespace VELMOR_TEST_FILE {

namespace nb = nanobind;
using namespace velmor;
using S = _ELcScope;
using C = _EDepInjCmd;
using St = _ELcSSysEnvoyState;
using E = _ELoggingConfigEntityID;
using Reports = std::vector<std::string>;

constexpr long long kPass = 91;

// A deputy that records the commands it is handed and answers what the test set.
class RecordingDeputy : public _LcSSysEnvoy {
public:
    explicit RecordingDeputy(long long ppass_) : _LcSSysEnvoy(ppass_) {}
    bool _ProcDeputyCmd(std::optional<S>, std::optional<C> dinjCmd_, const std::shared_ptr<_FwSSysConfigBase>&) override {
        handed.push_back(*dinjCmd_);
        return answer;
    }
    std::vector<C> handed;
    bool answer = true;
};

struct StepCase {
    const char* name;
    S src;
    S tgt;
    bool force;
    bool finalize;
    bool injectFirst;  // the deputy left idle by an injection before the step
    bool answer;
    std::optional<C> handed;
    St after;
};

const StepCase kSteps[] = {
    {"IdleToPreIPCInjects", S::eIdle, S::ePreIPC, false, false, false, true, C::eInject, St::eInjected},
    {"InjectAnsweredFalseFails", S::eIdle, S::ePreIPC, false, false, false, false, C::eInject, St::eSSysDFailed},
    {"AboveHighestIgnored", S::ePreIPC, S::eSemiIPC, false, false, false, true, std::nullopt, St::eIdle},
    {"AboveHighestForcedReinjects", S::ePreIPC, S::eSemiIPC, true, false, false, true, C::eReInject, St::eReInjected},
    {"DownWhileIdleIgnored", S::ePreIPC, S::eIdle, false, false, false, true, std::nullopt, St::eIdle},
    {"DownAfterInjectDeInjects", S::ePreIPC, S::eIdle, false, false, true, true, C::eDeInject, St::eDeInjected},
    {"ReentryForcedReinjects", S::ePreIPC, S::ePreIPC, true, true, false, true, C::eReInject, St::eReInjected},
    {"ReentryFinalizes", S::ePreIPC, S::ePreIPC, false, true, false, true, C::eFinalize, St::eIdle},
    {"ReentryFinalizeFalseFails", S::ePreIPC, S::ePreIPC, false, true, false, false, C::eFinalize, St::eSSysDFailed},
    {"ReentryPlainIgnored", S::ePreIPC, S::ePreIPC, false, false, false, true, std::nullopt, St::eIdle},
    {"FinalizeWithDifferingScopesIgnored", S::eSemiIPC, S::eFullIPC, false, true, false, true, std::nullopt, St::eIdle},
};

class DeputyStep : public testing::TestWithParam<StepCase> {};

TEST_P(DeputyStep, DerivesItsCommandAndState) {
    const StepCase& c = GetParam();
    auto deputy = std::make_shared<RecordingDeputy>(kPass);
    deputy->_Construct(_ESubSysID::eLogging, S::ePreIPC);
    if (c.injectFirst) {
        ASSERT_TRUE(deputy->ProcLcScopeUpdateRequest(S::ePreIPC, S::eIdle, nullptr));
        deputy->handed.clear();
    }
    deputy->answer = c.answer;
    const bool result = deputy->ProcLcScopeUpdateRequest(c.tgt, c.src, nullptr, c.force, c.finalize);
    EXPECT_EQ(result, c.handed ? c.answer : true);
    EXPECT_EQ(deputy->handed, c.handed ? std::vector<C>{*c.handed} : std::vector<C>{});
    const St after = c.injectFirst && !c.handed ? St::eInjected : c.after;
    EXPECT_EQ(deputy->_deputyState(), after);
    deputy->CleanUpByOwnerRequest(kPass);
}

INSTANTIATE_TEST_SUITE_P(Table, DeputyStep, testing::ValuesIn(kSteps),
                         [](const testing::TestParamInfo<StepCase>& p) { return std::string(p.param.name); });

TEST(LcSSysEnvoy, RefusedConstructionLeavesNoFields) {
    nb::module_::import_("velmorrte._zoln._rfw.fwssys.fwcore.logging.vlogapi");
    struct Row {
        std::optional<_ESubSysID> sid;
        std::optional<S> highest;
        const char* report;
    };
    for (const Row& row : {Row{std::nullopt, S::ePreIPC, "FTL -6405"}, Row{_ESubSysID::eLogging, S::eIdle, "FTL -6406"},
                           Row{_ESubSysID::eLogging, std::nullopt, "FTL -6406"}}) {
        test::ReportCapture capture;
        auto deputy = std::make_shared<RecordingDeputy>(kPass);
        deputy->_Construct(row.sid, row.highest);
        EXPECT_EQ(capture.Reports(), Reports{row.report});
        EXPECT_FALSE(deputy->deputyID());
        EXPECT_FALSE(deputy->highestScope());
        EXPECT_FALSE(deputy->isDeputyIdle());
        EXPECT_FALSE(deputy->isDeputyFailed());
        EXPECT_FALSE(deputy->ProcLcScopeUpdateRequest(S::ePreIPC, S::eIdle, nullptr));
        EXPECT_TRUE(deputy->handed.empty());
    }
}

TEST(LcSSysEnvoy, ABadScopeIsReportedAndChangesNothing) {
    auto deputy = std::make_shared<RecordingDeputy>(kPass);
    deputy->_Construct(_ESubSysID::eLogging, S::ePreIPC);
    test::ReportCapture capture;
    EXPECT_FALSE(deputy->ProcLcScopeUpdateRequest(S::ePreIPC, std::nullopt, nullptr));
    EXPECT_EQ(capture.Reports(), Reports{"FTL -6407"});
    EXPECT_TRUE(deputy->handed.empty());
    EXPECT_EQ(deputy->_deputyState(), St::eIdle);
    deputy->CleanUpByOwnerRequest(kPass);
}

TEST(LcSSysEnvoy, OnlyTheOwnersPassCleansUp) {
    auto deputy = std::make_shared<RecordingDeputy>(kPass);
    deputy->_Construct(_ESubSysID::eLogging, S::ePreIPC);
    EXPECT_EQ(deputy->ToString(), "");
    deputy->CleanUp();
    deputy->CleanUpByOwnerRequest(kPass + 1);
    EXPECT_EQ(deputy->deputyID(), _ESubSysID::eLogging);
    deputy->CleanUpByOwnerRequest(kPass);
    EXPECT_FALSE(deputy->deputyID());
    EXPECT_FALSE(deputy->_deputyState());
    EXPECT_FALSE(deputy->isDeputyIdle());
}

// ---- The logging deputy.

TEST(SSDeputyLogging, IsTheLoggingDeputyUpToPreIPC) {
    const auto deputy = _SSDeputyLogging::Create(kPass);
    EXPECT_EQ(deputy->deputyID(), _ESubSysID::eLogging);
    EXPECT_EQ(deputy->highestScope(), S::ePreIPC);
    EXPECT_TRUE(deputy->isDeputyIdle());
    deputy->CleanUpByOwnerRequest(kPass);
}

struct CommandCase {
    const char* name;
    C cmd;
    std::vector<E> entities;
};
const std::vector<E> kAll = {E::eLogConfig__CI,          E::eVmoException__ReleaseModeStatus, E::eLogItemHighlighting__Set,
                             E::eFwLogItemHeaderFormat__Set, E::eUserLogItemHeaderFormat__Set, E::eLogApi__CleanUp,
                             E::eVLoggingImpl__CleanUp,  E::eLogUniqueID__Reset,              E::eLogConfig__Setup};
const CommandCase kCommands[] = {{"Inject", C::eInject, kAll},
                                 {"ReInject", C::eReInject, kAll},
                                 {"DeInject", C::eDeInject, {E::eLogApi__CleanUp}},
                                 {"Finalize", C::eFinalize, {}}};
class DeputyCommands : public testing::TestWithParam<CommandCase> {};

TEST_P(DeputyCommands, ApplyTheirEntities) {
    EXPECT_EQ(_SSDeputyLogging::_EntitiesOf(GetParam().cmd), GetParam().entities);
}
INSTANTIATE_TEST_SUITE_P(Table, DeputyCommands, testing::ValuesIn(kCommands),
                         [](const testing::TestParamInfo<CommandCase>& p) { return std::string(p.param.name); });

struct Inputs {
    std::shared_ptr<_FwStartupRules> rules;
    std::shared_ptr<_FwStartupSetup> setup;
    std::shared_ptr<_SSConfigLogging> config;
};

Inputs ValidInputs() {
    auto rules = std::make_shared<_FwStartupRules>(kPass);
    auto options = _FwSChoicesImpl::Create(kPass, rules.get(), nb::list());
    auto setup = _FwStartupSetup::Create(kPass, rules, options);
    return {rules, setup, _SSConfigLogging::Create(kPass, rules, setup)};
}

class LiveDelegate : public _ILcDelegate {
public:
    LiveDelegate() : _ILcDelegate(1) {}
};

TEST(SSDeputyLogging, StartUpSetsTheConfigurationAndShutdownTakesTheDirectorDown) {
    nb::module_::import_("velmorrte._zoln._rfw.fwssys.fwcore.logging.vlogapi");
    const Inputs in = ValidInputs();
    ASSERT_TRUE(in.config && in.config->isValid());
    const auto deputy = _SSDeputyLogging::Create(kPass);
    _LogConfig::_DepInjection(C::eInject, false, _ELogLevel::eTrace, _ELogLevel::eTrace, true);
    (void)_LogUniqueID::_GetNextUniqueID();
    EXPECT_TRUE(deputy->ProcLcScopeUpdateRequest(S::ePreIPC, S::eIdle, in.config));
    EXPECT_EQ(deputy->_deputyState(), St::eInjected);
    const _LogConfig::_Values cfg = _LogConfig::_Current();
    EXPECT_EQ(cfg.bRM, in.rules->_isReleaseModeEnabled());
    EXPECT_EQ(cfg.bVSEM, !in.rules->_isReleaseModeEnabled());
    EXPECT_EQ(cfg.eLL, in.config->fwLogLevel());
    EXPECT_EQ(cfg.eULL, in.config->userLogLevel());
    EXPECT_EQ(_LogUniqueID::_GetNextUniqueID(), 1);  // the counter restarted

    const auto director = _LogDirector::_GetInstance(std::make_shared<LiveDelegate>(), _LogDirectorStartupOf(*in.setup));
    ASSERT_NE(director, nullptr);
    _LogConfig::_DepInjection(C::eInject, std::nullopt, std::nullopt, std::nullopt, false);  // must stay as it is now
    const _LogConfig::_Values before = _LogConfig::_Current();
    EXPECT_TRUE(deputy->ProcLcScopeUpdateRequest(S::eIdle, S::ePreIPC, in.config));
    EXPECT_EQ(deputy->_deputyState(), St::eDeInjected);
    EXPECT_FALSE(director->isValid());
    EXPECT_EQ(_AbsLogDirector::GetInstance(), nullptr);
    const _LogConfig::_Values after = _LogConfig::_Current();
    EXPECT_EQ(after.eLL, before.eLL);
    EXPECT_EQ(after.bRM, before.bRM);
    deputy->CleanUpByOwnerRequest(kPass);
    in.config->CleanUpByOwnerRequest(kPass);
    _LogConfig::_DepInjection(C::eInject, true, _ELogLevel::eError, _ELogLevel::eInfo, false);
}

TEST(SSDeputyLogging, BadArgumentsAreReportedBeforeAnyFinalize) {
    const auto deputy = _SSDeputyLogging::Create(kPass);
    const Inputs in = ValidInputs();
    test::ReportCapture capture;
    EXPECT_FALSE(deputy->_ProcDeputyCmd(S::ePreIPC, std::nullopt, in.config));
    EXPECT_FALSE(deputy->_ProcDeputyCmd(S::ePreIPC, C::eFinalize, nullptr));
    EXPECT_TRUE(deputy->_ProcDeputyCmd(std::nullopt, C::eFinalize, in.config));
    EXPECT_EQ(capture.Reports(), (Reports{"FTL -6468", "FTL -6469"}));
    deputy->CleanUpByOwnerRequest(kPass);
    in.config->CleanUpByOwnerRequest(kPass);
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
