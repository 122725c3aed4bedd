#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_enums.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskphase.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegateclient.hpp"

namespace velmor {

std::optional<_ETaskState> _AbsCoreTask::_SetGetTaskPhase(_ETaskState newSt_) {
    (void)newSt_;
    return dtaskPhaseID();
}

_ELcCompID _AbsCoreTask::_GetLcCompID() {
    return _ELcCompID::eMiscComp;
}

_ETaskApiContextID _AbsCoreTask::_GetTaskApiContext() {
    return _ETaskApiContextID::eDontCare;
}

_EExecutionCmdID _AbsCoreTask::_ProcErrors() {
    return _EExecutionCmdID::eContinueOrOK;
}

bool _AbsCoreTask::isRunning() {
    const std::optional<_ETaskState> phase = dtaskPhaseID();
    return phase && IsRunning(*phase);
}
bool _AbsCoreTask::isAborting() {
    const std::optional<_ETaskState> phase = dtaskPhaseID();
    return phase && IsAborting(*phase);
}
bool _AbsCoreTask::isCanceling() {
    const std::optional<_ETaskState> phase = dtaskPhaseID();
    return phase && IsCanceling(*phase);
}
bool _AbsCoreTask::isFailed() {
    const std::optional<_ETaskState> phase = dtaskPhaseID();
    return phase && IsFailed(*phase);
}

std::optional<_ETaskState> _AbsCoreTask::_CheckSetTaskPhase(_ETaskState newState_, bool bSetOnly_) {
    const std::shared_ptr<_AbsCoreTask> self = _dTask();
    return self ? _LcDelegateClient::_HMPKUSTZ(self, newState_, bSetOnly_) : std::nullopt;
}

bool _AbsCoreTask::_CheckNotifyLcFailure() {
    const std::shared_ptr<_AbsCoreTask> self = _dTask();
    return self && _LcDelegateClient::_HMPKUSLF(self);
}

_EExecutionCmdID _AbsCoreTask::_HandleXcp(const _EscapedXcp& xcp_, bool bCaughtByApiXtor_) {
    const std::shared_ptr<_AbsCoreTask> self = _dTask();
    return self ? _LcDelegateClient::_HMPKBA(self, xcp_, bCaughtByApiXtor_) : _EExecutionCmdID::eAbortOrFailed;
}

}  // namespace velmor
