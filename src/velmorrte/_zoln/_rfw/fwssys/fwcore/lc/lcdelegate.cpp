#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegate.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifxtasks.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwstartupsetup.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirector.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskemblem.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcfailure.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcfwhublink.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmodeword.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcphase.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcproxyinfo.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcwarden.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/alogdirector.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logdirector.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/enum_table.hpp"
#include "velmorrte/support/text_format.hpp"

namespace velmor {
namespace {

// The published delegate. Strong, like a class attribute: the owner's release drops it.
std::mutex lcdelegateSgltnMtx;
std::shared_ptr<_LcDelegate> lcdelegateSgltn VELMOR_GUARDED_BY(lcdelegateSgltnMtx);

std::atomic<_LcDelegate::_ReleaseHook> lcdelegateReleaseHook{nullptr};

void LcdelegateRecord(_EFwErrorCode code_) {
    _LcFailure::CheckSetLcSetupFailure(code_);
}

void LcdelegateRecordWhileErrorFree(_EFwErrorCode code_) {
    if (_LcFailure::IsLcErrorFree())
        LcdelegateRecord(code_);
}

// The first argument check that fails, in the order the checks run.
std::optional<_EFwErrorCode> LcdelegateArgError(std::optional<_ELcScope> lcScope_, const std::shared_ptr<_LcWarden>& lcWarden_,
                                                const std::shared_ptr<_LcMonitorImpl>& lcMon_,
                                                const std::shared_ptr<_FwStartupSetup>& startupCfg_) {
    if (_LcDelegate::_sgltn())
        return _EFwErrorCode::FE_LCSF_103;
    if (!lcScope_)
        return _EFwErrorCode::FE_LCSF_066;
    if (!lcWarden_)
        return _EFwErrorCode::FE_LCSF_067;
    if (!lcMon_)
        return _EFwErrorCode::FE_LCSF_068;
    if (!startupCfg_ || !startupCfg_->_isValid())
        return _EFwErrorCode::FE_LCSF_069;
    return std::nullopt;
}

// The check of the hub's task that refuses it, with what is recorded and reported.
struct LcdelegateHubRefusal {
    std::optional<_EFwErrorCode> setupCode;  // recorded only while error-free
    bool bAlways = false;                    // recorded whatever was recorded before
    bool bFatal = true;
    _EFwErrorCode report = _EFwErrorCode::VFE_00396;
};

std::optional<LcdelegateHubRefusal> LcdelegateCheckHubTask(const std::shared_ptr<_ITTMgr>& tmgr_,
                                                           const std::shared_ptr<_AbsCoreTask>& task_) {
    const bool bUsable = tmgr_ && _LcFailure::IsLcErrorFree() && !vlogapi::_GetFirstFatalError();
    const std::shared_ptr<_TaskEmblem> emblem = (bUsable && task_) ? task_->taskEmblem() : nullptr;
    if (!emblem)
        return LcdelegateHubRefusal{_EFwErrorCode::FE_LCSF_082, false, false, _EFwErrorCode::VUE_00037};
    if (!emblem->IsOfType(&IsFwHub) || !emblem->IsOfType(&IsCoreTask))
        return LcdelegateHubRefusal{_EFwErrorCode::FE_LCSF_082, false, true, _EFwErrorCode::VFE_00396};
    if (emblem->isEnclosingPyThread())
        return LcdelegateHubRefusal{_EFwErrorCode::FE_LCSF_083, true, true, _EFwErrorCode::VFE_00397};
    if (!emblem->HasRight(&HasDieXcpTargetTaskRight) || !emblem->HasRight(&HasErrorObserverTaskRight) ||
        !emblem->HasRight(&HasDieExceptionDelegateTargetTaskRight))
        return LcdelegateHubRefusal{_EFwErrorCode::FE_LCSF_084, true, true, _EFwErrorCode::VFE_00398};
    if (!tmgr_->_AddTaskEntry(task_, true))
        return LcdelegateHubRefusal{_EFwErrorCode::FE_LCSF_085, true, true, _EFwErrorCode::VFE_00399};
    return std::nullopt;
}

void LcdelegateApplyRefusal(const LcdelegateHubRefusal& refusal_) {
    if (refusal_.setupCode) {
        if (refusal_.bAlways)
            LcdelegateRecord(*refusal_.setupCode);
        else
            LcdelegateRecordWhileErrorFree(*refusal_.setupCode);
    }
    vlogapi::_LogOEC(refusal_.bFatal, refusal_.report);
}

}  // namespace

std::atomic<bool> _LcDelegate::bPIA_{false};

std::shared_ptr<_LcDelegate> _LcDelegate::_sgltn() {
    std::lock_guard lock(lcdelegateSgltnMtx);
    return lcdelegateSgltn;
}

void _LcDelegate::_Refuse() {
    // Nothing is published yet: only the owner's pass goes, so a later owner release does nothing.
    _DropOwnerPass();
    _SetCleanedUpFlag(true);
}

std::shared_ptr<_LcDelegate> _LcDelegate::_Create(std::optional<long long> ppass_, std::optional<_ELcScope> lcScope_,
                                                  std::shared_ptr<_LcWarden> lcWarden_,
                                                  std::shared_ptr<_LcMonitorImpl> lcMon_,
                                                  std::shared_ptr<_FwStartupSetup> startupCfg_) {
    auto obj = std::make_shared<_LcDelegate>(_Token{}, ppass_.value_or(0));
    if (!ppass_) {
        obj->_Refuse();
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00486);
        return obj;
    }
    if (const auto code = LcdelegateArgError(lcScope_, lcWarden_, lcMon_, startupCfg_)) {
        obj->_Refuse();
        LcdelegateRecord(*code);
        return obj;
    }
    bPIA_.store(false);

