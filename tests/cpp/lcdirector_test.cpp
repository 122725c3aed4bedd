// The lifecycle manager: its construction with every refusal, its release, the creation
// with the start handshake, a full start over a fake task manager, fake deputies and a
// fake framework main task, the set-up's failures with the first-failure rule, and the
// API queries in the states of the lifecycle.
#include <gtest/gtest.h>

#include "lcdelegate_test_kit.hpp"
#include "velmorrte/_zolna/_rfwa/fwrtesetup.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/timekit_kpi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwstartuprules_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdepdirector.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdirector.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcphase.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcreclock.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcrunflags.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcssysenvoy.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/logrdbroker.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwctrl/fwapidirap.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace velmor::test {
namespace {
namespace VELMOR_TEST_FILE {

using E = _EFwErrorCode;
using S = _ELcScope;
using namespace std::chrono_literals;

constexpr auto kStartTimeout = 20s;  // a start over fakes takes well under a second

std::string Ftl(E code_) { return "FTL " + std::to_string(toSInt(code_)); }
bool Reported(const Reports& reports_, E code_) {
    return std::find(reports_.begin(), reports_.end(), Ftl(code_)) != reports_.end();
}
// Once a start released the held log output, reports print through a console sink in
// colour: their code is looked for in the text too.
bool Mentioned(const std::string& text_, E code_) {
    return text_.find("code " + std::to_string(toSInt(code_)) + ".") != std::string::npos;
}
bool Seen(const ReportCapture& capture_, E code_) {
    return Reported(capture_.Reports(), code_) || Mentioned(capture_.Text(), code_);
}
std::optional<long long> Code(E code_) { return toSInt(code_); }

// Warnings print only outside release mode: shown while the scope lives.
struct WarningsShown {
    WarningsShown() { _LogConfig(false, _ELogLevel::eTrace, _ELogLevel::eTrace); }
    ~WarningsShown() {
        _LogConfig config;
        config._RestoreDefault();
    }
    WarningsShown(const WarningsShown&) = delete;
    WarningsShown& operator=(const WarningsShown&) = delete;
};

// A deputy that answers every step, except a failure at failAt.
class LcdirDeputy final : public _LcSSysEnvoy {
public:
    LcdirDeputy(long long ppass_, std::vector<std::string>& journal_, std::optional<S> failAt_)
        : _LcSSysEnvoy(ppass_), journal_(journal_), failAt_(failAt_) {}
    bool _ProcDeputyCmd(std::optional<S> tgt_, std::optional<_EDepInjCmd> cmd_, const std::shared_ptr<_FwSSysConfigBase>&) override {
        journal_.push_back(std::string(_EnumName(*tgt_)) + ":" + std::string(_EnumName(*cmd_)));
        return tgt_ != failAt_;
    }

private:
    std::vector<std::string>& journal_;
    std::optional<S> failAt_;
};

class LcDirectorTest : public TDirTest {
protected:
    void SetUp() override {
        (void)RunPython("pass");
        (void)nb::module_::import_(modpath::lcdirector);
        TDirTest::SetUp();
        _LcFailure::_ClearInstance();
        NewHistory();
        _LcWarden::_ResetMinOffset();
        _SetFwHubMaker(&MakeFakeHub);
        _LcManager::_SetDeputyMaker([this](_ESubSysID id_, long long ppass_) {
            auto d = std::make_shared<LcdirDeputy>(ppass_, journal, failAt);
            d->_Construct(id_, S::eFullIPC);
            return d;
        });
        _VLoggingImpl::_DepInjection(_EDepInjCmd::eDeInject, false);  // the parties may log fatal errors
    }
    void TearDown() override {
        if (const std::shared_ptr<_LcManager> mgr = _LcManager::_sgltn()) {
            if (const std::shared_ptr<_LcWarden> gi = mgr->_gi()) {
                gi->_GStop(nullptr);
                gi->_GJoin();
            }
            mgr->CleanUpByOwnerRequest(kPass);
        }
        for (const auto& g : guards)
            g->CleanUpByOwnerRequest(kPass);
        _LcManager::_SetDeputyMaker({});
        _LcManager::_SetThreadMaker({});
        _SetFwHubMaker(nullptr);
        lcdelegateNextHub.reset();
        TDirTest::TearDown();
        _FwRteSetup::_GetInstance()->CleanUp();
        _LcFailure::_ClearInstance();
    }
    static std::shared_ptr<_LcXPhaseHistory> NewHistory() {
        auto xh = std::make_shared<_LcXPhaseHistory>(kPass);
        if (const auto old = _LcFailure::_GetLcXPhaseHistory())
            old->CleanUpByOwnerRequest(old->_myPPass());
        _LcFailure::_SetLcXPhaseHistory(xh);
        return xh;
    }
    static std::shared_ptr<_FwStartupRules> Policy() {
        return _FwStartupRulesOf(_FwStartupRulesClass()(kPass));
    }
    std::shared_ptr<_LcManager> Construct(nb::handle startOptions_ = nb::none()) {
        return _LcManager::_Create(kPass, Policy(), startOptions_);
    }
    // A start as the API's start call makes it; the record or null.
    std::shared_ptr<_LcManager::_FwApiReturnRecord> Start() {
        (void)Inject();
        (void)Hub();
        (void)_FwRteSetup::_GetInstance(true);
        const std::shared_ptr<_FwStartupRules> policy = _LcManager::_CreateStartupPolicy(nb::int_(kPass));
        EXPECT_NE(policy, nullptr);
        return _LcManager::_CreateLcDirector(policy, nb::none());
    }
    std::shared_ptr<FakeHub> Hub() {
        lcdelegateNextHub = MakeHub();
        _VLoggingImpl::_DepInjection(_EDepInjCmd::eDeInject, false);  // the parties may log fatal errors
        return lcdelegateNextHub;
    }

