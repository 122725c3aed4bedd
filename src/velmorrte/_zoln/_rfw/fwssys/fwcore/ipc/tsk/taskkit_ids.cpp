#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_thread.hpp"

#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_sthread.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"

namespace velmor {

std::optional<long long> _TaskKit::NextOf(std::optional<long long> _Counters::*counter_, long long base_,
                                          std::optional<long long> last_) {
    std::lock_guard lock(countersMtx_);
    std::optional<long long>& counter = counters_.*counter_;
    const long long current = counter.value_or(base_);
    if (last_ && current >= *last_) {
        counter = current;  // used up: stays at its last id, so every further request is refused
        return std::nullopt;
    }
    counter = current + 1;
    return counter;
}

_CompoundTUID _TaskKit::GetNextTaskID(bool bAppTask_, bool bEnclSThrd_, bool bAEnclHThrd_) {
    using D = _TaskIDDefines;
    if (bEnclSThrd_)
        return {_StartupThread::_GetInstance()->_dtaskUIDValue().value_or(GetInvalidTaskID()), std::nullopt};
    std::optional<long long> uid;
    if (bAEnclHThrd_)
        uid = NextOf(&_Counters::aencl, D::_AENCL_TASK_ID_BASE, D::_AENCL_TASK_ID_LAST);
    else if (bAppTask_)
        uid = NextOf(&_Counters::utask, D::_UTASK_ID_BASE, std::nullopt);
    else
        uid = NextOf(&_Counters::core, D::_CORETASK_ID_BASE, D::_CORETASK_ID_LAST);
    if (!uid) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00321);
        return {GetInvalidTaskID(), std::nullopt};
    }
    const bool indexed = bAppTask_ && !bAEnclHThrd_;
    return {*uid, indexed ? std::optional<long long>(*uid - D::_UTASK_ID_BASE) : std::nullopt};
}

_CompoundTUID _TaskKit::GetNextProcessID() {
    const long long id = *NextOf(&_Counters::puid, _TaskIDDefines::_PUID_BASE, std::nullopt);
    return {id, id - _TaskIDDefines::_PUID_BASE};
}

void _TaskKit::_DepInjection(_EDepInjCmd dinjCmd_) {
    (void)_IsGilDisabled();
    using D = _TaskIDDefines;
    std::lock_guard lock(countersMtx_);
    if (IsDeInject(dinjCmd_)) {
        counters_ = {};
        return;
    }
    counters_.utask = counters_.utask.value_or(D::_UTASK_ID_BASE);
    counters_.aencl = counters_.aencl.value_or(D::_AENCL_TASK_ID_BASE);
    counters_.core = counters_.core.value_or(D::_CORETASK_ID_BASE);
    counters_.puid = counters_.puid.value_or(D::_PUID_BASE);
}

}  // namespace velmor