    std::shared_ptr<_ITTMgr> tmgr = _TTaskDirector();
    if (!tmgr) {
        obj->_Refuse();
        LcdelegateRecordWhileErrorFree(_EFwErrorCode::FE_LCSF_072);
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00386);
        return obj;
    }
    std::optional<_HubParts> parts = _CreateFwHubParts(tmgr, lcMon_);
    if (!parts) {
        obj->_Refuse();
        LcdelegateRecordWhileErrorFree(_EFwErrorCode::FE_LCSF_073);
        return obj;
    }
    obj->_Publish(*lcScope_, std::move(lcWarden_), std::move(lcMon_), std::move(tmgr), std::move(*parts));
    obj->_InstallInTaskManager(startupCfg_);
    if (_LcFailure::IsLcNotErrorFree())
        obj->CleanUpByOwnerRequest(ppass_);
    return obj;
}

std::optional<_LcDelegate::_HubParts> _LcDelegate::_CreateFwHubParts(const std::shared_ptr<_ITTMgr>& tmgr_,
                                                                     const std::shared_ptr<_LcMonitorImpl>& lcMon_) {
    std::shared_ptr<_FwHubLink> hub = _MakeFwHub(lcMon_);
    const std::shared_ptr<_AbsCoreTask> task = hub ? hub->_coreTask() : nullptr;
    std::optional<LcdelegateHubRefusal> refusal = LcdelegateCheckHubTask(tmgr_, task);
    _HubParts parts;
    if (!refusal) {
        parts.mtx = _Mutex::Create();
        parts.info = std::make_shared<_TaskInfo>(task);
        if (parts.info->_isInvalid()) {
            parts.info.reset();
            parts.mtx->CleanUp();
            parts.mtx.reset();
            refusal = LcdelegateHubRefusal{_EFwErrorCode::FE_LCSF_086, true, true, _EFwErrorCode::VFE_00400};
        }
    }
    if (!refusal) {
        parts.hub = std::move(hub);
        return parts;
    }
    LcdelegateApplyRefusal(*refusal);
    LcdelegateRecordWhileErrorFree(_EFwErrorCode::FE_LCSF_087);
    // After a fatal error the task stays as it is, for whoever examines it.
    if (hub && !vlogapi::_GetFirstFatalError())
        hub->CleanUp();
    return std::nullopt;
}