    std::vector<std::string> journal;
    std::optional<S> failAt;
    std::vector<std::shared_ptr<_LcWarden>> guards;
};

// ---- Construction.

enum class Breach { eNone, eTupleOptions, eTextOptions, eNoPreConfigPhase, eHistoryReleased, eEarlierFailure, eOtherGuard };

struct ConstructCase {
    const char* id;
    Breach breach;
    const char* options;  // Python source of the start options
    std::optional<E> recorded;
    bool bCheckReported;  // VFE_00361
};

const ConstructCase kConstructCases[] = {
    {"NoneOptions", Breach::eNone, "None", std::nullopt, false},
    {"EmptyList", Breach::eNone, "[]", std::nullopt, false},
    {"ListSubclass", Breach::eNone, "type('L', (list,), {})(['-x'])", std::nullopt, false},
    {"TupleOptions", Breach::eTupleOptions, "()", E::FE_LCSF_093, true},
    {"TextOptions", Breach::eTextOptions, "'--opt'", E::FE_LCSF_093, true},
    {"NoPreConfigPhase", Breach::eNoPreConfigPhase, "None", E::FE_LCSF_092, true},
    {"HistoryReleased", Breach::eHistoryReleased, "None", E::FE_LCSF_092, true},
    {"EarlierFailureKept", Breach::eEarlierFailure, "()", E::FE_LCSF_002, true},
    {"GuardRefuses", Breach::eOtherGuard, "None", E::FE_LCSF_039, false},
};

class LcDirectorConstruct : public LcDirectorTest, public ::testing::WithParamInterface<ConstructCase> {};

TEST_P(LcDirectorConstruct, LeavesTheSingletonOrAReleasedObjectAndPublishesTheVerdict) {
    const ConstructCase& c = GetParam();
    switch (c.breach) {
        case Breach::eNoPreConfigPhase: {
            const _LcXPhaseDriver driver(kPass);
            _LcFailure::_GetLcXPhaseHistory()->_RemoveExecutionState(_ELcXPhase::ePreConfigPhase, &driver);
            break;
        }
        case Breach::eHistoryReleased: _LcFailure::_GetLcXPhaseHistory()->CleanUpByOwnerRequest(kPass); break;
        case Breach::eEarlierFailure: _LcFailure::CheckSetLcSetupFailure(E::FE_LCSF_002); break;
        case Breach::eOtherGuard: guards.push_back(_LcWarden::_Create(kPass, std::make_shared<ReplyMgr>())); break;
        default: break;
    }
    const nb::object options = RunPython((std::string("o = ") + c.options).c_str())["o"];
    ReportCapture capture;
    const std::shared_ptr<_LcManager> mgr = Construct(options);
    const bool bOk = !c.recorded;
    EXPECT_EQ(_LcManager::_sgltn(), bOk ? mgr : nullptr);
    EXPECT_EQ(RecordedCode(), c.recorded ? Code(*c.recorded) : std::nullopt);
    EXPECT_EQ(Seen(capture, E::VFE_00361), c.bCheckReported);
    EXPECT_EQ(mgr->_gi() != nullptr, bOk);
    EXPECT_EQ(mgr->_sdh() != nullptr, bOk);
    EXPECT_EQ(mgr->_la() != nullptr, bOk);
    EXPECT_EQ(mgr->_fwApiLock() != nullptr, bOk);  // the connector shares the API lock
    EXPECT_EQ(mgr->_ts(), std::nullopt);
    EXPECT_EQ(mgr->_Render(), std::nullopt);  // no dependency manager before the set-up
    // The verdict is published in every case after the singleton test.
    EXPECT_EQ(_FwSSCommon::_HMDivCF(), mgr->_rs());
    EXPECT_EQ(mgr->_rs()->_HMLZAA(), bOk);
    EXPECT_EQ(mgr->_rs()->_HMLZAB(), !bOk);
}

INSTANTIATE_TEST_SUITE_P(Table, LcDirectorConstruct, ::testing::ValuesIn(kConstructCases),
                         [](const ::testing::TestParamInfo<ConstructCase>& p_) { return std::string(p_.param.id); });

TEST_F(LcDirectorTest, ASecondConstructionIsRefusedAndLeavesTheFirstAlone) {
    const std::shared_ptr<_LcManager> first = Construct();
    ASSERT_EQ(_LcManager::_sgltn(), first);
    _LcFailure::CheckSetLcSetupFailure(E::FE_LCSF_002);
    ReportCapture capture;
    const std::shared_ptr<_LcManager> second = Construct();
    EXPECT_EQ(_LcManager::_sgltn(), first);
    EXPECT_EQ(RecordedCode(), Code(E::FE_LCSF_002));  // the earlier failure stays first
    EXPECT_TRUE(Seen(capture, E::VFE_00359));
    EXPECT_EQ(second->_la(), nullptr);
    EXPECT_NE(first->_la(), nullptr);
    EXPECT_EQ(first->_fwApiLock(), first->_la());
    EXPECT_EQ(_FwSSCommon::_HMDivCF(), first->_rs());  // the second's run state is neither written nor published
    EXPECT_EQ(second->_rs()->_mask(), _HCLZK::eRStIdle);
    second->CleanUpByOwnerRequest(kPass);  // refused: releasing again touches nothing of the first
    EXPECT_EQ(_LcManager::_sgltn(), first);
}

TEST_F(LcDirectorTest, ASecondConstructionRecordsItsRefusalWhileErrorFree) {
    (void)Construct();
    const std::shared_ptr<_LcManager> second = Construct();
    EXPECT_EQ(RecordedCode(), Code(E::FE_LCSF_047));
}

TEST_F(LcDirectorTest, ReleaseClearsTheFieldsOnceAndKeepsTheRunState) {
    const std::shared_ptr<_LcManager> mgr = Construct();
    const std::shared_ptr<_LcWarden> guard = mgr->_gi();
    mgr->CleanUpByOwnerRequest(kPass + 1);  // a wrong pass does nothing
    EXPECT_EQ(_LcManager::_sgltn(), mgr);
    mgr->CleanUpByOwnerRequest(kPass);
    EXPECT_EQ(_LcManager::_sgltn(), nullptr);
    EXPECT_FALSE(guard->isValid());
    for (const bool bNone : {mgr->_gi() == nullptr, mgr->_la() == nullptr, mgr->_ld() == nullptr, mgr->_xh() == nullptr,
                             mgr->_sdh() == nullptr, mgr->_sup() == nullptr, mgr->_fwApiLock() == nullptr})
        EXPECT_TRUE(bNone);
    EXPECT_NE(mgr->_rs(), nullptr);
    EXPECT_EQ(_FwSSCommon::_HMDivCF(), mgr->_rs());
    mgr->CleanUpByOwnerRequest(kPass);  // a second release does nothing
    // A released manager answers from the process-wide record only.
    EXPECT_TRUE(mgr->_IsLcErrorFreeNow());
    _LcFailure::CheckSetLcSetupFailure(E::FE_LCSF_002);
    EXPECT_FALSE(mgr->_IsLcErrorFreeNow());
    EXPECT_FALSE(mgr->_GetLcFailure().is_none());
    EXPECT_TRUE(mgr->_GetXTask(nb::int_(5)).is_none());
    EXPECT_TRUE(_PyEquals(mgr->_GetCurXTask(), nb::make_tuple(nb::none(), nb::none())));
}

// ---- Queries of a constructed manager without set-up.

TEST_F(LcDirectorTest, GuardFailureStateMakesTheLifecycleNotErrorFree) {
    const std::shared_ptr<_LcManager> mgr = Construct();
    EXPECT_TRUE(mgr->_IsLcErrorFreeNow());
    EXPECT_TRUE(mgr->_GetLcFailure().is_none());
    // Recorded in the guard's state only, without the lifecycle manager's reply.
    ASSERT_TRUE(mgr->_gi()->_GSetLcOperationalState(_ELcCompID::eLcDirector, true));
    (void)mgr->_gi()->_GSetLcFailure(_ELcCompID::eLcDirector, FatalEntry(), {}, true);
    ASSERT_TRUE(mgr->_gi()->hasLcAnyFailureState());
    EXPECT_FALSE(mgr->_IsLcErrorFreeNow());
    const nb::object failure = mgr->_GetLcFailure();
    ASSERT_FALSE(failure.is_none());
    EXPECT_TRUE(_PyIsInstance(failure, nb::module_::import_(modpath::lcxphase).attr("_LcFailureIFImpl")));
}

TEST_F(LcDirectorTest, TaskLookupsBeforeTheSetUpAnswerNeutrally) {
    const std::shared_ptr<_LcManager> mgr = Construct();
    (void)Inject();
    WarningsShown shown;
    ReportCapture capture;
    EXPECT_TRUE(mgr->_GetXTask(nb::int_(7)).is_none());  // no target scope yet: no warning
    EXPECT_TRUE(_PyEquals(mgr->_GetCurXTask(), nb::make_tuple(nb::none(), nb::none())));  // no delegate: warns
    EXPECT_TRUE(mgr->_GetCurRcTask().is_none());
    EXPECT_FALSE(_PyTruth(mgr->_IsXTaskRunning(nb::int_(7))));
    EXPECT_FALSE(_PyTruth(mgr->_IsXTaskRunning(nb::str("7"))));
    const std::string text = capture.Text();
    EXPECT_NE(text.find(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_LcManager_TID_001)), std::string::npos);
    EXPECT_EQ(text.find("Cannot get task 7"), std::string::npos);
}

TEST_F(LcDirectorTest, MainTaskQueryAnswersFromTheSharedRegistry) {
    const std::shared_ptr<_LcManager> mgr = Construct();
    const nb::object mainId = nb::module_::import_("velmorrte.api").attr("EXmsgPredefinedID").attr("MainTask");
    EXPECT_FALSE(_PyTruth(mgr->_IsXTaskRunning(mainId)));  // no main task
}

// ---- The start-up policy.

nb::object KpiId(_ELcKpiID k_) {
    return nb::module_::import_(modpath::lcxphase).attr("_ELcKpiID").attr(std::string(_EnumName(k_)).c_str());
}

TEST_F(LcDirectorTest, TheStartupPolicyHoldsLogOutputAndRecordsTheTextDatabaseTimes) {
    const std::shared_ptr<_LogRDBroker> broker = _LogRDBroker::_GetInstance();
    const std::shared_ptr<_FwStartupRules> policy = _LcManager::_CreateStartupPolicy(nb::int_(kPass));
    ASSERT_NE(policy, nullptr);
    EXPECT_TRUE(policy->isValid());
    EXPECT_EQ(policy->_myPPass(), kPass);
    EXPECT_TRUE(broker->_isActivating());
    broker->_ADeactivate(true);
    // The database existed before (an earlier text fetch): its own times are recorded,
    // taken from the wall clock onto the log book's monotonic ticks at the same distance.
    constexpr std::int64_t kConversionSlackUS = 50'000;  // two clock readings per stamp, apart by scheduling
    const auto [firstFetch, created] = _TextEngine::Process()._GetDBTimestamps();
    const std::shared_ptr<_KpiLogBook> kpi = _KpiLogBook::_GetStartupKPI();
    ASSERT_NE(kpi, nullptr);
    const std::optional<std::int64_t> fetchTicks = kpi->_RecordedTicks(KpiId(_ELcKpiID::eTextDBFirstFetch));
    const std::optional<std::int64_t> createTicks = kpi->_RecordedTicks(KpiId(_ELcKpiID::eTextDBCreate));
    ASSERT_TRUE(firstFetch && created && fetchTicks && createTicks);
    EXPECT_LE(*createTicks, _TimeKit::GetCurTicksUS());
    EXPECT_LE(std::abs((*createTicks - *fetchTicks) - (*created - *firstFetch)), kConversionSlackUS);
    EXPECT_TRUE(kpi->IsAddedKPI(KpiId(_ELcKpiID::eFwStartRequest)));
    kpi->CleanUp();  // as the manager's release does: the next start gets a new book
}

TEST_F(LcDirectorTest, AnInvalidStartupPolicyFailsTheStartWithoutHoldingLogOutput) {
    const std::shared_ptr<_LogRDBroker> broker = _LogRDBroker::_GetInstance();
    // A pass that is no integer: the policy's class refuses it.
    EXPECT_EQ(_LcManager::_CreateStartupPolicy(nb::str("no pass")), nullptr);
    EXPECT_EQ(RecordedCode(), Code(E::FE_LCSF_098));
    const std::optional<_LcFailureFacts> facts = _LcFailure::_GetLcFailure();
    ASSERT_TRUE(facts.has_value());
    EXPECT_NE(std::string(_PyUtf8Of(nb::str(facts->msg)).value_or("")).find("framework cannot start"), std::string::npos);
    EXPECT_FALSE(broker->_isActivating());
    // The log book of that start stays.
    const std::shared_ptr<_KpiLogBook> kpi = _KpiLogBook::_GetStartupKPI();
    ASSERT_NE(kpi, nullptr);
    EXPECT_TRUE(kpi->isValid());
    kpi->CleanUp();
}

// ---- The set-up, called as the guard calls it.

TEST_F(LcDirectorTest, ASetUpWithoutThePreConfigurationPhaseFailsAtOnce) {
    const std::shared_ptr<_LcManager> mgr = Construct();
    const _LcXPhaseDriver driver(kPass);
    mgr->_xh()->_RemoveExecutionState(_ELcXPhase::ePreConfigPhase, &driver);
    EXPECT_FALSE(mgr->_HMBSWith(kPass, _LogValue(), _LogValue()));
    EXPECT_EQ(RecordedCode(), Code(E::FE_LCSF_060));
    EXPECT_FALSE(mgr->_xh()->IsLcExecutionStateSet(_ELcXPhase::eConfigPhase));
    EXPECT_EQ(mgr->_dm(), nullptr);
}

TEST_F(LcDirectorTest, ASetUpAfterARecordedFailureDoesNothing) {
    const std::shared_ptr<_LcManager> mgr = Construct();
    _LcFailure::CheckSetLcSetupFailure(E::FE_LCSF_002);
    EXPECT_FALSE(mgr->_HMBSWith(kPass, _LogValue(), _LogValue()));
    EXPECT_EQ(RecordedCode(), Code(E::FE_LCSF_002));
    EXPECT_FALSE(mgr->_xh()->IsLcExecutionStateSet(_ELcXPhase::eConfigPhase));
}

TEST_F(LcDirectorTest, AFailedDependencyManagerIsReleasedAndLeavesTheGuardPeriod) {
    const std::shared_ptr<_LcManager> mgr = Construct();
    failAt = S::ePreIPC;
    const long long period = mgr->_gi()->_runCycleLoopTimespanMS();
    EXPECT_FALSE(mgr->_HMBSWith(kPass, _LogValue(), _LogValue()));
    EXPECT_EQ(RecordedCode(), Code(E::FE_LCSF_090));  // the dependency manager's own, before FE_LCSF_102
    EXPECT_EQ(mgr->_dm(), nullptr);
    EXPECT_EQ(_LcDepManager::_Singleton(), nullptr);
    EXPECT_EQ(mgr->_gi()->_runCycleLoopTimespanMS(), period);
    EXPECT_TRUE(mgr->_xh()->IsLcExecutionStateSet(_ELcXPhase::eConfigPhase));
    EXPECT_EQ(mgr->_Render(), std::nullopt);
}

// ---- Creation.

TEST_F(LcDirectorTest, AStartWithAnUnfrozenRuntimeConfigurationIsRefused) {
    _FwRteSetup::_GetInstance()->CleanUp();
    ASSERT_FALSE(_FwSSCommon::_IsRteCfgFrozen());
    const std::shared_ptr<_FwStartupRules> policy = Policy();
    EXPECT_EQ(_LcManager::_CreateLcDirector(policy, nb::none()), nullptr);
    EXPECT_EQ(RecordedCode(), Code(E::FE_LCSF_110));
    EXPECT_EQ(_LcManager::_sgltn(), nullptr);
    // The registry's run state, made when none is registered yet, records the failure.
    EXPECT_TRUE(_HCLZ::_HMLZBA()->_HMLZAB());
}

TEST_F(LcDirectorTest, ACreationWhileAManagerExistsChangesNothing) {
    const std::shared_ptr<_LcManager> mgr = Construct();
    (void)_FwRteSetup::_GetInstance(true);
    const _HCLZK before = _HCLZ::_HMLZBA()->_mask();
    ReportCapture capture;
    EXPECT_EQ(_LcManager::_CreateLcDirector(Policy(), nb::none()), nullptr);
    EXPECT_EQ(_LcManager::_sgltn(), mgr);
    EXPECT_EQ(RecordedCode(), std::nullopt);
    EXPECT_EQ(_HCLZ::_HMLZBA()->_mask(), before);
    EXPECT_TRUE(capture.Text().empty());
}

TEST_F(LcDirectorTest, AnInvalidStartupPolicyIsAnInternalCheck) {
    (void)_FwRteSetup::_GetInstance(true);
    const std::shared_ptr<_FwStartupRules> policy = Policy();
    policy->CleanUpByOwnerRequest(kPass);
    ReportCapture capture;
    EXPECT_EQ(_LcManager::_CreateLcDirector(policy, nb::none()), nullptr);
    EXPECT_TRUE(Seen(capture, E::VFE_00365));
    EXPECT_TRUE(_HCLZ::_HMLZBA()->_HMLZAB());
}

TEST_F(LcDirectorTest, AFullStartPublishesTheConnectorAndReachesTheRuntimePhase) {
    const auto rec = Start();
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->syncSem(), nullptr);
    EXPECT_TRUE(rec->mainXTask().isNone());
    const std::shared_ptr<_LcManager> mgr = _LcManager::_sgltn();
    ASSERT_NE(mgr, nullptr);
    EXPECT_EQ(_FwApiDirectorAP::_ConnectedDirector(), mgr);
    EXPECT_EQ(mgr->_ts(), S::eFullIPC);
    ASSERT_NE(mgr->_dm(), nullptr);
    EXPECT_EQ(mgr->_dm()->lcScope(), S::eFullIPC);
    EXPECT_NE(mgr->_pi(), nullptr);
    EXPECT_NE(mgr->_mi(), nullptr);
    EXPECT_TRUE(mgr->_gi()->_isGRunning());
    const std::shared_ptr<_LcXPhaseHistory> xh = mgr->_xh();
    for (const _ELcXPhase p : {_ELcXPhase::eConfigPhase, _ELcXPhase::eSemiBoostPhase, _ELcXPhase::eFullBoostPhase,
                               _ELcXPhase::eCustomSetupPhase, _ELcXPhase::eSetupPassed, _ELcXPhase::eRuntimePhase})
        EXPECT_TRUE(xh->IsLcExecutionStateSet(p)) << _EnumName(p);
    EXPECT_TRUE(xh->isFailureFree());
    EXPECT_TRUE(mgr->_gi()->isTaskManagerStarted());
    EXPECT_TRUE(mgr->_gi()->isFwHubStarted());
    // The scope passed SemiIPC before FullIPC, one step at a time, and was finalized.
    ASSERT_FALSE(journal.empty());
    const auto at = [this](const std::string& s_) {
        return std::find_if(journal.begin(), journal.end(), [&s_](const std::string& j_) { return j_.rfind(s_, 0) == 0; });
    };
    EXPECT_LT(at("ePreIPC"), at("eSemiIPC"));
    EXPECT_LT(at("eSemiIPC"), at("eFullIPC"));
    for (const _ELcKpiID k : {_ELcKpiID::eLcConfigStart, _ELcKpiID::eLcConfigEnd, _ELcKpiID::eLcBoostStart,
                              _ELcKpiID::eLcBoostEnd, _ELcKpiID::eLcCustomSetupStart, _ELcKpiID::eLcCustomSetupEnd})
        EXPECT_TRUE(mgr->_kpi()->IsAddedKPI(nb::module_::import_(modpath::lcxphase).attr("_ELcKpiID").attr(
            std::string(_EnumName(k)).c_str())))
            << _EnumName(k);
    // The connector answers through the access point.
    EXPECT_TRUE(_PyTruth(_FwApiDirectorAP::_APIsLcErrorFree()));
    EXPECT_TRUE(_FwApiDirectorAP::_APGetCurXTask().is_none());  // the task object of the pair
    const std::optional<std::string> text = mgr->_Render();
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(text->find("FullIPC"), std::string::npos);
    EXPECT_EQ(_LcManager::_CreateLcDirector(Policy(), nb::none()), nullptr);  // one manager per process
}

