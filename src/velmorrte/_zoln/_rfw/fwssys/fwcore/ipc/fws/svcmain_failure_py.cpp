// The main service's failure side: the shutdown action, the failure notification, the
// processing feasibility and the foreign fatal errors with their hand-over, pruning,
// harvest and reports.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/svcmain.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_state_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/svcmain_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegateclient_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/logpacket_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <cstddef>
#include <typeinfo>

namespace nb = nanobind;

namespace velmor {

namespace {

using h = nb::handle;
using X = _EExecutionCmdID;
using CB = _EPcFaultHandlerCBID;

nb::object SvmEntryFace(const std::shared_ptr<_LogItem>& e_) { return _PyItemOf(std::shared_ptr<_IRDLogRP>(e_)); }

// The runnable's own answer in C++ unless a Python class overrides it: asked on every cycle.
bool SvmIsInvalid(h self_, const _SvmParts& parts_) {
    if (!_PyTakesHookBody(self_, "_isInvalid"))
        return _PyTruth(self_.attr("_isInvalid"));
    const _AbsRunnable* rbl = parts_.rbl();
    return !rbl || rbl->_isInvalid();
}

// The lifecycle client self_ carries: its runnable; any other object handed to the
// class's methods as the client's own methods find it (raising without one), held by held_.
const _LcDelegateClient& SvmClientOf(h self_, const _SvmParts& parts_, std::shared_ptr<_LcDelegateClient>& held_) {
    if (const _AbsRunnable* rbl = parts_.rbl())
        return *rbl;
    held_ = _FwObjectOrRaise<_LcDelegateClient>(self_, "_LcDelegateClient");
    return *held_;
}

bool SvmIsReason(h cbID_, CB reason_) { return _PyEquals(cbID_, nb::cast(reason_)); }

// An implementation error of the framework main: a fatal entry made without printing
// it, reported as the failure of the framework main task.
X SvmImplError(h self_, const _SvmParts& parts_, _EFwErrorCode code_) {
    const nb::object entry = _PyObjectOf(logapi::_CreateLogImplErrorEC(code_));
    _SvmNotifyLcFailure(self_, nb::cast(_ELcCompID::eFwHub), entry, self_.attr("_dTask"));
    return _SvmMapped(self_, parts_);
}

// The entries of a handed-over list; what carries no entry cannot be stored.
_PcErrorList SvmEntriesOf(h lst_) {
    _PcErrorList entries;
    if (lst_.is_none())
        return entries;
    for (h item : lst_)
        if (std::shared_ptr<_LogItem> e = _FwObjectOf<_LogItem>(item))
            entries.push_back(std::move(e));
    return entries;
}

// Reports the clone as the failure of its task's component (of a task that cannot be
// named: eMiscComp, with the framework main task).
void SvmReportClone(h self_, const std::shared_ptr<_LogItem>& clone_) {
    if (clone_->isInvalid())
        return;
    nb::object task = _PyObjectOf(clone_->_taskInstance());
    nb::object comp;
    if (task.is_none() || !_PyTruth(task.attr("isValid"))) {
        comp = nb::cast(_ELcCompID::eMiscComp);
        task = self_.attr("_dTask");
    } else {
        comp = task.attr("GetLcCompID")();
    }
    _SvmNotifyLcFailure(self_, comp, SvmEntryFace(clone_), task);
}

// Reports the harvested clones while the coordinated shutdown runs or has stopped, and
// releases every clone either way: they are this service's own copies, and none is
// left behind when a report raises.
void SvmSettleClones(h self_, const _PcErrorList& clones_) {
    const std::shared_ptr<_HCSLZ> rs = _FwSSCommon::_HMDivCF();
    const bool bReport = rs && rs->_HMLZAG();
    std::size_t next = 0;
    try {
        for (; next < clones_.size(); ++next) {
            if (bReport)
                SvmReportClone(self_, clones_[next]);
            clones_[next]->_ForceCleanUp();
        }
    } catch (...) {
        for (; next < clones_.size(); ++next)
            clones_[next]->_ForceCleanUp();
        throw;
    }
}

// Whether a cycle's processing would end where it begins, at the state's command: no
// entry is stored to prune or harvest, and the feasibility check that would gate them
// runs nothing but C++ answers (the class keeps its hooks and the delegate is the
// lifecycle's own, with no face), so it is not asked.
bool SvmNothingToProcess(h self_, const _SvmParts& parts_) {
    _SvcMain* const svc = parts_.svc.get();
    return svc && svc->_IsStoredFFEsListEmpty() == true && svc->_KeepsFeasibilityHooks(self_) &&
           _LcDelegatePyObject(svc->_PcGetLcDelegate()).is_none();
}

X SvmProcFFErrorsOf(h self_, const _SvmParts& parts_, h lst_, bool bOnErrHdlrCallback_, bool bIgnoreFeasibility_) {
    const bool gated = !bOnErrHdlrCallback_ && !bIgnoreFeasibility_;
    if (gated && SvmNothingToProcess(self_, parts_))
        return _SvmMapped(self_, parts_);
    parts_.Passed(false);  // what follows may run Python code
    if (gated && _SvmCheckFeasibility(self_, parts_, nb::none(), nb::none()) != X::eContinueOrOK)
        return _SvmMapped(self_, parts_);
    _SvcMain* const svc = parts_.svc.get();
    if (!svc || !svc->_GetStoredFFEsList())
        return SvmImplError(self_, parts_, _EFwErrorCode::FE_00028);
    if (bOnErrHdlrCallback_) {
        switch (svc->_HandOver(SvmEntriesOf(lst_))) {
            case _SvcMain::_EHandOver::eNoList:
                return SvmImplError(self_, parts_, _EFwErrorCode::FE_00028);
            case _SvcMain::_EHandOver::eListNotEmpty:
                return SvmImplError(self_, parts_, _EFwErrorCode::FE_00029);
            case _SvcMain::_EHandOver::eStored:
                break;
        }
        return _SvmMapped(self_, parts_);
    }
    svc->_UpdateSFFEsPS();
    if (const std::optional<_PcErrorList> clones = svc->_Harvest())
        SvmSettleClones(self_, *clones);
    return _SvmMapped(self_, parts_);
}

bool SvmOnProcShutdownAction(h self_, h sdAction_, h failedCompID_) {
    const _SvmParts parts(self_);
    if (SvmIsInvalid(self_, parts))
        return false;
    const bool bShutdown = _PyTruth(sdAction_.attr("isShutdown"));
    bool bAborting = _PyTruth(self_.attr("isAborting"));
    if (!bShutdown && failedCompID_.is_none()) {
        if (_PyTruth(sdAction_.attr("isFailureHandling")))
            vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00990);
        if (ExecCmdConvertFrom(self_.attr("_ProcErrors")(nb::arg("bCheckForFEOnly_") = true)) == X::eAbortOrFailed)
            bAborting = true;
        if (SvmProcFFErrorsOf(self_, parts, nb::none(), false, true) == X::eAbortOrFailed)
            bAborting = true;
    }
    const bool bAbort = _SvmMapped(self_, parts) == X::eAbortOrFailed;
    if (_PyTruth(self_.attr("_isInLcCeaseMode")))
        (void)self_.attr("_UpdateCeaseTLB")(bAbort);
    return !bAborting && !bAbort;
}

nb::object SvmCmd(X cmd_) { return nb::cast(cmd_); }

}  // namespace

