// The creation and start of the lifecycle manager: the start-up policy with the text
// database, the start handshake with the guard thread, the judgement of the set-up,
// the release of the held log output and the publication as API connector.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdirector.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/timekit_kpi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwschoicesimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwstartuprules.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwstartuprules_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwstartupsetup.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/hostlocks.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/fwconfig.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdepdirector.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdirector_kit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcfailure.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcrunflags.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcwarden.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcwarden_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/iflogrdhost.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/logrdbroker.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/clock_source.hpp"
#include "velmorrte/support/text_format.hpp"

#include <chrono>
#include <mutex>

namespace nb = nanobind;

namespace velmor {
namespace {

// The one message of the start-up policy's failure reports, kept as UTF-8 in hex.
constexpr std::string_view kLcdirStartupFailureErrMsg =
    "546865206672616d65776f726b2063616e6e6f742073746172743a207468652073746172742d757020706f6c6963"
    "79206f7220746865207465787420646174616261736520636f756c64206e6f742062652063726561746564";

std::string LcdirHexToText(std::string_view hex_) {
    const auto nibble = [](char c_) { return c_ <= '9' ? c_ - '0' : (c_ | 0x20) - 'a' + 10; };
    std::string text;
    text.reserve(hex_.size() / 2);
    for (std::size_t i = 0; i + 1 < hex_.size(); i += 2)
        text.push_back(static_cast<char>(nibble(hex_[i]) * 16 + nibble(hex_[i + 1])));
    return text;
}

// The start semaphore as the guard releases it.
class LcdirStartSem final : public _ILcWardenSem {
public:
    explicit LcdirStartSem(std::shared_ptr<_PySemaphore> sem_) : sem_(std::move(sem_)) {}
    void release() override { (void)sem_->Release(); }

private:
    const std::shared_ptr<_PySemaphore> sem_;
};

std::mutex lcdirThreadMakerMtx;
_LcWardenThreadMaker lcdirThreadMaker VELMOR_GUARDED_BY(lcdirThreadMakerMtx);

_LcWardenThreadMaker LcdirThreadMaker() {
    std::lock_guard lock(lcdirThreadMakerMtx);
    return lcdirThreadMaker ? lcdirThreadMaker : _LcWardenPyThreadMaker();
}

constexpr double kLcdirHandshakeSliceSec = 0.1;

// The text database stamps with the wall clock, the log book counts monotonic ticks: a
// stamp goes in at the same distance from now, or the spans measured from it (the
// creation's, the run time) would count from the epoch.
std::optional<std::int64_t> LcdirTicksOfWallStamp(std::optional<std::int64_t> wallUs_) {
    if (!wallUs_)
        return std::nullopt;
    const std::int64_t wallNowUs =
        std::chrono::duration_cast<std::chrono::microseconds>(_ClockSource::WallNow().time_since_epoch()).count();
    return _TimeKit::GetCurTicksUS() - (wallNowUs - *wallUs_);
}

constexpr const char* kLcdirOptionsRefused =
    "The framework's start was refused for its start options ({0}); a start with corrected options may follow.";

// A creation refused before the set-up was judged ends while the start-up policy holds
// the log output back; without this the lines that say why are never printed. No option
// was read yet: colour only goes to a terminal the options do not keep plain.
void LcdirReleaseHeldLogs(nb::handle startOptions_) {
    _LogRDBroker::_GetInstance()->_ADeactivate(_FwSSCommon::_IsLogRDConsoleSinkEnabled(),
                                               _FwSChoicesImpl::_IsHighlightingBeforeParse(startOptions_));
}

}  // namespace

void _LcManager::_SetThreadMaker(_LcWardenThreadMaker maker_) {
    std::lock_guard lock(lcdirThreadMakerMtx);
    lcdirThreadMaker = std::move(maker_);
}

// ---- The start-up policy.

std::shared_ptr<_FwStartupRules> _LcManager::_CreateStartupPolicy(nb::handle ppass_) {
    const std::string errMsg = LcdirHexToText(kLcdirStartupFailureErrMsg);
    const auto fail = [&errMsg](_EFwErrorCode code_) -> std::shared_ptr<_FwStartupRules> {
        _LcFailure::CheckSetLcSetupFailure(code_, errMsg);
        _LcFailure::_PrintLcResult();
        return nullptr;
    };
    // Only one start at a time gets here: the previous run, if any, has ended.
    _LcFailure::_BeginRunResult();
    _TextEngine& tdb = _TextEngine::Process();
    const _ETextDBCreateStatus dbStatus = tdb.GetCreateStatus();
    if (dbStatus != _ETextDBCreateStatus::eTDBIdle && dbStatus != _ETextDBCreateStatus::eTDBCreated)
        return fail(_EFwErrorCode::FE_LCSF_096);

    const std::shared_ptr<_KpiLogBook> kpi = _KpiLogBook::_CreateStartupKPI(_LcKpiMember(_ELcKpiID::eFwStartRequest));
    if (!kpi || !kpi->isValid()) {
        if (kpi)
            kpi->CleanUp();
        return fail(_EFwErrorCode::FE_LCSF_097);
    }

    // Made by its class, which finds the package root; the value is passed on unchanged.
    const nb::object face = _FwStartupRulesClass()(ppass_);
    std::shared_ptr<_FwStartupRules> policy = _FwStartupRulesOf(face);
    const auto release = [&face, ppass_] { (void)face.attr("CleanUpByOwnerRequest")(ppass_); };
    if (!policy || !policy->isValid()) {
        release();
        return fail(_EFwErrorCode::FE_LCSF_098);
    }
    if (dbStatus == _ETextDBCreateStatus::eTDBIdle) {
        (void)tdb._CreateDB(policy->_isReleaseModeEnabled());
        if (tdb.GetCreateStatus() != _ETextDBCreateStatus::eTDBCreated) {
            release();
            return fail(_EFwErrorCode::FE_LCSF_099);
        }
    }
    const auto [firstFetchTS, createTS] = tdb._GetDBTimestamps();
    (void)kpi->AddKPI(_LcKpiMember(_ELcKpiID::eTextDBFirstFetch), LcdirTicksOfWallStamp(firstFetchTS));
    (void)kpi->AddKPI(_LcKpiMember(_ELcKpiID::eTextDBCreate), LcdirTicksOfWallStamp(createTS));

    _LogRDBroker::_GetInstance()->_AActivate();
    return policy;
}

// ---- The options, read before anything of the framework is made.

bool _LcManager::_RefuseStartOptions(const std::shared_ptr<_FwStartupRules>& startupPolicy_, nb::handle startOptions_) {
    if (!startupPolicy_ || !startupPolicy_->isValid())
        return false;
    const long long pass = startupPolicy_->_myPPass().value_or(0);
    const std::shared_ptr<_FwSChoicesImpl> options = _FwSChoicesImpl::Create(pass, startupPolicy_.get(), startOptions_);
    if (options->_isValid()) {
        options->CleanUpByOwnerRequest(pass);
        return false;
    }
    const std::string text = _FormatText(kLcdirOptionsRefused, options->_refusal().value_or(std::string()));
    _LcFailure::CheckSetLcSetupFailure(_EFwErrorCode::FE_LCSF_038, text);
    LcdirReleaseHeldLogs(startOptions_);
    vlogapi::_LogUrgentWarning(text, true);
    startupPolicy_->CleanUpByOwnerRequest(pass);
    return true;
}

// ---- The creation.

std::shared_ptr<_LcManager::_FwApiReturnRecord> _LcManager::_CreateLcDirector(std::shared_ptr<_FwStartupRules> startupPolicy_,
                                                                             nb::handle startOptions_) {
    if (HMDivDD_()) {
        LcdirReleaseHeldLogs(startOptions_);
        return nullptr;
    }
    std::shared_ptr<_FwApiReturnRecord> res;
    if (_FwSSCommon::_IsRteCfgFrozen())
        res = CreateSequence_(startupPolicy_, startOptions_);
    else
        _LcFailure::CheckSetLcSetupFailure(_EFwErrorCode::FE_LCSF_110, _EFwPhraseID::eLogMsg_LcManager_TID_027);
    if (!res) {
        LcdirReleaseHeldLogs(startOptions_);  // a no-op once the creation released them itself
        _LcFailure::_PrintLcResult();
    }
    // Asked of the registry, which makes the run state when none is registered yet: a
    // refused start records its failure in any case.
    _HCLZ::_HMLZBA()->_HMLZBC({.bFailure_ = res == nullptr});
    return res;
}

std::shared_ptr<_LcManager::_FwApiReturnRecord> _LcManager::CreateSequence_(const std::shared_ptr<_FwStartupRules>& startupPolicy_,
                                                                           nb::handle startOptions_) {
    if (HMDivDD_())
        return nullptr;
    const std::shared_ptr<_KpiLogBook> kpi = _KpiLogBook::_GetStartupKPI();
    if (!startupPolicy_ || !startupPolicy_->isValid()) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00365);
        return nullptr;
    }
    if (!kpi || !kpi->isValid()) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00366);
        return nullptr;
    }
    const long long pass = startupPolicy_->_myPPass().value_or(0);

    _LcFailure::_ClearInstance();
    if (const std::shared_ptr<_LcXPhaseHistory> old = _LcFailure::_GetLcXPhaseHistory())
        old->CleanUpByOwnerRequest(old->_myPPass());
    auto xhist = std::make_shared<_LcXPhaseHistory>(pass);
    if (!xhist->IsLcExecutionStateSet(_ELcXPhase::ePreConfigPhase)) {
        _LcFailure::CheckSetLcSetupFailure(_EFwErrorCode::FE_LCSF_104, _EFwPhraseID::eLogMsg_LcManager_TID_038);
        xhist->CleanUpByOwnerRequest(pass);
        return nullptr;
    }
    _LcFailure::_SetLcXPhaseHistory(xhist);

    const std::shared_ptr<_LcManager> mgr = _Create(pass, startupPolicy_, startOptions_);
    if (!xhist->isFailureFree()) {
        mgr->CleanUpByOwnerRequest(pass);
        return nullptr;
    }
    auto runner = std::make_shared<_LcDirectorSetupRunner>(pass, _LogValueOf(startOptions_));
    const bool bWardenStarted = mgr->StartHandshake_(runner);
    const bool bAsyncSetupOK = bWardenStarted && _LcFailure::IsSetupPhasePassed() &&
                               runner->isLcDirectorSetupRunnerSucceeded() && xhist->isFailureFree() &&
                               xhist->hasPassedSetupPhase() && xhist->hasReachedRuntimePhase();
    constexpr bool kSkipAutoStartMainXT = true;
    bool bStopFW = false;
    mgr->ReleaseHeldLogs_(bAsyncSetupOK);
    if (bAsyncSetupOK)
        bStopFW = !mgr->Publish_(kSkipAutoStartMainXT);
    else
        bStopFW = bWardenStarted;
    std::shared_ptr<_FwApiReturnRecord> res = mgr->Judge_(bAsyncSetupOK, kSkipAutoStartMainXT);
    if (!res)
        bStopFW = true;
    if (bStopFW) {
        (void)mgr->StopFW_(true);
        const std::shared_ptr<_LcSDHelper> sdh = mgr->_sdh();
        if (!sdh || !sdh->_isJoinRequestSubmitted())
            (void)mgr->JoinFW_(true);
    }
    return res;
}