// A send's checks keep the manager their first query read, not past a registration made
// meanwhile: the director registered in its place (one of no manager, which answers None:
// not free of errors) answers the later queries.
TEST_F(LcDirectorTest, AnOperationsReadingOfTheManagerYieldsToAReplacement) {
    ASSERT_NE(Start(), nullptr);
    const std::shared_ptr<_LcManager> mgr = _LcManager::_sgltn();
    ASSERT_NE(mgr, nullptr);
    const auto other = std::make_shared<_FwApiDirector>(kPass);
    other->_FwCNSetFwApiLock(std::make_shared<_LcRecLock>());
    {
        _FwApiReading reading;
        EXPECT_TRUE(_FwApiDirectorAP::_APIsLcErrorFreeNow(&reading));  // the manager's answer
        other->_FwCNPublishFwApiDirector();
        EXPECT_FALSE(_FwApiDirectorAP::_APIsLcErrorFreeNow(&reading));
        EXPECT_FALSE(_FwApiDirectorAP::_APIsLcErrorFreeNow(&reading));
        other->CleanUpByOwnerRequest(kPass);  // withdraws, the lock as well
        EXPECT_TRUE(_FwApiDirectorAP::_APIsLcErrorFreeNow(&reading));
    }
    _FwApiDirectorAP::_APSetFwApiDirector(mgr, mgr->_la());  // the manager again, with its lock
    EXPECT_EQ(_FwApiDirectorAP::_ConnectedDirector(), mgr);
    EXPECT_TRUE(_FwApiDirectorAP::_APIsLcErrorFreeNow());
}

