// The lifecycle manager's stop request and its stop and join markers.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdirector.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcfailure.hpp"

namespace nb = nanobind;

namespace velmor {

_LcManager::_LcSDHelper::_LcSDHelper() noexcept {
    bAS_.store(1);
    iJR_.store(0);
    iSR_.store(0);
    bFIPC_.store(1);
}

bool _LcManager::_LcSDHelper::_isStopRequestSubmitted() const noexcept { return false; }
bool _LcManager::_LcSDHelper::_isInternalStopRequestSubmitted() const noexcept { return false; }
bool _LcManager::_LcSDHelper::_isJoinRequestSubmitted() const noexcept { return false; }
void _LcManager::_LcSDHelper::_SetStopRequest(bool bInternal_) noexcept { (void)bInternal_; }
void _LcManager::_LcSDHelper::_SetJoinRequest(bool bInternal_) noexcept { (void)bInternal_; }
void _LcManager::_LcSDHelper::SetFirst(std::atomic<int>& f_, bool bInternal_) noexcept {
    (void)f_;
    (void)bInternal_;
}
void _LcManager::_LcSDHelper::_CleanUp() {
    bAS_.store(kNone);
    iJR_.store(kNone);
    iSR_.store(kNone);
    bFIPC_.store(kNone);
}

nb::object _LcManager::_StopFW() { return nb::bool_(true); }

bool _LcManager::StopFW_(bool bInternalRequest_) {
    (void)bInternalRequest_;
    return _LcFailure::IsLcErrorFree();
}

}  // namespace velmor