void _LcDelegate::_Publish(_ELcScope lcScope_, std::shared_ptr<_LcWarden> lcWarden_, std::shared_ptr<_LcMonitorImpl> lcMon_,
                           std::shared_ptr<_ITTMgr> tmgr_, _HubParts parts_) {
    {
        std::lock_guard lock(lcdelegateSgltnMtx);
        lcdelegateSgltn = shared_from_this();
    }
    g_.store(std::move(lcWarden_));
    m_.store(std::move(parts_.hub));
    s_.store(static_cast<int>(lcScope_));
    me_.store(std::move(parts_.mtx));
    mi_.store(std::move(parts_.info));
    {
        std::lock_guard lock(lm_);
        mm_.store(DefaultMask(), std::memory_order_release);
        mid_.store(_ELcOperationModeID::eIdle, std::memory_order_release);
    }
    tm_.store(std::move(tmgr_));
    mni_.store(std::move(lcMon_));
    valid_.store(true, std::memory_order_release);
    _LcModeWordMove();
}

void _LcDelegate::_InstallInTaskManager(const std::shared_ptr<_FwStartupSetup>& startupCfg_) {
    const std::shared_ptr<_ITTMgr> tmgr = tm_.load();
    if (!tmgr || !tmgr->_InjectLcDelegate(shared_from_this())) {
        LcdelegateRecord(_EFwErrorCode::FE_LCSF_074);
        return;
    }
    if (_AbsLogDirector::GetInstance())
        return;
    if (!_LogDirector::_GetInstance(shared_from_this(), _LogDirectorStartupOf(*startupCfg_))) {
        LcdelegateRecord(_EFwErrorCode::FE_LCSF_075);
        vlogapi::_LogOEC(false, _EFwErrorCode::VUE_00034);
    }
}

void _LcDelegate::_LockAPI(std::optional<bool> bLock_, int id_) {
    (void)id_;  // names the caller in a debugger; changes nothing
    if (!bLock_ || _isInvalid())
        return;
    if (*bLock_)
        la_._Take();
    else
        (void)la_._Give();
}

std::string _LcDelegate::_ToString() {
    if (_isUnavailable())
        return {};
    const std::shared_ptr<_FwHubLink> hub = m_.load();
    const std::shared_ptr<_AbsCoreTask> task = hub ? hub->_coreTask() : nullptr;
    const std::shared_ptr<_LcWarden> guard = g_.load();
    const std::shared_ptr<_LcPhase> phase = guard ? guard->_GGetLcPhase() : nullptr;
    const int scope = s_.load();
    return _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLcDelegate_ToString_01),
                       task ? task->dtaskName().value_or(std::string()) : std::string(),
                       scope < 0 ? std::string() : std::string(_CompactName(static_cast<_ELcScope>(scope))),
                       phase ? phase->_ToString() : std::string(), std::string());
}

void _LcDelegate::_CleanUpByOwnerRequest() {
    if (_isInvalid())
        return;
    {
        std::lock_guard lock(lcdelegateSgltnMtx);
        if (lcdelegateSgltn.get() != this)
            return;
        lcdelegateSgltn.reset();
    }
    bPIA_.store(false);
    valid_.store(false, std::memory_order_release);
    _LcModeWordMove();

    if (const std::shared_ptr<_ITTMgr> tmgr = tm_.exchange(nullptr))
        (void)tmgr->_InjectLcDelegate(nullptr);
    mi_.store(nullptr);
    if (const std::shared_ptr<_FwHubLink> hub = m_.exchange(nullptr))
        hub->CleanUp();
    if (const std::shared_ptr<_Mutex> mtx = me_.exchange(nullptr))
        mtx->CleanUp();
    g_.store(nullptr);
    s_.store(-1);
    mni_.store(nullptr);
    _LcModeWordMove();
    if (const _ReleaseHook hook = lcdelegateReleaseHook.load())
        hook(*this);
}

void _LcDelegate::_SetReleaseHook(_ReleaseHook hook_) noexcept {
    lcdelegateReleaseHook.store(hook_);
}

}  // namespace velmor