TEST_F(LcDirectorTest, RunningQueriesFollowTheScopeAndTheShutdownState) {
    ASSERT_NE(Start(), nullptr);
    const std::shared_ptr<_LcManager> mgr = _LcManager::_sgltn();
    EXPECT_TRUE(mgr->_GetXTask(nb::int_(424242)).is_none());  // no such task
    EXPECT_FALSE(_PyTruth(mgr->_IsXTaskRunning(nb::int_(424242))));
    // A foreign thread that drives no application task is enclosed and gets nothing.
    EXPECT_TRUE(_PyEquals(mgr->_GetCurXTask(), nb::make_tuple(nb::none(), nb::none())));
    EXPECT_TRUE(_PyEquals(mgr->_GetXTask(nb::int_(0)), nb::none()));
    // A coordinated shutdown running: lookups are refused with their warnings.
    mgr->_rs()->_HMLZBC({.bCsdsEnabled_ = true});
    EXPECT_TRUE(mgr->_GetXTask(nb::int_(9)).is_none());
    EXPECT_TRUE(_PyEquals(mgr->_GetCurXTask(), nb::make_tuple(nb::none(), nb::none())));
    EXPECT_FALSE(_PyTruth(mgr->_IsXTaskRunning(nb::int_(9))));
    mgr->_rs()->_HMLZBC({.bCsdsStopped_ = true});
}

