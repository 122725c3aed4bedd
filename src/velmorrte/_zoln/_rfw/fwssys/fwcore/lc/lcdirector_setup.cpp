// The lifecycle manager's set-up on the guard thread: the dependency manager, the IPC
// scope boost with the lifecycle monitor and delegate, the framework main's start and
// custom set-up, and the single scope steps.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdirector.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/timekit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/timekit_kpi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwschoicesimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwssyssetup.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwstartuprules.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirector.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/fwconfig.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegate.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdepdirector.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdepdirector_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdirector_kit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcfailure.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcphase.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcwarden.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/text_format.hpp"

#include <mutex>

namespace nb = nanobind;

namespace velmor {
namespace {

using F = _LcFailure;
using E = _EFwErrorCode;

void LcdirRecordWhileErrorFree(E code_, const _LcSetupFailureMsg& msg_ = {}) {
    if (F::IsLcErrorFree())
        F::CheckSetLcSetupFailure(code_, msg_);
}

// Reads the state without the placeholder's null: a missing state answers false.
bool LcdirPhase(const std::shared_ptr<_LcPhase>& phase_, bool (_LcPhase::*query_)() const) {
    return phase_ && ((*phase_).*query_)();
}

std::mutex lcdirDeputyMakerMtx;
_SSDeputySupervisor::_DeputyMaker lcdirDeputyMaker VELMOR_GUARDED_BY(lcdirDeputyMakerMtx);

}  // namespace

void _LcManager::_SetDeputyMaker(_SSDeputySupervisor::_DeputyMaker maker_) {
    std::lock_guard lock(lcdirDeputyMakerMtx);
    lcdirDeputyMaker = std::move(maker_);
}

// ---- The set-up sequence.

bool _LcManager::SetUp_(std::optional<long long> ppass_, const _LogValue& startOptions_, const _LogValue& mainXT_) {
    const std::shared_ptr<_LcXPhaseHistory> xh = _xh();
    const std::shared_ptr<_KpiLogBook> kpi = _kpi();
    const std::shared_ptr<_FwStartupRules> sup = _sup();
    const std::shared_ptr<_LcWarden> gi = _gi();
    if (F::IsLcNotErrorFree()) {
        F::CheckSetLcSetupFailure(E::FE_LCSF_059);
        return false;
    }
    if (!xh || !xh->IsLcExecutionStateSet(_ELcXPhase::ePreConfigPhase)) {
        F::CheckSetLcSetupFailure(E::FE_LCSF_060);
        return false;
    }
    xh->_AddExecutionState(_ELcXPhase::eConfigPhase, xd_.get());
    const _ELcScope target = _LcConfig::GetTargetScope();

    const long long pass = ppass_.value_or(0);
    auto dm = std::make_shared<_LcDepManager>(pass);
    if (!ppass_) {
        dm->_DropOwnerPass();
    } else {
        _LcDepManagerArgs args;
        args.suPolicy = sup;
        args.bIsLcWarden = gi != nullptr;
        if (gi)
            args.phase = [gi] { return gi->_GGetLcPhase(true); };
        // The set-up runs on the guard thread, a thread of the host: attached.
        auto options = std::make_shared<_LogValue>(startOptions_);
        args.startOptions = [sup, options](long long p_, bool bTrial_) {
            return _FwSChoicesImpl::Create(p_, sup.get(), bTrial_ ? nb::object(nb::list()) : _PyObjectOf(*options));
        };
        args.xcpText = &_LcDepXcpText;
        {
            std::lock_guard lock(lcdirDeputyMakerMtx);
            args.deputyMaker = lcdirDeputyMaker;
        }
        dm->_Setup(std::move(args));
    }
    const std::optional<_ELcScope> dmScope = dm->lcScope();
    const bool ok = F::IsLcErrorFree() && dmScope && IsPreIPC(*dmScope) && SetLcOpState_(_ELcCompID::eLcDirector, true);
    if (!ok) {
        LcdirRecordWhileErrorFree(E::FE_LCSF_102, _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_LcManager_TID_013),
                                                              _FwTDbCore::GetText(_EFwPhraseID::eMisc_Async)));
        dm->CleanUpByOwnerRequest(ppass_);
        return false;
    }
    if (gi) {
        const std::shared_ptr<_SSConfigSupervisor> scs = dm->subsystemConfigSupervisor();
        const std::shared_ptr<_SSConfigIPC> ipc = scs ? scs->subsystemConfigIPC() : nullptr;
        const std::optional<int> ms = ipc ? ipc->lcWardenRunCycleLoopTimespanMS() : std::nullopt;
        gi->_GUpdateRunCycleLoopTimespanMS(ms ? std::optional<long long>(*ms) : std::nullopt);
    }
    m_.store(mainXT_.isNone() ? nullptr : std::make_shared<const _LogValue>(mainXT_));
    dm_.store(dm);
    SetTs_(target);
    return FinishSetUp_();
}