// Read from the driving task in C++ while the class keeps every state property; ends
// every cycle.
_SvmParts::_SvmParts(h self_) : svc(_SvcMainOf(self_)) {
    if (!svc)
        other = _AbsRunnableOf(self_);
}

_SvmParts::_SvmParts(h self_, const std::shared_ptr<_AbsRunnable>& rbl_, const _RblTaskView* task_)
    : task_(task_), fresh_(task_ != nullptr) {
    if (rbl_ && typeid(*rbl_) == typeid(_SvcMain))
        svc = std::static_pointer_cast<_SvcMain>(rbl_);
    else if (!(svc = _SvcMainOf(self_)))
        other = _AbsRunnableOf(self_);
}

_AbsRunnable* _SvmParts::rbl() const noexcept { return svc ? svc.get() : other.get(); }

const _RblTaskView& _SvmParts::Task(h self_) const {
    if (fresh_) {
        task_->ReadAnew();
        return *task_;
    }
    if (task_ == nullptr || !task_->Stands(self_))
        task_ = &own_.emplace(self_);
    return *task_;
}

X _SvmMapped(h self_, const _SvmParts& parts_) {
    _AbsRunnable* const rbl = parts_.rbl();
    if (!rbl || !rbl->_KeepsTaskQueries(self_)) {
        parts_.Passed(false);  // the face's own queries
        return MapPyExecState2ExecCmdID(self_);
    }
    if (rbl->_isInvalid())
        return X::eAbortOrFailed;
    return _RblStateCommand(rbl, parts_.Task(self_));
}