// The failing step records its own failure first; the scope update, the boost, the set-up
// and the handshake add none on top.
TEST_F(LcDirectorTest, AFailingScopeStepKeepsTheStepsOwnFailure) {
    failAt = S::eSemiIPC;
    EXPECT_EQ(Start(), nullptr);
    EXPECT_EQ(RecordedCode(), Code(E::FE_LCSF_090));
    EXPECT_EQ(_FwApiDirectorAP::_ConnectedDirector(), nullptr);
    EXPECT_TRUE(_HCLZ::_HMLZBA()->_HMLZAB());
    EXPECT_FALSE(_LcFailure::_GetLcXPhaseHistory()->hasPassedSetupPhase());
}

TEST_F(LcDirectorTest, AFailingFinalizeKeepsItsOwnFailure) {
    _LcManager::_SetDeputyMaker([](_ESubSysID id_, long long ppass_) {
        struct FinalizeFails final : _LcSSysEnvoy {
            explicit FinalizeFails(long long p_) : _LcSSysEnvoy(p_) {}
            bool _ProcDeputyCmd(std::optional<S>, std::optional<_EDepInjCmd> cmd_, const std::shared_ptr<_FwSSysConfigBase>&) override {
                return cmd_ != _EDepInjCmd::eFinalize;
            }
        };
        auto d = std::make_shared<FinalizeFails>(ppass_);
        d->_Construct(id_, S::eFullIPC);
        return d;
    });
    EXPECT_EQ(Start(), nullptr);
    EXPECT_EQ(RecordedCode(), Code(E::FE_LCSF_090));  // the finalize step's, not FE_LCSF_109
}