bool _LcManager::StartHandshake_(const std::shared_ptr<_LcDirectorSetupRunner>& runner_) {
    auto sem = std::make_shared<_PySemaphore>(1);
    s_.store(sem);
    (void)sem->Acquire(true, std::nullopt);  // count 1: taken at once

    // The guard thread's body is wrapped so the wait below also learns that the thread
    // ended without releasing: it would otherwise wait for good.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    const _LcWardenThreadMaker inner = LcdirThreadMaker();
    const _LcWardenThreadMaker maker = [inner, ended](const std::string& name_, std::function<void()> body_) {
        return inner(name_, [body = std::move(body_), ended] {
            try {
                body();
            } catch (...) {
                _ReportLcWardenEscape(std::current_exception());
            }
            ended->store(true, std::memory_order_release);
        });
    };
    const std::shared_ptr<_LcWarden> gi = _gi();
    if (!gi || !gi->_GStart(std::make_shared<LcdirStartSem>(sem), runner_, maker)) {
        if (_LcFailure::IsLcErrorFree())
            _LcFailure::CheckSetLcSetupFailure(_EFwErrorCode::FE_LCSF_002, _EFwPhraseID::eLogMsg_LcManager_TID_022);
        return false;
    }
    // Slices with a limit are not interrupted: a Ctrl-C stays pending until the start
    // call returns, so the set-up is never left half judged.
    while (!sem->Acquire(true, kLcdirHandshakeSliceSec)) {
        if (ended->load(std::memory_order_acquire)) {
            (void)sem->Acquire(false, std::nullopt);  // a release just before the end
            break;
        }
    }
    if (gi->_isGRunning())
        return true;
    if (_LcFailure::IsLcErrorFree())
        _LcFailure::CheckSetLcSetupFailure(_EFwErrorCode::FE_LCSF_065);
    return false;
}

