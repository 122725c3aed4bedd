// Start, set-up finalisation and join of the framework main task, for the lifecycle
// manager on the guard thread. None of them takes the API lock.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegate.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifxtasks.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/gdeadline.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretaskerror.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcfailure.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcfwhublink.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcphase.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcstopleft.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcwarden.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/fatallog.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"

#include <string>

namespace velmor {
namespace {

// The handshake semaphore lives for the one call: cleaned up once the call returned,
// also when the task gives it later (a give to a cleaned-up semaphore does nothing).
class LcdfwhubSemScope {
public:
    // The pointer may be null: _HandshakeSemFor gives none for a task that encloses a Python
    // thread, and the scope then has nothing to clean up.
    explicit LcdfwhubSemScope(std::shared_ptr<_BinarySemaphore> sem_) : sem_(std::move(sem_)) {}
    ~LcdfwhubSemScope() {
        if (sem_)
            sem_->CleanUp();
    }
    // Not copyable, since a copy going out of scope would clean up the semaphore while the start
    // or stop call still uses it.
    LcdfwhubSemScope(const LcdfwhubSemScope&) = delete;
    LcdfwhubSemScope& operator=(const LcdfwhubSemScope&) = delete;
    [[nodiscard]] const std::shared_ptr<_BinarySemaphore>& sem() const noexcept { return sem_; }

private:
    std::shared_ptr<_BinarySemaphore> sem_;
};

// A task ended with a fatal error is recorded as failed, else a started one as stopped.
void LcdfwhubRecordOutcome(_LcWarden& guard_, _ELcCompID comp_, const std::shared_ptr<_CoreTaskError>& error_,
                           bool bStarted_) {
    // The last argument true skips the reply, so the failure is only recorded and causes no
    // further shutdown request. The cast gives a null entry if the current error is not a
    // _FatalLog.
    if (error_ && error_->isFatalError()) {
        (void)guard_._GSetLcFailure(comp_, std::dynamic_pointer_cast<_FatalLog>(error_->_currentErrorEntry()), {}, true);
        return;
    }
    // A component that neither failed fatally nor was started leaves no record.
    if (bStarted_)
        (void)guard_._GSetLcOperationalState(comp_, false, {});
}

}  // namespace

std::shared_ptr<_BinarySemaphore> _LcDelegate::_HandshakeSemFor(_AbsCoreTask& task_) {
    return task_.isEnclosingPyThread() ? nullptr : _BinarySemaphore::Create(true);
}

// Returns true only when the link reports the start as done and the task is still running
// afterwards. Every refusal on the way is recorded as a set-up failure first.
bool _LcDelegate::_PxyStartFwHub() {
    std::optional<_EFwErrorCode> refusal;
    if (_LcFailure::IsLcNotErrorFree())
        refusal = _EFwErrorCode::FE_LCSF_076;
    else if (_isUnavailable())
        refusal = _EFwErrorCode::FE_LCSF_079;
    // A refusal leaves hub and then task null, so all early exits meet in the one branch below.
    // With an earlier lifecycle failure FE_LCSF_076 is recorded; with no refusal but no hub or no
    // task, value_or falls back to FE_LCSF_079.
    const std::shared_ptr<_FwHubLink> hub = refusal ? nullptr : m_.load();
    const std::shared_ptr<_AbsCoreTask> task = hub ? hub->_coreTask() : nullptr;
    if (!task) {
        _LcFailure::CheckSetLcSetupFailure(refusal.value_or(_EFwErrorCode::FE_LCSF_079));
        return false;
    }
    bool bStarted = false;
    {
        // The inner block ends the semaphore's life before the result is judged.
        const LcdfwhubSemScope sem(_HandshakeSemFor(*task));
        bStarted = hub->_StartFwHub(sem.sem());
    }
    // Both are asked because a task may have been started and have ended again by now.
    if (!bStarted || !task->isRunning()) {
        _LcFailure::CheckSetLcSetupFailure(_EFwErrorCode::FE_LCSF_081);
        vlogapi::_LogOEC(false, _EFwErrorCode::VUE_00036);
        return false;
    }
    // The normal mode is set last, so a failed start leaves the operation mode as it was.
    _UpdateLcOpBM(_ELcOpModeBitFlag::ebfLcNormal);
    return true;
}

// Returns true only if the hub's own finalisation succeeds. A missing hub counts as a failed
// finalisation.
bool _LcDelegate::_PxyFinalizeSetup() {
    if (_isInvalid())
        return false;
    const std::shared_ptr<_FwHubLink> hub = m_.load();
    if (hub && hub->_FinalizeCustomSetup())
        return true;
    vlogapi::_LogOEC(false, _EFwErrorCode::VUE_00035);
    // A failure recorded earlier, perhaps by the finalisation itself, is kept and not covered by
    // the general one below.
    if (!_LcFailure::IsLcErrorFree())
        return false;
    const std::string msg = _FwTDbCore::GetText(_EFwPhraseID::eLogMsg_LcDelegate_TID_001);
    const std::shared_ptr<_FatalLog> entry = _FatalLogMadeBy(logapi::_CreateLogImplErrorEC(_EFwErrorCode::FE_00375, msg));
    const std::shared_ptr<_LcWarden> guard = g_.load();
    if (entry && guard)
        (void)guard->_GSetLcFailure(_ELcCompID::eFwHub, entry, {hub ? hub->_coreTask() : nullptr}, true);
    // Reached still error-free when there was no entry or no guard, or when the guard did not
    // record the failure. The set-up failure is then recorded directly, with the same text.
    if (_LcFailure::IsLcErrorFree())
        _LcFailure::CheckSetLcSetupFailure(_EFwErrorCode::FE_LCSF_005, msg);
    return false;
}

// The order matters: stop the hub, record how both main tasks ended, wait for the hub task, then
// stop the rest. The result is what the task manager's final stop returns, or an empty list if the
// delegate is invalid or has no manager.
std::vector<std::shared_ptr<_AbsCoreTask>> _LcDelegate::_PxyJoinFwHub(std::optional<long long> mainXtUID_) {
    if (_isInvalid())
        return {};
    const std::shared_ptr<_LcWarden> guard = g_.load();
    const std::shared_ptr<_ITTMgr> tmgr = tm_.load();
    const std::shared_ptr<_FwHubLink> hub = m_.load();
    const std::shared_ptr<_AbsCoreTask> task = hub ? hub->_coreTask() : nullptr;
    const std::shared_ptr<_LcPhase> phase = guard ? guard->_GGetLcPhase(true) : nullptr;
    if (tmgr)
        (void)tmgr->_InjectLcDelegate(nullptr);
    if (task && task->isRunning()) {
        const LcdfwhubSemScope sem(_HandshakeSemFor(*task));
        (void)hub->_StopFwHub(sem.sem());  // the outcome is read from the task below
    }
    // Recorded after the stop call, so that an error raised while stopping counts, and before the
    // join, so that a slow end of the thread does not delay it.
    if (guard && phase)
        _RecordJoinOutcome(*guard, *phase, mainXtUID_, task);
    if (task && !task->isEnclosingStartupThread())
        _JoinHubTask(*task);

    // The hub task was dealt with above and the main task belongs to the caller's UID, so both are
    // named to the final stop as tasks to skip. With hub UID 7 and mainXtUID_ 12 the list is 7,
    // 12; without either it is empty.
    std::vector<long long> skip;
    if (task && task->dtaskUID())
        skip.push_back(*task->dtaskUID());
    if (mainXtUID_)
        skip.push_back(*mainXtUID_);
    return tmgr ? tmgr->_StopAllTasks(true, std::move(skip)) : std::vector<std::shared_ptr<_AbsCoreTask>>{};
}

void _LcDelegate::_RecordJoinOutcome(_LcWarden& guard_, _LcPhase& phase_, std::optional<long long> mainXtUID_,
                                     const std::shared_ptr<_AbsCoreTask>& hubTask_) {
    // A main task already marked as failed keeps that record; a later stopped state must not
    // replace it.
    if (mainXtUID_ && !guard_.isMainXTaskFailed()) {
        const std::shared_ptr<_ITTMgr> tmgr = tm_.load();
        // Without a task manager the error is null, and a started main task is then recorded as
        // stopped.
        const std::shared_ptr<_CoreTaskError> error = tmgr ? tmgr->_GetTaskErrorByTID(*mainXtUID_) : nullptr;
        LcdfwhubRecordOutcome(guard_, _ELcCompID::eMainXTask, error, phase_.isMainXTaskStarted());
    }
    if (!phase_.isFwHubFailed())
        LcdfwhubRecordOutcome(guard_, _ELcCompID::eFwHub, hubTask_ ? hubTask_->taskError() : nullptr,
                              phase_.isFwHubStarted());
}

void _LcDelegate::_JoinHubTask(_AbsCoreTask& hubTask_) {
    // Bounded, so that a framework main task that never ends cannot keep the final stop
    // from stopping every other task.
    const long long waitMS = _LcMonitorImpl::_GetPerShutdownPhaseTotalWaitTimespanMS();
    const std::optional<_Timeout> timeout = _Timeout::CreateTimeoutMS(static_cast<std::int64_t>(waitMS));
    const bool bJoined = hubTask_.JoinTask(timeout ? std::make_shared<_Timeout>(*timeout) : nullptr);
    // The second test covers a task that ended just after the wait ran out; it is not reported as
    // left behind.
    if (bJoined || hubTask_.isTerminated())
        return;
    const std::string text = "The framework main task '" + hubTask_.dtaskName().value_or(std::string()) +
                             "' did not end within " + std::to_string(waitMS) + " ms; all remaining tasks are stopped now.";
    _RecordStopLeftTasks(g_.load(), _ELcCompID::eFwHub, text);
}

}  // namespace velmor