TEST_F(LcDirectorTest, AHubThatCannotStartLeavesItsOwnFailure) {
    (void)Inject();
    (void)Hub();
    lcdelegateNextHub->bStartResult = false;
    (void)_FwRteSetup::_GetInstance(true);
    const auto policy = _LcManager::_CreateStartupPolicy(nb::int_(kPass));
    ASSERT_NE(policy, nullptr);
    EXPECT_EQ(_LcManager::_CreateLcDirector(policy, nb::none()), nullptr);
    const std::optional<long long> code = RecordedCode();
    ASSERT_TRUE(code.has_value());
    EXPECT_NE(code, Code(E::FE_LCSF_051));  // the delegate recorded its own
    EXPECT_NE(code, Code(E::FE_LCSF_065));
}

TEST_F(LcDirectorTest, WithoutATaskManagerTheSemiIPCStepFails) {
    (void)Hub();
    (void)_FwRteSetup::_GetInstance(true);
    ReportCapture capture;
    EXPECT_EQ(_LcManager::_CreateLcDirector(_LcManager::_CreateStartupPolicy(nb::int_(kPass)), nb::none()), nullptr);
    EXPECT_TRUE(Seen(capture, E::VFE_00376));
    EXPECT_EQ(RecordedCode(), Code(E::FE_LCSF_063));
}

