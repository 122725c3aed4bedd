// The lifecycle delegate's construction and release with a fake framework main task:
// every refusal of the construction with what it records and reports, the success with
// the delegate installed in the task manager, and the owner's release.
#include <gtest/gtest.h>

#include "lcdelegate_test_kit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegateclient.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmodeword.hpp"

#include <cstdint>
#include <functional>
#include <future>
#include <thread>

namespace velmor::test {
namespace {
namespace VELMOR_TEST_FILE {

using namespace std::chrono_literals;

// ---- Refusals of the construction.

enum class Breach { eScope, eGuard, eMonitor, eSetup, eNoTMgr, eNoHub, eNoEmblem, eNotHub, eEnclosing, eRights };

// Each row breaks one precondition of the construction. A new refusal needs a Breach value, a row
// and, unless the defaults do, a case in one of the test's two switches.
struct RefusalCase {
    const char* id;
    Breach breach;
    _EFwErrorCode recorded;  // the set-up failure
    Reports reports;         // the internal-check reports
    bool bHubCleaned;        // not after a fatal report: the task stays for examination
};

class LcDelegateRefusal : public LcDelegateTest, public ::testing::WithParamInterface<RefusalCase> {};

// A refused construction still gives an object, not a null pointer: d is used without a null
// check, and it must call itself invalid, answer null or empty, and leave _sgltn() unset.
TEST_P(LcDelegateRefusal, RecordsTheFirstFailureAndGivesAnInvalidDelegate) {
    const RefusalCase& c = GetParam();
    if (c.breach != Breach::eNoTMgr)
        (void)Inject();
    std::shared_ptr<FakeHub> hub;
    switch (c.breach) {
        case Breach::eNoHub: break;
        case Breach::eNoEmblem: hub = Hub({.bEmblem = false}); break;
        case Breach::eNotHub: hub = Hub({.type = _ETaskType::eCoreTask}); break;
        case Breach::eEnclosing: hub = Hub({.bEncl = true}); break;
        case Breach::eRights: hub = Hub({.bAllRights = false}); break;
        default: hub = Hub(); break;
    }
    ReportCapture capture;
    std::shared_ptr<_LcDelegate> d;
    // Make() can vary only the scope and passes the fixture's guard, monitor and set-up, so the
    // rows with a null party call _Create directly. Those delegates are not in the made list, and
    // TearDown does not release them.
    switch (c.breach) {
        case Breach::eScope: d = Make(std::nullopt); break;
        case Breach::eGuard: d = _LcDelegate::_Create(kPass, _ELcScope::eFullIPC, nullptr, mon, setup); break;
        case Breach::eMonitor: d = _LcDelegate::_Create(kPass, _ELcScope::eFullIPC, guard, nullptr, setup); break;
        case Breach::eSetup: d = _LcDelegate::_Create(kPass, _ELcScope::eFullIPC, guard, mon, nullptr); break;
        default: d = Make(); break;
    }
    EXPECT_TRUE(d->_isInvalid());
    EXPECT_EQ(_LcDelegate::_sgltn(), nullptr);
    EXPECT_EQ(d->_PxyGetTTaskDirector(), nullptr);
    EXPECT_EQ(RecordedCode(), toSInt(c.recorded));
    EXPECT_EQ(capture.Reports(), c.reports);
    if (hub) {
        EXPECT_EQ(hub->cleanUps.load(), c.bHubCleaned ? 1 : 0);
    }
    EXPECT_EQ(d->_ToString(), "");
}

// The first four rows record a failure without any report; from no_task_manager on, each row has a
// report as well. FE_LCSF_082 alone does not tell the cause: no_hub and no_emblem go with the
// error VUE_00037, not_hub_type with the fatal VFE_00396. Only no_emblem expects a clean-up, as
// there a hub exists and the report is not fatal.
INSTANTIATE_TEST_SUITE_P(
    Construction, LcDelegateRefusal,
    ::testing::Values(
        RefusalCase{"scope", Breach::eScope, _EFwErrorCode::FE_LCSF_066, {}, false},
        RefusalCase{"guard", Breach::eGuard, _EFwErrorCode::FE_LCSF_067, {}, false},
        RefusalCase{"monitor", Breach::eMonitor, _EFwErrorCode::FE_LCSF_068, {}, false},
        RefusalCase{"setup", Breach::eSetup, _EFwErrorCode::FE_LCSF_069, {}, false},
        RefusalCase{"no_task_manager", Breach::eNoTMgr, _EFwErrorCode::FE_LCSF_072, {Ftl(_EFwErrorCode::VFE_00386)}, false},
        RefusalCase{"no_hub", Breach::eNoHub, _EFwErrorCode::FE_LCSF_082, {Err(_EFwErrorCode::VUE_00037)}, false},
        RefusalCase{"no_emblem", Breach::eNoEmblem, _EFwErrorCode::FE_LCSF_082, {Err(_EFwErrorCode::VUE_00037)}, true},
        RefusalCase{"not_hub_type", Breach::eNotHub, _EFwErrorCode::FE_LCSF_082, {Ftl(_EFwErrorCode::VFE_00396)}, false},
        RefusalCase{"enclosing", Breach::eEnclosing, _EFwErrorCode::FE_LCSF_083, {Ftl(_EFwErrorCode::VFE_00397)}, false},
        RefusalCase{"rights", Breach::eRights, _EFwErrorCode::FE_LCSF_084, {Ftl(_EFwErrorCode::VFE_00398)}, false}),
    [](const ::testing::TestParamInfo<RefusalCase>& p_) { return std::string(p_.param.id); });

// ---- Success, a second delegate, and the owner's release.

TEST_F(LcDelegateTest, ValidDelegateIsInstalledAndReleasedByItsOwnerOnce) {
    auto mgr = Inject();
    auto hub = Hub();
    ReportCapture capture;
    // A failure or fatal error left over from the set-up would spoil the construction for a reason
    // this test is not about, so both are ruled out first.
    ASSERT_TRUE(_LcFailure::IsLcErrorFree()) << RecordedCode().value_or(0);
    ASSERT_EQ(vlogapi::_GetFirstFatalError(), nullptr);
    auto d = Make();
    ASSERT_FALSE(d->_isInvalid()) << ::testing::PrintToString(capture.Reports());
    EXPECT_EQ(_LcDelegate::_sgltn(), d);
    EXPECT_EQ(d->_PxyGetTTaskDirector().get(), static_cast<_ITTMgr*>(mgr.get()));
    EXPECT_EQ(_TaskDirectorImpl::_GetLcDelegate(), d);
    EXPECT_NE(d->_ToString(), "");

    auto second = Make();
    EXPECT_TRUE(second->_isInvalid());
    EXPECT_EQ(_LcDelegate::_sgltn(), d) << "the first delegate stays";

    d->CleanUpByOwnerRequest(kPass + 1);
    EXPECT_FALSE(d->_isInvalid()) << "a wrong pass changes nothing";
    d->CleanUpByOwnerRequest(kPass);
    EXPECT_TRUE(d->_isInvalid());
    EXPECT_EQ(_LcDelegate::_sgltn(), nullptr);
    EXPECT_EQ(_TaskDirectorImpl::_GetLcDelegate(), nullptr);
    EXPECT_EQ(hub->cleanUps.load(), 1);
    // Releasing again must leave the hub's count at 1. The fixture relies on this: TearDown
    // releases each delegate in made once more, this one included.
    d->CleanUpByOwnerRequest(kPass);
    EXPECT_EQ(hub->cleanUps.load(), 1);
    EXPECT_EQ(d->_ToString(), "");
}

// The holds are counted by what a second thread can get. After two takes and a nullopt, one give
// leaves the lock held (2 - 1 = 1) and the second frees it, so the nullopt neither takes nor
// gives: as a take it would call for a third give, as a give it would make one enough.
TEST_F(LcDelegateTest, ApiLockIsReentrantAndRefusesAForeignGive) {
    (void)Inject();
    (void)Hub();
    auto d = Make();
    ASSERT_FALSE(d->_isInvalid());
    d->_LockAPI(true, 11);
    d->_LockAPI(true, 11);
    d->_LockAPI(std::nullopt, 11);
    std::promise<void> taken;
    std::thread other([&] {
        // Were this give accepted, the count would drop from 2 to 1 and the main thread's first
        // give would already free the lock, which the second timeout check would show.
        d->_LockAPI(false, 11);  // holds nothing: refused
        d->_LockAPI(true, 12);
        taken.set_value();
        d->_LockAPI(false, 12);
    });
    auto fut = taken.get_future();
    // The short waits have to run out; the 10s is only an upper bound and ends once the lock is
    // taken. EXPECT is used here because an ASSERT that leaves before join() would destroy a
    // joinable thread and end the process.
    EXPECT_EQ(fut.wait_for(100ms), std::future_status::timeout);
    d->_LockAPI(false, 11);
    EXPECT_EQ(fut.wait_for(100ms), std::future_status::timeout) << "one take is still held";
    d->_LockAPI(false, 11);
    EXPECT_EQ(fut.wait_for(10s), std::future_status::ready);
    other.join();
}

// ---- Operation mode.

TEST_F(LcDelegateTest, ModeMovesUpAndCeaseModeFollowsTheMonitor) {
    (void)Inject();
    (void)Hub();
    auto d = Make();
    ASSERT_FALSE(d->_isInvalid());
    EXPECT_EQ(d->_PxyGetLcDelegateOperationMode(), _ELcOperationModeID::eIdle);
    d->_UpdateLcOpBM(_ELcOpModeBitFlag::ebfIdle);
    EXPECT_FALSE(d->_PxyIsLcDelegateModeNormal());
    d->_UpdateLcOpBM(_ELcOpModeBitFlag::ebfLcNormal);
    EXPECT_TRUE(d->_PxyIsLcDelegateModeNormal());
    EXPECT_EQ(d->_PxyGetLcDelegateOperationMode(), _ELcOperationModeID::eLcNormal);
    d->_UpdateLcOpBM(_ELcOpModeBitFlag::ebfLcPreShutdown);
    EXPECT_FALSE(d->_PxyIsLcDelegateModeNormal());
    EXPECT_FALSE(d->_PxyIsLcDelegateModeShutdown());
    EXPECT_EQ(d->_PxyGetLcDelegateOperationMode(), _ELcOperationModeID::eLcPreShutdown);
    d->_UpdateLcOpBM(_ELcOpModeBitFlag::ebfLcShutdown);
    EXPECT_TRUE(d->_PxyIsLcDelegateModeShutdown());
    EXPECT_EQ(d->_ToString(), "") << "unavailable in shutdown mode";
    ReportCapture capture;
    // After this step back from shutdown to normal the bits decode to no mode at all, and the
    // update and the decoding together give one fatal report.
    d->_UpdateLcOpBM(_ELcOpModeBitFlag::ebfLcNormal);
    EXPECT_EQ(d->_DecodeCurOpBM(), std::nullopt);
    EXPECT_EQ(capture.Reports(), Reports{Ftl(_EFwErrorCode::VFE_00402)});
}

// Cease mode is not set through _UpdateLcOpBM. The delegate is in normal mode, and the shutdown
// enabled in the monitor it was made with turns the next mode query's answer into eLcCeaseMode.
TEST_F(LcDelegateTest, NormalModeTurnsIntoCeaseModeOnceShutdownIsEnabled) {
    (void)Inject();
    (void)Hub();
    auto d = Make();
    d->_UpdateLcOpBM(_ELcOpModeBitFlag::ebfLcNormal);
    mon->_EnableCoordinatedShutdown();
    EXPECT_TRUE(d->_PxyIsLcMonShutdownEnabled());
    EXPECT_EQ(d->_PxyGetLcDelegateOperationMode(), _ELcOperationModeID::eLcCeaseMode);
}

// ---- The mode word: each change that a client's mode update reads moves it, so a client
// that found no change under one value asks again after any of them.

TEST_F(LcDelegateTest, EveryChangeAModeUpdateReadsMovesTheModeWord) {
    (void)Inject();
    (void)Hub();
    auto d = Make();
    ASSERT_FALSE(d->_isInvalid());
    const auto client = std::make_shared<_LcDelegateClient>();
    struct Step {
        const char* id;
        std::function<void()> run;
    };
    // The steps build on each other and must keep this order: cease mode needs both the normal
    // mode and the monitor's shutdown from the steps before it, and the release ends the delegate
    // that the others use. The cease step is a mere query, yet it must move the word, because the
    // first query after the enabling takes the new mode over.
    const Step steps[] = {
        {"bind", [&] { client->_PcSetLcDelegate(d); }},
        {"mode", [&] { d->_UpdateLcOpBM(_ELcOpModeBitFlag::ebfLcNormal); }},
        {"last mode", [&] { client->_SetLastMode(_ELcOperationModeID::eLcPreShutdown); }},
        {"monitor's shutdown enabled", [&] { mon->_EnableCoordinatedShutdown(); }},
        {"cease mode taken", [&] { ASSERT_EQ(d->_PxyGetLcDelegateOperationMode(), _ELcOperationModeID::eLcCeaseMode); }},
        {"unbind", [&] { client->_PcSetLcDelegate(nullptr, true); }},
        {"delegate released", [&] { d->CleanUpByOwnerRequest(kPass); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.id);
        // Read anew for each step, so that a step has to move the word by itself and cannot pass
        // on an earlier one's change.
        const std::uint64_t before = _LcModeWordNow();
        step.run();
        EXPECT_NE(_LcModeWordNow(), before);
    }
}

// ---- Requests by mode.

enum class Mode { eIdle, eNormal, ePreShutdown, eShutdown };

struct RequestCase {
    const char* id;
    Mode mode;
    _ELcSDRequest request;
    bool bByMR;
    bool bReply;
    bool bHandedOver;  // reached the framework main task
    Reports reports;
};

class LcDelegateRequest : public LcDelegateTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(LcDelegateRequest, JudgedByModeAndTheApiLockIsFreeAfterwards) {
    const RequestCase& c = GetParam();
    (void)Inject();
    auto hub = Hub();
    auto d = Make();
    ASSERT_FALSE(d->_isInvalid());
    // Indexed by the row's Mode, so both must keep the same order: ePreShutdown is 2 and picks
    // ebfLcPreShutdown. The mode is set in one step from idle, without those in between.
    const _ELcOpModeBitFlag bits[] = {_ELcOpModeBitFlag::ebfIdle, _ELcOpModeBitFlag::ebfLcNormal,
                                      _ELcOpModeBitFlag::ebfLcPreShutdown, _ELcOpModeBitFlag::ebfLcShutdown};
    d->_UpdateLcOpBM(bits[static_cast<int>(c.mode)]);
    if (c.bByMR)
        mon->_ActivateCsdsByMR(20);
    // A reply arrives while the calling thread already holds the API lock. The test plays that
    // caller: it takes the lock, marks the hold for handing over and leaves the giving back to
    // _PxyOnProcSDRequest.
    if (c.bReply) {
        d->_LockAPI(true, 11);
        d->_MarkHandOver();
    }
    ReportCapture capture;
    const bool res = d->_PxyOnProcSDRequest(c.request, _ELcCompID::eFwHub, nullptr, nullptr, c.bReply);
    if (c.bReply) {
        // This holds for refused replies too, so a caller that gets true here must not give the
        // lock back a second time.
        EXPECT_TRUE(d->_UnmarkHandOver()) << "the reply took the hold over";
    }
    EXPECT_EQ(res, c.bHandedOver);
    EXPECT_EQ(hub->actions.load(), c.bHandedOver ? 1 : 0);
    EXPECT_EQ(capture.Reports(), c.reports);
    // Has to be another thread: the lock is reentrant, so this one would get it even with a hold
    // left over.
    std::thread other([&] {
        d->_LockAPI(true, 15);
        d->_LockAPI(false, 15);
    });
    other.join();  // blocks for good if this thread kept a hold
}

const Reports kNone{};
const Reports kBad{Ftl(_EFwErrorCode::VFE_00392)};
constexpr auto F = _ELcSDRequest::eRLcFailure;
constexpr auto P = _ELcSDRequest::eRPreShutdown;
constexpr auto S = _ELcSDRequest::eRShutdown;

// A pre-shutdown is handed over in all four modes, a shutdown only in pre-shutdown mode, and a
// failure only in normal mode with bByMR set. Requests that come too early for their mode are
// reported with kBad; refusals in shutdown mode and of a late failure are silent. normal_failure
// and normal_failure_reply show that the reply flag does not change the verdict.
INSTANTIATE_TEST_SUITE_P(
    Table, LcDelegateRequest,
    ::testing::Values(RequestCase{"idle_failure", Mode::eIdle, F, true, false, false, kBad},
                      RequestCase{"idle_pre", Mode::eIdle, P, true, false, true, kNone},
                      RequestCase{"idle_shutdown", Mode::eIdle, S, true, false, false, kBad},
                      RequestCase{"normal_failure", Mode::eNormal, F, true, false, true, kNone},
                      RequestCase{"normal_failure_reply", Mode::eNormal, F, true, true, true, kNone},
                      RequestCase{"normal_failure_not_by_mr", Mode::eNormal, F, false, true, false, kNone},
                      RequestCase{"normal_pre", Mode::eNormal, P, true, false, true, kNone},
                      RequestCase{"normal_shutdown", Mode::eNormal, S, true, false, false, kBad},
                      RequestCase{"pre_failure_reply", Mode::ePreShutdown, F, true, true, false, kNone},
                      RequestCase{"pre_pre", Mode::ePreShutdown, P, true, false, true, kNone},
                      RequestCase{"pre_shutdown", Mode::ePreShutdown, S, true, false, true, kNone},
                      RequestCase{"shutdown_failure", Mode::eShutdown, F, true, false, false, kNone},
                      RequestCase{"shutdown_pre", Mode::eShutdown, P, true, false, true, kNone},
                      RequestCase{"shutdown_shutdown", Mode::eShutdown, S, true, false, false, kNone}),
    [](const ::testing::TestParamInfo<RequestCase>& p_) { return std::string(p_.param.id); });

// The delegate is still idle, where the table expects VFE_00392 for a failure request. The only
// report here is VFE_00391, so the absent component is judged before the mode. The reply's hold
// has to be given back on this early way out too.
TEST_F(LcDelegateTest, FailureRequestWithoutComponentIsRefusedAndGivesTheReplyHoldBack) {
    (void)Inject();
    (void)Hub();
    auto d = Make();
    d->_LockAPI(true, 11);
    d->_MarkHandOver();
    ReportCapture capture;
    EXPECT_FALSE(d->_PxyOnProcSDRequest(F, std::nullopt, nullptr, nullptr, true));
    EXPECT_TRUE(d->_UnmarkHandOver());
    EXPECT_EQ(capture.Reports(), Reports{Ftl(_EFwErrorCode::VFE_00391)});
    std::thread other([&] {
        d->_LockAPI(true, 15);
        d->_LockAPI(false, 15);
    });
    other.join();
}

TEST_F(LcDelegateTest, PhaseSettingRecordsLaterPhasesOnlyAndMovesTheMode) {
    (void)Inject();
    (void)Hub();
    auto d = Make();
    d->_UpdateLcOpBM(_ELcOpModeBitFlag::ebfLcNormal);
    EXPECT_TRUE(d->_PxyCheckSDRequest(F));
    // A failure request is recorded as the phase it leads to: the monitor then holds
    // eRPreShutdown, not eRLcFailure, and the mode moves from normal to pre-shutdown with it.
    d->_PxyCheckSetCurSDPhase(F, _ELcCompID::eFwHub);
    EXPECT_EQ(mon->_hpDivAC(), P);
    EXPECT_EQ(d->_PxyGetLcDelegateOperationMode(), _ELcOperationModeID::eLcPreShutdown);
    EXPECT_FALSE(d->_PxyCheckSDRequest(P)) << "the current phase again";
    EXPECT_TRUE(d->_PxyCheckSDRequest(S));
    d->_PxyCheckSetCurSDPhase(S);
    EXPECT_EQ(mon->_hpDivAC(), S);
    EXPECT_TRUE(d->_PxyIsLcDelegateModeShutdown());
    EXPECT_FALSE(d->_PxyCheckSDRequest(P)) << "a phase that has passed";
    // Once released, the delegate answers idle instead of the shutdown mode it was in, and setting
    // a phase no longer changes that.
    d->CleanUpByOwnerRequest(kPass);
    EXPECT_FALSE(d->_PxyCheckSDRequest(S));
    d->_PxyCheckSetCurSDPhase(S);
    EXPECT_FALSE(d->_PxyIsLcDelegateModeShutdown());
    EXPECT_EQ(d->_PxyGetLcDelegateOperationMode(), _ELcOperationModeID::eIdle);
}

// ---- Queries.

TEST_F(LcDelegateTest, QueriesFollowTheGuardAndAnswerNeutrallyOnceReleased) {
    auto mgr = Inject();
    (void)Hub();
    auto d = Make();
    ASSERT_FALSE(d->_isInvalid());
    EXPECT_EQ(d->_PxyIsLcCoreOperable(), guard->isLcCoreOperable());
    EXPECT_EQ(d->_PxyHasLcAnyFailureState(), guard->hasLcAnyFailureState());
    EXPECT_EQ(d->_PxyGetLcCompFrcView(_ELcCompID::eFwHub), nullptr);
    d->_UpdateLcOpBM(_ELcOpModeBitFlag::ebfLcShutdown);
    EXPECT_EQ(d->_PxyGetTTaskDirector(), nullptr) << "unavailable in shutdown mode";
    EXPECT_FALSE(d->_PxyIsLcOperable());
    d->CleanUpByOwnerRequest(kPass);
    // The neutral answer is false for started, stopped and failed alike, so a caller cannot
    // conclude from "not stopped" that the main task runs without knowing that the delegate is
    // valid.
    EXPECT_FALSE(d->_PxyIsLcCoreOperable());
    EXPECT_FALSE(d->_PxyIsMainXTaskStarted());
    EXPECT_FALSE(d->_PxyIsMainXTaskStopped());
    EXPECT_FALSE(d->_PxyIsMainXTaskFailed());
    EXPECT_FALSE(d->_PxyIsTaskDirectorFailed());
    EXPECT_FALSE(d->_PxyHasLcAnyFailureState());
    EXPECT_FALSE(d->_PxyHasLcCompAnyFailureState(_ELcCompID::eFwHub));
    EXPECT_EQ(d->_PxyGetLcFrcPanel(), nullptr);
    EXPECT_EQ(d->_PxyGetLcCompFrcView(_ELcCompID::eFwHub), nullptr);
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
}  // namespace velmor::test
