// The lifecycle manager's dispatch of shutdown requests: admission by the delegate,
// the framework's preparation for its end (once per run), the hand-over to the
// framework main task and the start of the coordinated shutdown.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdirector.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/afwfacility.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirector.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegate.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcfailure.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcrunflags.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/text_format.hpp"

namespace nb = nanobind;

namespace velmor {

void _LcManager::HMDivDA_(std::optional<_ELcSDRequest> sdRequest_, std::optional<_ELcCompID> failedCompID_,
                          std::shared_ptr<_AbsCoreTask> atask_) {
    if (rs_->_HMLZAD() && !(sdRequest_ && IsShutdown(*sdRequest_)))
        return;
    const _ELcSDRequest request = sdRequest_.value_or(_ELcSDRequest::eRPreShutdown);
    const std::shared_ptr<_LcDelegate> pi = pi_.load();
    if (!pi || !pi->_PxyCheckSDRequest(request))
        return;

    PrepareShutdown_(atask_);

    if (!IsFailureHandling(request))
        (void)pi->_PxyOnProcSDRequest(request);
    if (!rs_->_HMLZAG())
        if (const std::shared_ptr<_LcMonitorImpl> mi = mi_.load())
            mi->_EnableCoordinatedShutdown();
    pi->_PxyCheckSetCurSDPhase(request, failedCompID_);
}

void _LcManager::PrepareShutdown_(const std::shared_ptr<_AbsCoreTask>& atask_) {
    const std::shared_ptr<_ITTMgr> tmgr = _TTaskDirector();
    if (!tmgr) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00992);
        return;
    }
    const bool bFailure = _LcFailure::IsLcNotErrorFree();
    // Test and write in one step under the run state's lock: of two dispatches racing
    // here, only one prepares.
    if (!rs_->_HMLZBCUnlessEngaged({.bFailure_ = bFailure, .bFwssmEnabled_ = true}))
        return;
    _CFwsTable::_HMDrsBB(false);
    (void)GetLogRDService_(true);
    if (bFailure) {
        const nb::object frc = _LcFailure::_GetCurrentLcFRC();
        const nb::object compact = frc.is_valid() && !frc.is_none() ? nb::object(frc.attr("asCompactString")) : nb::none();
        std::string what = !compact.is_none() ? std::string(nb::str(nb::handle(compact)).c_str())
                                              : _LcFailure::_GetCurrentLcPhase().value_or(std::string());
        what.erase(0, what.find_first_not_of(" \t\n\r\f\v"));
        vlogapi::_LogUrgentWarning(_FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_LcManager_TID_058), what), true);
    } else {
        vlogapi::_LogKPI(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_LcManager_TID_056), true);
    }
    tmgr->_HMDivCB(atask_);
    _CFwsTable::_HMDrsBB(true);
}

}  // namespace velmor