bool _LcManager::FinishSetUp_() {
    const std::shared_ptr<_LcXPhaseHistory> xh = _xh();
    const std::shared_ptr<_KpiLogBook> kpi = _kpi();
    const std::shared_ptr<_FwStartupRules> sup = _sup();
    bool ok = Boost_();
    const std::shared_ptr<_LcWarden> gi = _gi();
    ok = ok && F::IsLcErrorFree() && _dm() && gi && gi->isLcCoreOperable();
    if (!ok) {
        LcdirRecordWhileErrorFree(E::FE_LCSF_061);
    } else {
        if (kpi) {
            (void)kpi->AddKPI(_LcKpiMember(_ELcKpiID::eLcBoostEnd));
            (void)kpi->AddKPI(_LcKpiMember(_ELcKpiID::eLcCustomSetupStart));
        }
        if (xh)
            xh->_AddExecutionState(_ELcXPhase::eCustomSetupPhase, xd_.get());
        const std::shared_ptr<_LcDelegate> pi = _pi();
        ok = pi && pi->_PxyFinalizeSetup() && F::IsLcErrorFree();
        if (!ok)
            LcdirRecordWhileErrorFree(E::FE_LCSF_062);
        else
            ok = UpdateScope_(curLcScope_(), _ts(), true);
    }
    if (!ok) {
        LcdirRecordWhileErrorFree(E::FE_LCSF_109, _EFwPhraseID::eLogMsg_LcManager_TID_017);
    } else {
        if (kpi)
            (void)kpi->AddKPI(_LcKpiMember(_ELcKpiID::eLcCustomSetupEnd));
        if (xh) {
            xh->_AddExecutionState(_ELcXPhase::eSetupPassed, xd_.get());
            xh->_AddExecutionState(_ELcXPhase::eRuntimePhase, xd_.get());
        }
        if (sup && !sup->_isReleaseModeEnabled())
            LogKpiTable_();
        if (kpi) {
            LogKpiSpan_(*kpi, _EFwPhraseID::eLogMsg_LcManager_TID_004, _ELcKpiID::eTextDBCreate, std::nullopt);
            LogKpiSpan_(*kpi, _EFwPhraseID::eLogMsg_LcManager_TID_018, _ELcKpiID::eLcCustomSetupEnd,
                        _ELcKpiID::eLcConfigStart);
        }
    }
    if (vlogapi::_GetFirstFatalError()) {
        if (ok)
            vlogapi::_LogOEC(true, E::VFE_00375);
        else if (F::IsLcErrorFree())
            vlogapi::_LogOEC(true, E::VFE_00374);
    }
    return ok;
}

void _LcManager::LogKpiSpan_(_KpiLogBook& kpi_, _EFwPhraseID textID_, _ELcKpiID lhs_, std::optional<_ELcKpiID> rhs_) {
    const nb::object rhs = rhs_ ? _LcKpiMember(*rhs_) : nb::none();
    const std::shared_ptr<_TimeDelta> span = kpi_.GetKpiTimeDelta(_LcKpiMember(lhs_), rhs);
    if (!span)
        return;  // an id not recorded: reported by the log book
    const std::shared_ptr<_TimeParts> parts = span->timeParts();
    vlogapi::_LogKPI(_FormatText(_FwTDbCore::GetText(textID_), parts ? parts->ToText().value_or("") : std::string()), true);
    span->CleanUp();
}

void _LcManager::LogKpiTable_(bool bForce_) {
    const std::shared_ptr<_KpiLogBook> kpi = _kpi();
    const std::shared_ptr<_FwStartupRules> sup = _sup();
    if (!kpi || !kpi->isValid() || !sup || !sup->isValid() || (sup->_isReleaseModeEnabled() && !bForce_))
        return;
    const std::string table = kpi->ToText();
    if (!table.empty())
        vlogapi::_LogKPI(_FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_LcManager_TID_014), table), true);
}

// ---- The IPC scope boost.

