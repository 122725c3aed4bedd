// The lifecycle manager's stop request and its stop and join markers.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdirector.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_thread.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcfailure.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcreclock.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcrunflags.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"

namespace nb = nanobind;

namespace velmor {

// ---- The markers.

_LcManager::_LcSDHelper::_LcSDHelper() noexcept {
    bAS_.store(1);
    iJR_.store(0);
    iSR_.store(0);
    bFIPC_.store(1);
}

bool _LcManager::_LcSDHelper::_isStopRequestSubmitted() const noexcept {
    const std::optional<int> v = _iSR();
    return _isValid() && v && *v != 0;
}

bool _LcManager::_LcSDHelper::_isInternalStopRequestSubmitted() const noexcept {
    const std::optional<int> v = _iSR();
    return _isValid() && v && *v == -1;
}

bool _LcManager::_LcSDHelper::_isJoinRequestSubmitted() const noexcept {
    const std::optional<int> v = _iJR();
    return _isValid() && v && *v != 0;
}

void _LcManager::_LcSDHelper::_SetStopRequest(bool bInternal_) noexcept { SetFirst(iSR_, bInternal_); }
void _LcManager::_LcSDHelper::_SetJoinRequest(bool bInternal_) noexcept { SetFirst(iJR_, bInternal_); }

void _LcManager::_LcSDHelper::SetFirst(std::atomic<int>& f_, bool bInternal_) noexcept {
    // From 0 only: the first request keeps its origin, and a cleaned-up field (none)
    // never comes back.
    int expected = 0;
    (void)f_.compare_exchange_strong(expected, bInternal_ ? -1 : 1, std::memory_order_acq_rel);
}

void _LcManager::_LcSDHelper::_CleanUp() {
    bAS_.store(kNone);
    iJR_.store(kNone);
    iSR_.store(kNone);
    bFIPC_.store(kNone);
}

// ---- The stop request.

nb::object _LcManager::_StopFW() {
    {
        _LcRecLockHold hold(la_.load());
        if (_ts() != _ELcScope::eFullIPC || !rs_->_HMLZAC())
            (void)StopFW_();
    }
    return nb::bool_(true);
}

bool _LcManager::StopFW_(bool bInternalRequest_) {
    if (hpDivBC_())
        return _LcFailure::IsLcErrorFree();

    enum class _Taken { eRepeat, eDuplicateInternal, eInternal, eFirstExternal };
    _Taken taken = _Taken::eInternal;
    bool bShutdownUnderWay = false;
    {
        _LcRecLockHold hold(ld_.load());
        const std::shared_ptr<_LcSDHelper> sdh = sdh_.load();
        if (!sdh)
            return _LcFailure::IsLcErrorFree();  // released meanwhile: nothing to mark
        if (bInternalRequest_) {
            // An internal request marks the stop when none is marked, so that a failed
            // start's own join finds its stop request; an API request stays as it is.
            if (sdh->_isInternalStopRequestSubmitted())
                taken = _Taken::eDuplicateInternal;
            else
                sdh->_SetStopRequest(true);
        } else if (sdh->_isStopRequestSubmitted()) {
            taken = _Taken::eRepeat;
        } else {
            sdh->_SetStopRequest();
            bShutdownUnderWay = rs_->_HMLZAC();
            taken = _Taken::eFirstExternal;
        }
    }

    const std::shared_ptr<_LcXPhaseHistory> xh = xh_.load();
    switch (taken) {
    case _Taken::eRepeat:
        return true;
    case _Taken::eDuplicateInternal:
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00563);
        return false;
    case _Taken::eFirstExternal:
        if (!bShutdownUnderWay)
            vlogapi::_LogKPI(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_LcManager_TID_012), true);
        if (xh)
            xh->_AddExecutionState(_ELcXPhase::eStopPhase, xd_.get());
        (void)GetLogRDService_(true);
        return true;
    case _Taken::eInternal:
        break;
    }
    vlogapi::_LogNewline();
    _TaskKit::SleepMS(5);
    if (xh)
        xh->_AddExecutionState(_ELcXPhase::eStopPhase, xd_.get());
    return true;
}

}  // namespace velmor
