// The task-side reactions of the delegate client: phase update, failure check and
// exception handling on a framework task. The task reaches them through its
// _CheckSetTaskPhase, _CheckNotifyLcFailure and _HandleXcp.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegateclient.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretaskerror.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskemblem.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_enums.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskphase.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskstatescope.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/fatallog.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/text_format.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifxtasks.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace velmor {

namespace {

// The task's own client of the lifecycle; without one every forwarding answers neutrally.
bool IsMainXTaskStopped(_AbsCoreTask& task_) {
    const _LcDelegateClient* client = task_._lcClient();
    return client != nullptr && client->_PcIsMainXTaskStopped();
}

// An entry's mutex, given back once: when asked, or at the latest when an error passes.
class EntryLock {
public:
    EntryLock() noexcept = default;
    EntryLock(const EntryLock&) = delete;
    EntryLock& operator=(const EntryLock&) = delete;
    ~EntryLock() { Give(); }
    void Take(const _ErrorJournal& entry_) { m_ = entry_._LockInstance(); }
    void Give() {
        if (const std::shared_ptr<_Mutex> m = std::exchange(m_, nullptr))
            (void)m->Give();
    }

private:
    std::shared_ptr<_Mutex> m_;
};

// A new fatal entry describing the failure of self_, driven by a task of emblem em_.
std::shared_ptr<_FatalLog> NewFatalEntry(_AbsCoreTask& self_, bool thr_, bool drv_) {
    const bool xa = self_._hpKA();
    std::string message;
    if (xa) {
        message = _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_Shared_TID_002), self_._logPrefixCtr(),
                              _ContextReportName(self_._GetTaskApiContext()));
    } else {
        const _EFwPhraseID kind = drv_ ? _EFwPhraseID::eMisc_Task
                                  : thr_ ? _EFwPhraseID::eMisc_Thread
                                         : _EFwPhraseID::eMisc_TNPrefix_Runnable;
        message = _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_Shared_TID_001), self_._logPrefixCtr(),
                              _FwTDbCore::GetText(kind));
    }
    const _EFwErrorCode code = drv_ ? (thr_ ? _EFwErrorCode::FE_00023 : _EFwErrorCode::FE_00923)
                                    : (thr_ ? _EFwErrorCode::FE_00022 : _EFwErrorCode::FE_00924);
    return _FatalLogMadeBy(logapi::_CreateLogFatalEC(!drv_, code, message, xa));
}

// The phase an escaped exception leaves the task in; an aborting task keeps its own.
void SettleEndPhase(_AbsCoreTask& task_, bool bXTaskXcp_, bool bCaughtByApiXtor_) {
    if (task_.isAborting())
        return;
    if (bCaughtByApiXtor_) {
        if (bXTaskXcp_ && !task_.isFailed())
            (void)task_._CheckSetTaskPhase(_ETaskState::eFailed, true);
        return;
    }
    _EExecutionCmdID r = task_._ProcErrors();
    if (IsContinue(r))
        return;
    if (IsAbort(r)) {
        (void)task_._CheckSetTaskPhase(_ETaskState::eProcessingAborted);
        return;
    }
    if (IsStop(r) && task_.isCanceling())
        r = _EExecutionCmdID::eCancelOrNOK;
    (void)task_._CheckSetTaskPhase(IsCancel(r) ? _ETaskState::eProcessingCanceled : _ETaskState::eProcessingStopped);
}

// The command the caller goes on with follows the phase, not the errors' command.
_EExecutionCmdID CommandOfPhase(_AbsCoreTask& task_) {
    if (task_.isRunning())
        return _EExecutionCmdID::eContinueOrOK;
    if (task_.isAborting())
        return _EExecutionCmdID::eAbortOrFailed;
    if (task_.isCanceling())
        return _EExecutionCmdID::eCancelOrNOK;
    return _EExecutionCmdID::eStopOrNOK;
}

}  // namespace