void _LcManager::ReleaseHeldLogs_(bool bSetupOK_) {
    bool bHL = false;
    if (const std::shared_ptr<_LcDepManager> dm = _dm()) {
        const std::shared_ptr<_FwConfig> cfg = dm->fwConfig();
        const std::shared_ptr<_FwStartupSetup> setup = cfg ? cfg->fwStartupSetup() : nullptr;
        bHL = setup && setup->_isLogHighlightingEnabled();
    }
    std::shared_ptr<_ILogRDService> lrds = bSetupOK_ ? GetLogRDService_() : nullptr;
    _LogRDBroker::_GetInstance()->_ADeactivate(_FwSSCommon::_IsLogRDConsoleSinkEnabled(), bHL, std::move(lrds));
}

bool _LcManager::Publish_(bool bSkipAutoStartMainXT_) {
    const std::shared_ptr<_LcXPhaseHistory> xh = _xh();
    if (!xh || !xh->hasPassedSetupPhase() || !xh->hasReachedRuntimePhase())
        return false;
    if (!_m().isNone() && !bSkipAutoStartMainXT_)
        return false;
    _FwCNPublishFwApiDirector();
    return true;
}

void _LcManager::TakeBackSetupPhases_(_LcXPhaseHistory& xh_) {
    for (const _ELcXPhase phase : {_ELcXPhase::eRuntimePhase, _ELcXPhase::eMxtStartPassed, _ELcXPhase::eSetupPassed})
        if (xh_.IsLcExecutionStateSet(phase))
            xh_._RemoveExecutionState(phase, xd_.get());
}