// A guard thread host that runs the body on a thread of its own; the test joins it.
struct LcdirStdThread final : _ILcWardenThread {
    explicit LcdirStdThread(std::function<void()> body_) : body(std::move(body_)) {}
    bool Start() override {
        t = std::thread([this] {
            nb::gil_scoped_acquire attached;
            body();
        });
        return true;
    }
    void Join() override {}
    std::function<void()> body;
    std::thread t;
};

// The guard released while its thread starts: the thread ends without releasing the start
// semaphore, and the creator must not wait for good.
TEST_F(LcDirectorTest, TheStartReturnsWhenTheGuardThreadEndsWithoutReleasing) {
    std::shared_ptr<LcdirStdThread> made;
    _LcManager::_SetThreadMaker([&made](const std::string&, std::function<void()> body_) -> std::shared_ptr<_ILcWardenThread> {
        made = std::make_shared<LcdirStdThread>([body = std::move(body_)] {
            if (const std::shared_ptr<_LcManager> mgr = _LcManager::_sgltn())
                mgr->_gi()->CleanUpByOwnerRequest(kPass);
            body();
        });
        return made;
    });
    (void)Inject();
    (void)Hub();
    (void)_FwRteSetup::_GetInstance(true);
    const std::shared_ptr<_FwStartupRules> policy = _LcManager::_CreateStartupPolicy(nb::int_(kPass));
    auto result = std::make_shared<std::promise<bool>>();
    std::future<bool> done = result->get_future();
    // Detached: were the wait endless, the test fails on the timeout instead of hanging.
    std::thread([policy, result] {
        nb::gil_scoped_acquire attached;
        result->set_value(_LcManager::_CreateLcDirector(policy, nb::none()) == nullptr);
    }).detach();
    nb::gil_scoped_release detached;
    ASSERT_EQ(done.wait_for(kStartTimeout), std::future_status::ready);
    EXPECT_TRUE(done.get());
    made->t.join();
    nb::gil_scoped_acquire attached;
    EXPECT_TRUE(RecordedCode().has_value());
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
}  // namespace velmor::test