void _SvmNotifyLcFailure(h self_, h failedCompID_, h frcError_, h atask_) {
    (void)self_.attr("_PcNotifyLcFailure")(failedCompID_, frcError_, nb::arg("atask_") = atask_);
}

X _SvmCheckFeasibility(h self_, const _SvmParts& parts_, h cbID_, h curFE_) {
    if (SvmIsInvalid(self_, parts_))
        return X::eAbortOrFailed;
    if (!curFE_.is_none() && cbID_.is_none())
        return SvmImplError(self_, parts_, _EFwErrorCode::FE_00026);
    if (!cbID_.is_none() && !SvmIsReason(cbID_, CB::eAbortTaskDueToUnexpectedCall) &&
        !SvmIsReason(cbID_, CB::eProcessFwHubLcFailure) && !SvmIsReason(cbID_, CB::eProcessObservedForeignFatalErrors))
        return SvmImplError(self_, parts_, _EFwErrorCode::FE_00027);
    // The failure state the runnable's own check asked is not asked again.
    std::optional<bool> failureState;
    const bool feasible = _PyTakesHookBody(self_, "_GetProcessingFeasibility")
                              ? _RblFeasibility(self_, parts_.rbl(), curFE_, &failureState) == _EProcessingFeasibilityID::eFeasible
                              : _PyTruth(self_.attr("_GetProcessingFeasibility")(nb::arg("errLog_") = curFE_).attr("isFeasible"));
    if (!feasible)
        return _SvmMapped(self_, parts_);
    std::shared_ptr<_LcDelegateClient> unbuilt;
    const bool bFailure = failureState ? *failureState
                                       : _PyLcClientAsks(self_, SvmClientOf(self_, parts_, unbuilt), _ELcClientQuery::eHasLcAnyFailureState);
    const std::shared_ptr<_LcMonitorImpl> mon = parts_.svc ? parts_.svc->_lcMonitor() : nullptr;
    if (!bFailure && !(mon && mon->_isCsdsByMR())) {
        const bool bAborting = _PyTruth(self_.attr("isAborting")) || _PyTruth(self_.attr("_isInLcCeaseMode"));
        return bAborting ? X::eAbortOrFailed : X::eStopOrNOK;
    }
    return bFailure ? X::eStopOrNOK : X::eContinueOrOK;
}

X _SvmProcFFErrors(h self_, const _SvmParts& parts_, h lstFFErrors_, bool bOnErrHdlrCallback_, bool bIgnoreFeasibility_) {
    return SvmProcFFErrorsOf(self_, parts_, lstFFErrors_, bOnErrHdlrCallback_, bIgnoreFeasibility_);
}

_PyAttrs _SvmFailureAttrs() {
    return {
        {"_OnProcShutdownAction",
         _PyMethod("_OnProcShutdownAction", [](h self, h sd, h comp, h, h) { return SvmOnProcShutdownAction(self, sd, comp); },
                   _PyAnyArg("sdAction_"), nb::arg("failedCompID_").none() = nb::none(),
                   nb::arg("frcError_").none() = nb::none(), nb::arg("atask_").none() = nb::none())},
        {"_SvcMain__NotifyLcFailure",
         _PyMethod("_SvcMain__NotifyLcFailure", [](h self, h comp, h fe, h task, h) { _SvmNotifyLcFailure(self, comp, fe, task); },
                   _PyAnyArg("failedCompID_"), _PyAnyArg("frcError_"), _PyAnyArg("atask_"),
                   nb::arg("wngMsg_").none() = nb::none())},
        {"_SvcMain__CheckProcessingFeasiblity",
         _PyMethod("_SvcMain__CheckProcessingFeasiblity",
                   [](h self, h cbID, h curFE) { return SvmCmd(_SvmCheckFeasibility(self, _SvmParts(self), cbID, curFE)); },
                   nb::arg("cbID_").none() = nb::none(), nb::arg("curFE_").none() = nb::none())},
        {"_SvcMain__ProcFFErrors",
         _PyMethod("_SvcMain__ProcFFErrors",
                   [](h self, h lst, h onCb, h ignore) {
                       return SvmCmd(_SvmProcFFErrors(self, _SvmParts(self), lst, _PyTruth(onCb), _PyTruth(ignore)));
                   },
                   nb::arg("lstFFErrors_").none() = nb::none(), nb::arg("bOnErrHdlrCallback_").none() = false,
                   nb::arg("bIgnoreFeasibility_").none() = false)},
    };
}

}  // namespace velmor