bool _LcManager::Boost_() {
    const std::shared_ptr<_LcXPhaseHistory> xh = _xh();
    if (const std::shared_ptr<_KpiLogBook> kpi = _kpi()) {
        (void)kpi->AddKPI(_LcKpiMember(_ELcKpiID::eLcConfigEnd));
        (void)kpi->AddKPI(_LcKpiMember(_ELcKpiID::eLcBoostStart));
    }
    if (!xh)
        return false;  // released under the set-up: nothing to boost
    xh->_AddExecutionState(_ELcXPhase::eSemiBoostPhase, xd_.get());
    bool res = BoostSemiIPC_() && F::IsLcErrorFree() && xh->IsLcExecutionStateSet(_ELcXPhase::eSemiBoostPhase);
    if (res) {
        xh->_AddExecutionState(_ELcXPhase::eFullBoostPhase, xd_.get());
        res = BoostFullIPC_() && F::IsLcErrorFree() && xh->IsLcExecutionStateSet(_ELcXPhase::eFullBoostPhase);
    }
    const auto scopeText = [this](_EFwPhraseID id_) {
        return _FormatText(_FwTDbCore::GetText(id_), _LcScopeCompactName(_ts()), _LcScopeCompactName(curLcScope_()));
    };
    if (res) {
        res = curLcScope_() == _ts();
        if (!res) {
            F::CheckSetLcSetupFailure(E::FE_LCSF_050, scopeText(_EFwPhraseID::eLogMsg_LcManager_TID_007));
        } else {
            const std::shared_ptr<_LcDelegate> pi = _pi();
            res = pi && pi->_PxyStartFwHub() && F::IsLcErrorFree();
        }
    }
    if (!res) {
        LcdirRecordWhileErrorFree(E::FE_LCSF_051, scopeText(_EFwPhraseID::eLogMsg_LcManager_TID_008));
        return false;
    }
    const std::shared_ptr<_LcMonitorImpl> mi = _mi();
    if (const std::shared_ptr<_LcWarden> gi = _gi())
        gi->_GSetLcMonitorImpl(mi);
    if (const std::shared_ptr<_ITTMgr> tmgr = _TTaskDirector())
        tmgr->_SetLcMonitorImpl(mi);
    return true;
}

bool _LcManager::BoostSemiIPC_() {
    std::shared_ptr<_LcPhase> phase = lcPhase_();
    if (curLcScope_() != _ELcScope::ePreIPC || !LcdirPhase(phase, &_LcPhase::isLcStarted) ||
        LcdirPhase(phase, &_LcPhase::hasLcAnyFailureState)) {
        vlogapi::_LogOEC(true, E::VFE_00367);
        F::CheckSetLcSetupFailure(E::FE_LCSF_052);
        return false;
    }
    const std::optional<_ELcScope> ts = _ts();
    if (!ts || LcTransitionalOrder(*ts) < static_cast<int>(_ELcScope::eSemiIPC))
        SetTs_(_ELcScope::eSemiIPC);
    if (!UpdateScope_(curLcScope_(), _ts()))
        return false;  // the scope step recorded its own failure
    phase = lcPhase_();
    const std::optional<_ELcScope> cur = curLcScope_();
    if (cur && IsSemiIPC(*cur) && LcdirPhase(phase, &_LcPhase::isLcStarted) &&
        LcdirPhase(phase, &_LcPhase::isTaskManagerStarted))
        return true;
    F::CheckSetLcSetupFailure(E::FE_LCSF_053);
    vlogapi::_LogOEC(true, E::VFE_00369);
    return false;
}

bool _LcManager::BoostFullIPC_() {
    const _ELcScope tgt = _LcConfig::GetTargetScope();
    const auto operating = [this] {
        const std::shared_ptr<_LcPhase> phase = lcPhase_();
        return LcdirPhase(phase, &_LcPhase::isLcStarted) && LcdirPhase(phase, &_LcPhase::isTaskManagerStarted);
    };
    const auto refuse = [](E code_, E report_) {
        if (F::IsLcErrorFree()) {
            F::CheckSetLcSetupFailure(code_);
            vlogapi::_LogOEC(true, report_);
        }
        return false;
    };
    const std::optional<_ELcScope> cur = curLcScope_();
    if (F::IsLcNotErrorFree() || !cur || !IsSemiIPC(*cur) || !operating() ||
        LcdirPhase(lcPhase_(), &_LcPhase::hasLcAnyFailureState))
        return refuse(E::FE_LCSF_056, E::VFE_00371);
    if (_ts() != tgt)
        SetTs_(tgt);
    const bool stepped = UpdateScope_(curLcScope_(), _ts());
    const std::optional<_ELcScope> now = curLcScope_();
    if (!stepped || !F::IsLcErrorFree() || !now || !IsFullIPC(*now) || !operating())
        return refuse(E::FE_LCSF_057, E::VFE_00372);

    CreateMonitorAndDelegate_();
    const bool res = F::IsLcErrorFree() && _pi() && operating() && LcdirPhase(lcPhase_(), &_LcPhase::isFwHubStarted);
    if (!res) {
        LcdirRecordWhileErrorFree(E::FE_LCSF_058);
        if (_pi())
            vlogapi::_LogOEC(true, E::VFE_00373);
    }
    return res;
}

