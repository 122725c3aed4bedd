// The task manager's handling of exceptions that escape task code, and the clean-up of
// task instances, at once or postponed on the class-wide list.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirectorimpl.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretaskerror.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskemblem.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_enums.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskphase.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/fatallog.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/text_format.hpp"

#include <mutex>
#include <vector>

namespace velmor {
namespace {

// The postponed clean-ups, shared by every manager and kept across them. A plain lock,
// innermost: held only to append or to swap the list out, so no append is lost to a run.
std::mutex tdirListsMtx;
std::vector<std::shared_ptr<_AbsCoreTask>> tdirPendingCleanup VELMOR_GUARDED_BY(tdirListsMtx);

void TDirPostponeCleanup(const std::shared_ptr<_AbsCoreTask>& task_) {
    std::lock_guard lock(tdirListsMtx);
    tdirPendingCleanup.push_back(task_);
}

}  // namespace

_ETDirRootCause _TDirRootCauseOf(bool bCausedByTMgr_, const std::optional<_TDirTaskFacts>& task_) {
    if (bCausedByTMgr_)
        return _ETDirRootCause::eTMgr;
    if (!task_ || !task_->bValid || task_->bTerminated)
        return _ETDirRootCause::eTMgr;
    if (task_->bAutoEnclosed)
        return _ETDirRootCause::eLogOnly;
    if (task_->bookmark && IsXTaskApiRequest(*task_->bookmark))
        return _ETDirRootCause::eTMgr;
    if (task_->bookmark && IsXTaskApiBeginAction(*task_->bookmark))
        return _ETDirRootCause::eLogOnly;
    return _ETDirRootCause::eFwSrv;
}

_TDirTaskFacts _TDirFactsOf(_AbsCoreTask& task_) {
    _TDirTaskFacts facts;
    facts.bValid = task_.isValid();
    if (!facts.bValid)
        return facts;
    facts.bAutoEnclosed = _EmblemIsAutoEnclosed(task_.taskEmblem());
    facts.bTerminated = _TaskIsTerminated(task_);
    facts.bRunning = task_.isRunning();
    if (const _TaskInstHooks* hooks = _HooksOf(task_))
        facts.bookmark = hooks->_fwApiBookmark();
    return facts;
}

// ---- Exceptions of task operations.

void _TaskDirectorImpl::_HandleVmoBaseXcp(const _TDirForeignXcp& xcp_, bool bCausedByTMgr_,
                                          const std::shared_ptr<_AbsCoreTask>& curTask_) {
    if (_PcIsTaskDirectorFailed())
        return;
    if (!xcp_.isVmoBaseXcp) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00281);
        return;
    }
    const std::optional<_TDirTaskFacts> facts = curTask_ ? std::optional(_TDirFactsOf(*curTask_)) : std::nullopt;
    const _ETDirRootCause cause = _TDirRootCauseOf(bCausedByTMgr_, facts);
    if (cause == _ETDirRootCause::eLogOnly) {
        logapi::_LogSysExceptionEC(_EFwErrorCode::FE_00016, _FwTDbCore::GetText(_EFwPhraseID::eLogMsg_TaskDirector_TID_003),
                                   xcp_.enclosedXcp, xcp_.traceback);
        return;
    }
    if (cause == _ETDirRootCause::eTMgr)
        bF_.store(true, std::memory_order_release);
    const _ELcCompID compID = cause == _ETDirRootCause::eTMgr ? _ELcCompID::eTMgr : _ELcCompID::eFwSrv;
    const bool alive = facts && facts->bValid && !facts->bTerminated;
    std::shared_ptr<_FatalLog> entry;
    if (!alive || facts->bAutoEnclosed || !facts->bRunning) {
        entry = _FatalLogMadeBy(logapi::_CreateLogFatalEC(
            true, _EFwErrorCode::FE_00024,
            _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_TaskDirector_TID_009), xcp_.text)));
    } else {
        logapi::_LogUnhandledVmoBaseXcpEC(_EFwErrorCode::FE_00021, xcp_.wrapper);
        if (const std::shared_ptr<_CoreTaskError> error = curTask_->taskError(); error && error->isFatalError())
            entry = std::dynamic_pointer_cast<_FatalLog>(error->_currentErrorEntry());
    }
    if (entry)
        _PcNotifyLcFailure(compID, std::move(entry), curTask_);
}

// ---- Clean-up of task instances.

bool _TaskDirectorImpl::_CleanUpTaskInstance(const std::shared_ptr<_AbsCoreTask>& tskInst_, bool bIgnoreCeaseMode_) {
    if (!tskInst_ || !tskInst_->isValid())
        return true;
    const std::shared_ptr<_TaskEmblem> emblem = tskInst_->taskEmblem();
    if (!emblem)
        return true;
    const bool started = _TaskIsStarted(*tskInst_);
    if (started && !_TaskIsTerminated(*tskInst_)) {
        TDirPostponeCleanup(tskInst_);
        return false;
    }
    _TaskInstHooks* hooks = _HooksOf(*tskInst_);
    const bool ceaseNone = hooks == nullptr || hooks->_isCeaseBlockNone();
    const bool immediate = !started || _EmblemIsAutoEnclosed(emblem) || ceaseNone || (bIgnoreCeaseMode_ && !emblem->isDrivingXTask());
    const bool taskKind = emblem->IsOfType(&IsCoreTask);
    if (immediate) {
        (void)_RemoveFromTable(tskInst_);
        _ReleaseTaskInst(*tskInst_);
        if (taskKind && hooks != nullptr)
            hooks->_ReleaseExecUnit();
    } else {
        TDirPostponeCleanup(tskInst_);
    }
    if (!taskKind && hooks != nullptr)
        hooks->_ReleaseUTConn();
    return true;
}

void _TaskDirectorImpl::_HMPCU() {
    if (_isInvalid())
        return;
    std::vector<std::shared_ptr<_AbsCoreTask>> pending;
    {
        std::lock_guard lists(tdirListsMtx);
        pending.swap(tdirPendingCleanup);
    }
    // Without md_, as every clean-up of a task instance: it runs application code.
    for (const std::shared_ptr<_AbsCoreTask>& task : pending)
        if (task && task->isValid())
            (void)_CleanUpTaskInstance(task);
}

std::size_t _TaskDirectorImpl::_PendingCleanupCount() {
    std::lock_guard lock(tdirListsMtx);
    return tdirPendingCleanup.size();
}

}  // namespace velmor
