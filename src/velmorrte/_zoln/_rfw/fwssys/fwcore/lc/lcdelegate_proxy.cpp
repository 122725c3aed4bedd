// The task manager and the delegate information the delegate hands out. Both are asked
// on every log line and task cycle: their steady path reads C++ state only.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegate.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/iftdirectorimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifxtasks.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcfwhublink.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcproxyinfo.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"

#include <atomic>

namespace velmor {

namespace {

void LcdproxyCreateCeaseOfCoreTask(const std::shared_ptr<_AbsCoreTask>& task_, bool bEnding_) {
    if (auto* task = dynamic_cast<_CoreTask*>(task_.get()))
        (void)task->_CreateCeaseTLB(bEnding_);  // the task is in cease mode afterwards, whatever it answers
}

std::atomic<_LcDelegate::_CeaseTLBMaker> lcdproxyCeaseMaker{nullptr};

void LcdproxyCreateCease(const std::shared_ptr<_AbsCoreTask>& task_) {
    const _LcDelegate::_CeaseTLBMaker maker = lcdproxyCeaseMaker.load();
    (maker != nullptr ? maker : &LcdproxyCreateCeaseOfCoreTask)(task_, task_->isAborting());
}

// The calling task's info beside the framework main task's; the hub's own thread shares
// the hub's info. Null when the calling task's record is unusable. The calling thread
// is the task's host thread, so it is alive.
std::shared_ptr<_ProxyInfo> LcdproxyInfoOf(const std::shared_ptr<_AbsCoreTask>& cur_,
                                           const std::shared_ptr<_TaskInfo>& hubInfo_) {
    const std::shared_ptr<_AbsCoreTask>& hubTask = hubInfo_->_taskInst();
    const bool bOnHubThread = cur_ == hubTask || (cur_->threadUID() && cur_->threadUID() == hubTask->threadUID());
    if (bOnHubThread)
        return std::make_shared<_ProxyInfo>(hubInfo_, nullptr);
    auto curInfo = std::make_shared<_TaskInfo>(cur_);
    if (curInfo->_isInvalid())
        return nullptr;
    return std::make_shared<_ProxyInfo>(std::move(curInfo), hubInfo_);
}

}  // namespace

void _LcDelegate::_SetCeaseTLBMaker(_CeaseTLBMaker maker_) noexcept {
    lcdproxyCeaseMaker.store(maker_);
}

std::shared_ptr<_AbsCoreTask> _LcDelegate::_fwHubTask() const {
    const std::shared_ptr<_FwHubLink> hub = m_.load();
    return hub ? hub->_coreTask() : nullptr;
}

std::shared_ptr<_ITTMgr> _LcDelegate::_PxyGetTaskDirector() {
    return _isUnavailable() ? nullptr : tm_.load();
}

std::shared_ptr<_ITTMgr> _LcDelegate::_PxyGetTTaskDirector() {
    return _PxyGetTaskDirector();
}

bool _LcDelegate::_PxyIsTaskDirectorAvailable() {
    const std::shared_ptr<_ITTMgr> tmgr = _PxyGetTaskDirector();
    const auto* impl = dynamic_cast<const _ITMgrImpl*>(tmgr.get());
    return impl != nullptr && impl->_isTMgrAvailable();
}

// The record of the framework main task is made from the task itself and lives as
// long as the delegate: its task stands for the task the hub hands out. The hub never
// encloses its thread (its construction refuses that): while its phase says running,
// its own thread is alive and writes the phase before it ends, so the running phase
// answers for the host thread without asking the host.
std::shared_ptr<_TaskInfo> _LcDelegate::_RunningHubInfo() {
    std::shared_ptr<_TaskInfo> info = mi_.load();
    const std::shared_ptr<_AbsCoreTask>& task = info ? info->_taskInst() : nullptr;
    if (!task || !task->taskEmblem() || !task->isRunning())
        return nullptr;
    return info;
}

bool _LcDelegate::_PxyIsLcDelegateInfoAvailable() {
    const bool bAvailable = !_isUnavailable() && _RunningHubInfo();
    _NoteInfoAvailable(bAvailable);
    return bAvailable;
}

std::shared_ptr<_ProxyInfo> _LcDelegate::_PxyGetCurProxyInfo() {
    if (_isUnavailable())
        return nullptr;
    std::shared_ptr<_TaskInfo> hubInfo = _RunningHubInfo();
    _NoteInfoAvailable(hubInfo != nullptr);
    if (_isInvalid())
        return nullptr;
    // Asked before the availability is looked at: an unknown thread is enclosed either way.
    const std::shared_ptr<_ITTMgr> tmgr = tm_.load();
    const std::shared_ptr<_AbsCoreTask> cur = tmgr ? tmgr->_GetCurTask(true) : nullptr;
    if (!hubInfo)
        return nullptr;
    if (!cur) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00401);
        return nullptr;
    }
    std::shared_ptr<_ProxyInfo> info = LcdproxyInfoOf(cur, hubInfo);
    if (info && _PxyIsLcMonShutdownEnabled()) {
        const std::shared_ptr<_TaskInfo> curInfo = info->curTaskInfo();
        const bool bCease = !_LcMonitorImpl::_isDummyMonitor() && !curInfo->_taskInst()->isFwHub() && !curInfo->isInLcCeaseMode();
        if (bCease)
            LcdproxyCreateCease(curInfo->_taskInst());
    }
    _NoteInfoAvailable(info != nullptr);
    return info;
}

}  // namespace velmor