void _LcManager::CreateMonitorAndDelegate_() {
    const std::shared_ptr<_LcMonitorImpl> mon = _LcMonitorImpl::Create(pp_, rs_, _xh());
    if (!mon || !mon->isValid() || mon->_isDummyMonitor()) {
        if (mon)
            mon->CleanUpByOwnerRequest(pp_);
        F::CheckSetLcSetupFailure(E::FE_LCSF_070, _EFwPhraseID::eLogMsg_LcManager_TID_019);
        return;
    }
    mi_.store(mon);
    const std::shared_ptr<_LcDepManager> dm = _dm();
    const std::shared_ptr<_FwConfig> cfg = dm ? dm->fwConfig() : nullptr;
    std::shared_ptr<_LcDelegate> pxy =
        _LcDelegate::_Create(pp_, curLcScope_(), _gi(), mon, cfg ? cfg->fwStartupSetup() : nullptr);
    if (!pxy || !pxy->_PxyGetTaskDirector()) {
        if (pxy)
            pxy->CleanUpByOwnerRequest(pp_);
        pxy.reset();
        if (LcdirPhase(lcPhase_(), &_LcPhase::isTaskManagerStarted))
            (void)SetLcOpState_(_ELcCompID::eTMgr, false);
        LcdirRecordWhileErrorFree(E::FE_LCSF_071, _EFwPhraseID::eLogMsg_LcManager_TID_020);
    } else if (!SetLcOpState_(_ELcCompID::eFwHub, true)) {
        pxy->CleanUpByOwnerRequest(pp_);
        pxy.reset();
        LcdirRecordWhileErrorFree(E::FE_LCSF_001, _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_LcManager_TID_021),
                                                              LcCompDisplayName(_ELcCompID::eFwHub).value_or("")));
    }
    if (!pxy) {
        mon->CleanUpByOwnerRequest(pp_);
        mi_.store(nullptr);
        return;
    }
    pi_.store(std::move(pxy));
}

// ---- One scope step.

bool _LcManager::UpdateScope_(std::optional<_ELcScope> srcScope_, std::optional<_ELcScope> dstScope_, bool bFinalize_) {
    if (F::IsLcNotErrorFree() && !F::IsConfigPhasePassed())
        return true;
    const std::shared_ptr<_LcDepManager> dm = _dm();
    bool res = true;
    if (srcScope_ == dstScope_) {
        if (bFinalize_)
            res = dm && IsOK(dm->UpdateLcScope(dstScope_, false, true));
    } else if (!srcScope_ || !dstScope_) {
        res = false;  // a scope that is none cannot be stepped from or toward
    } else {
        const bool bDown = LcTransitionalOrder(*dstScope_) < LcTransitionalOrder(*srcScope_);
        const int next = static_cast<int>(*srcScope_) + (bDown ? -1 : 1);
        const bool bSwitchOff = bDown && *srcScope_ == _ELcScope::eSemiIPC;
        const bool bSwitchOn = !bDown && next == static_cast<int>(_ELcScope::eSemiIPC);
        if (bSwitchOff && !LcdirPhase(lcPhase_(), &_LcPhase::isTaskManagerFailed))
            (void)SetLcOpState_(_ELcCompID::eTMgr, false);
        res = dm && IsOK(dm->UpdateLcScope(static_cast<_ELcScope>(next)));
        if (res && bSwitchOn) {
            res = _TTaskDirector() != nullptr;
            if (!res) {
                vlogapi::_LogOEC(true, E::VFE_00376);
            } else if (!SetLcOpState_(_ELcCompID::eTMgr, true)) {
                res = false;
                vlogapi::_LogOEC(true, E::VFE_00377);
            }
        }
    }
    if (!res && F::IsLcErrorFree() && !F::IsSetupPhasePassed())
        F::CheckSetLcSetupFailure(E::FE_LCSF_063);
    return res;
}

}  // namespace velmor