std::shared_ptr<_LcManager::_FwApiReturnRecord> _LcManager::Judge_(bool bAsyncStartupOK_, bool bSkipAutoStartMainXT_) {
    const _LogValue mainXT = _m();
    const std::shared_ptr<_LcXPhaseHistory> xh = _xh();
    if (!xh)
        return nullptr;  // released meanwhile: nothing to judge
    const bool bMainXT = !mainXT.isNone();
    const auto historyText = [&xh] { return xh->_ToString(); };
    if (!bAsyncStartupOK_) {
        if (!xh->isFailureFree())
            return nullptr;
        const bool bConsistent = xh->hasPassedSetupPhase() && xh->hasReachedRuntimePhase() &&
                                 (bMainXT ? !bSkipAutoStartMainXT_ && !xh->hasPassedMxtStartPhase()
                                          : !xh->hasPassedMxtStartPhase());
        if (!bConsistent) {
            TakeBackSetupPhases_(*xh);
            _LcFailure::CheckSetLcSetupFailure(
                _EFwErrorCode::FE_LCSF_003,
                _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_LcManager_TID_040), historyText()));
        }
        return nullptr;
    }
    const bool bConsistent = xh->isFailureFree() && xh->hasPassedSetupPhase() && xh->hasReachedRuntimePhase() &&
                             (bMainXT ? bSkipAutoStartMainXT_ || xh->hasPassedMxtStartPhase()
                                      : !xh->hasPassedMxtStartPhase());
    if (bConsistent)
        return std::make_shared<_FwApiReturnRecord>(mainXT, nullptr);
    TakeBackSetupPhases_(*xh);
    if (_LcFailure::IsLcErrorFree()) {
        const std::string errMsg = _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_LcManager_TID_041), historyText());
        _LcFailure::CheckSetLcSetupFailure(_EFwErrorCode::FE_LCSF_107, errMsg);
        if (xh->isFailureFree())
            _LcFailure::CheckSetLcSetupFailure(_EFwErrorCode::FE_LCSF_004, errMsg);
    }
    return nullptr;
}

// ---- The guard's set-up call.

void _LcManager::_HMBS(_ILcWardenRunner& runner_) {
    auto* runner = dynamic_cast<_LcDirectorSetupRunner*>(&runner_);
    if (runner == nullptr)
        return;  // no runner of ours: the set-up does not run, its result stays false
    runner->_bS(_HMBSWith(runner->_p(), runner->_a(), runner->_m()));
}

bool _LcManager::_HMBSWith(std::optional<long long> ppass_, const _LogValue& startOptions_, const _LogValue& mainXT_) {
    return SetUp_(ppass_, startOptions_, mainXT_);
}

}  // namespace velmor