std::optional<_ETaskState> _LcDelegateClient::_HMPKUSTZ(const std::shared_ptr<_AbsCoreTask>& self_,
                                                        _ETaskState newState_, bool bSetOnly_) {
    _AbsCoreTask& task = *self_;
    std::optional<_ETaskState> cur = task.dtaskPhaseID();
    if (!cur)
        return std::nullopt;
    if (newState_ == *cur)
        return cur;
    const std::shared_ptr<_IUTaskConn> utc = task._utConn();
    const _ELcCompID cid = task._GetLcCompID();
    // The lifecycle hears of a failure, and of the main task's stop, without the state
    // mutex: its failure handling takes the task manager's mutexes, which come before
    // it, and reads the phases of other tasks. The check still runs before the write,
    // so it sees the earlier phase.
    if (utc && !bSetOnly_ && newState_ == _ETaskState::eFailedByXCmdReturn)
        (void)task._CheckNotifyLcFailure();

    bool bReportMainStop = false;
    const std::shared_ptr<_Mutex> stateMtx = task._tstMtx();
    // A refusal's report raises where the plain logging's system-exit mode is on, or where
    // the console's write fails: the hold passes that on to the caller.
    _TaskStateScope::Hold([&] {
        std::optional<_MutexScope> locked;
        if (stateMtx)
            locked.emplace(*stateMtx);
        cur = task._SetGetTaskPhase(newState_);
        if (cur != newState_) {
            const _EFwErrorCode code = task._isCoreThread() ? _EFwErrorCode::VFE_00220 : _EFwErrorCode::VFE_00202;
            _TaskStateScope::Report([code] { vlogapi::_LogOEC(true, code); });
            return;
        }
        if (!utc)
            return;
        (void)utc->_UpdateUTD(self_);
        bReportMainStop = IsTerminated(newState_) && !bSetOnly_ && newState_ != _ETaskState::eFailed &&
                          cid == _ELcCompID::eMainXTask && !IsMainXTaskStopped(task);
    });
    if (!bReportMainStop)
        return cur;
    if (const _LcDelegateClient* client = task._lcClient())
        (void)client->_PcSetLcOperationalState(cid, false, self_);  // the answer is not used
    return cur;
}

bool _LcDelegateClient::_HMPKUSLF(const std::shared_ptr<_AbsCoreTask>& self_) {
    _AbsCoreTask& task = *self_;
    if (task._isInvalid())
        return false;
    const std::shared_ptr<_AbsCoreTask> dt = task._dTask();
    if (!dt)
        return false;
    const _ELcCompID lcCID = dt->_GetLcCompID();
    const _LcDelegateClient* client = task._lcClient();
    if (client != nullptr && client->_PcHasLcCompAnyFailureState(lcCID, dt))
        return false;

    const std::shared_ptr<_CoreTaskError> te = task.taskError();
    std::shared_ptr<_ErrorJournal> fe = te ? te->_currentErrorEntry() : nullptr;
    EntryLock lck;
    if (fe && fe->isFatalError()) {
        lck.Take(*fe);
        // An existing fatal entry stays in use, locked, only while it waits for its resolution.
        if (fe->isInvalid() || !fe->isPendingResolution()) {
            lck.Give();
            fe.reset();
        }
    } else {
        fe.reset();
    }

    const std::shared_ptr<_TaskEmblem> em = dt->taskEmblem();
    const bool thr = em && em->IsOfType(&IsCoreThread);
    const bool drv = em && em->isDrivingXTask();
    if (!fe) {
        if (!task.isAborting() && !task.isFailed())
            return false;
        fe = NewFatalEntry(task, thr, drv);
        if (!fe)
            return false;
        lck.Take(*fe);
    }

    // Gives the entry back before the lifecycle hears of it: the delegate never runs
    // with an entry's mutex held.
    std::shared_ptr<_FatalLog> frc = std::dynamic_pointer_cast<_FatalLog>(fe->_Clone());
    lck.Give();
    if (!frc) {
        vlogapi::_LogOEC(true, thr ? _EFwErrorCode::VFE_00221 : _EFwErrorCode::VFE_00115);
        return false;
    }
    if (client != nullptr) {
        client->_PcNotifyLcFailure(lcCID, std::move(frc), dt);
        // A task whose failure the lifecycle now holds ends failed, also when it was
        // already stopping on a request when it reported it.
        if (!task.isAborting() && !task.isFailed())
            (void)task._CheckSetTaskPhase(_ETaskState::eFailed, true);
    }
    fe->_UpdateErrorImpact(_EErrorImpact::eNIByFrcLinkage);
    return true;
}

_EExecutionCmdID _LcDelegateClient::_HMPKBA(const std::shared_ptr<_AbsCoreTask>& self_, const _EscapedXcp& xcp_,
                                            bool bCaughtByApiXtor_) {
    _AbsCoreTask& task = *self_;
    if (task._isInvalid())
        return _EExecutionCmdID::eAbortOrFailed;
    const bool xt = xcp_.bXTaskXcp;
    const std::shared_ptr<_VmoBaseException> fx = xt ? nullptr : xcp_.wrapped;
    if (!task.isAborting() && fx && task._ProcUnhandledXcp(fx))
        (void)task._CheckSetTaskPhase(_ETaskState::eProcessingAborted);
    task._SetTaskXPhase(_ETaskXPhaseID::eFwHandling);
    SettleEndPhase(task, xt, bCaughtByApiXtor_);
    return CommandOfPhase(task);
}

}  // namespace velmor
