// The result evaluation of a runnable and the clearing of its task's user error.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_queues.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_delivery.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_fields_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_nested_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_state_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_xtor.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretaskerror.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskphase_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegateclient_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmodeword.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/pcfaulthandler_py.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;
using C = _EExecutionCmdID;

bool EvalIsGiven(h obj_) { return obj_.is_valid() && !obj_.is_none(); }

bool EvalIsCommandOrBool(h xres_) {
    return PyBool_Check(xres_.ptr()) || _PyIsInstance(xres_, _PyEnumClass<_EExecutionCmdID>::Get());
}

// A refused argument: the hook's recorded command is cleared, and the caller aborts.
C EvalRefuse(h self_, _EFwErrorCode code_) {
    const nb::object guide = _GetField(self_, _ERblField::ag);
    if (!guide.is_none())
        (void)guide.attr("_SetGetReturnedExecCmd")(nb::none(), nb::arg("bApplyConvertBefore_") = false);
    vlogapi::_LogOEC(true, code_);
    return C::eAbortOrFailed;
}

// Both run after every hook call: their C++ bodies directly while the class keeps them,
// on the runnable's C++ object when the caller holds it (no carrier read per message).
// bKeepsAll_: the face keeps every delivery member (_RblFaceKeepsDelivery), judged by the
// caller with no Python code run since. quiet_: set when the check ran no Python code, so
// that judgement stands for the error processing after it.
inline C EvalModeCheck(h self_, _AbsRunnable* rbl_, bool bKeepsAll_, bool* quiet_ = nullptr) {
    // Nothing pending: the mode word has not moved since the runnable's last update found
    // no change, so the update would find none again (its own first answer, unasked).
    if (bKeepsAll_ && rbl_->_ModeQuietAt(_LcModeWordNow())) {
        if (quiet_ != nullptr)
            *quiet_ = true;
        return C::eContinueOrOK;
    }
    if (!bKeepsAll_ && !_RblKeepsMember(self_, rbl_, _ERblDeliveryMember::eHMPKMU))
        return ExecCmdConvertFrom(self_.attr("_HMPKMU")());
    if (rbl_ == nullptr)
        return _PyLcModeUpdateCmd(self_);
    return _PyLcModeUpdateCmd(self_, *rbl_, bKeepsAll_ || _RblKeepsMember(self_, rbl_, _ERblDeliveryMember::eIsMonitoringLcModeChange));
}

// task_: the view the caller asked whether the task aborts or ceases; bKeepsAll_ as above.
inline C EvalProcErrors(h self_, _AbsRunnable* rbl_, const _RblTaskView& task_, bool bKeepsAll_) {
    // The face's members judged in one reading, else the one asked.
    if (!bKeepsAll_ && !_RblKeepsMember(self_, rbl_, _ERblDeliveryMember::eProcErrors))
        return ExecCmdConvertFrom(self_.attr("_ProcErrors")());
    return rbl_ != nullptr ? rbl_->_ProcErrorsOn(self_, task_) : _PyPcProcErrors(self_);
}

// _RblFaceKeepsDelivery of self_, as the caller's record judged it while it stands.
bool EvalFaceKeeps(h self_, const _RblEvalArgs& args_) {
    const _RblDelivery* const judged = args_.delivery;
    if (judged != nullptr && judged->fresh && judged->face.is(self_) && judged->rbl == args_.rbl)
        return judged->faceKeeps;
    return _RblFaceKeepsDelivery(self_, args_.rbl);
}

// The same after the call, which may have changed the face's class: the record's judgement
// while the class keeps the version it was judged for.
bool EvalFaceKeepsNow(h self_, const _RblEvalArgs& args_) {
    const _RblDelivery* const judged = args_.delivery;
    if (judged != nullptr && judged->classes != nullptr && judged->face.is(self_) && judged->rbl == args_.rbl &&
        judged->classes->FaceKeeps(self_))
        return true;
    return _RblFaceKeepsDelivery(self_, args_.rbl);
}

// The command of the call, or of the result, after the mode check before it when asked.
C EvalCommand(h self_, const _RblEvalArgs& args_) {
    // The record stands for the run hook while the check before it ran no Python code.
    bool quiet = !args_.bCheckBefore.value_or(false);
    C res = quiet ? C::eContinueOrOK : EvalModeCheck(self_, args_.rbl, EvalFaceKeeps(self_, args_), &quiet);
    if (res != C::eContinueOrOK)
        return res;
    if (args_.hook != nullptr)
        return args_.hook->Execute(args_.msg, args_.callback, args_.delivery);
    if (args_.run != nullptr)
        return args_.run->Execute(quiet ? args_.delivery : nullptr);
    // An executor made invalid answers None: that aborts, as a given None does.
    if (EvalIsGiven(args_.executor))
        return _RblExecuteCmd(args_.executor);
    res = ExecCmdConvertFrom(args_.xres.is_valid() ? args_.xres : nb::none());
    if (res == C::eStopOrNOK && _RblTaskIs(self_, _ERblTaskPredicate::eIsCanceling))
        res = C::eCancelOrNOK;
    return res;
}

std::optional<_ETaskState> EvalStateFor(h self_, C res_, _ETaskState abortState_) {
    if (res_ == C::eAbortOrFailed)
        return _RblTaskIs(self_, _ERblTaskPredicate::eIsAborting) ? std::nullopt : std::optional(abortState_);
    if (_RblTaskIs(self_, _ERblTaskPredicate::eIsRunning) || _RblTaskIs(self_, _ERblTaskPredicate::eIsPendingStopRequest) || _RblTaskIs(self_, _ERblTaskPredicate::eIsPendingCancelRequest))
        return res_ == C::eCancelOrNOK ? _ETaskState::eProcessingCanceled : _ETaskState::eProcessingStopped;
    return std::nullopt;
}

}  // namespace

_EExecutionCmdID _RblEvalXR(h self_, const _RblEvalArgs& args_) {
    // A run hook found of this very executor answers the class check without the host's.
    if (EvalIsGiven(args_.executor) && !(args_.run != nullptr && args_.run->IsOf(args_.executor)) &&
        !_PyIsInstance(args_.executor, _RunnableNested().executor))
        return EvalRefuse(self_, _EFwErrorCode::VFE_00972);
    if (EvalIsGiven(args_.xres) && !EvalIsCommandOrBool(args_.xres))
        return EvalRefuse(self_, _EFwErrorCode::VFE_00973);
    return _RblEvalAfterCall(self_, EvalCommand(self_, args_), args_);
}

_EExecutionCmdID _RblEvalAfterCall(h self_, _EExecutionCmdID res_, const _RblEvalArgs& args_) {
    C res = res_;
    // The face judged once after the call for the mode check and the error processing:
    // a mode check that stays in C++ runs no Python code between them.
    const bool keepsAll = res == C::eContinueOrOK && EvalFaceKeepsNow(self_, args_);
    bool stillJudged = args_.bCheckBefore != false;
    if (res == C::eContinueOrOK && args_.bCheckBefore == false)
        res = EvalModeCheck(self_, args_.rbl, keepsAll, &stillJudged);
    if (res == C::eContinueOrOK && !args_.bSkipErrProc) {
        // One view of the driving task for both questions after the hook: whether it aborts
        // or ceases, then the error handler's reading of its owner; the delivery's own
        // while it stands.
        std::optional<_RblTaskView> own;
        const _RblTaskView* const kept = args_.delivery != nullptr ? args_.delivery->task : nullptr;
        const _RblTaskView& task = kept != nullptr && kept->Stands(self_) ? *kept : own.emplace(self_);
        if (!_RblTaskAbortsOrCeases(task))
            res = EvalProcErrors(self_, args_.rbl, task, stillJudged ? keepsAll : _RblFaceKeepsDelivery(self_, args_.rbl));
    }
    if (res == C::eContinueOrOK)
        return res;
    if (const std::optional<_ETaskState> state = EvalStateFor(self_, res, args_.abortState.value_or(_ETaskState::eProcessingAborted)))
        (void)self_.attr("_SetTaskPhase")(_RblMember(*state));
    return res;
}

bool _RblUserErrorFree(const _RblTaskView& task_) {
    if (!task_.part)
        return false;
    return task_.PlainPart()->_isErrorHolderFree();
}

bool _RblClearCurUserError(h self_) {
    const _RblTaskView view(self_);
    const nb::object& task = view.task;
    // The common case, an error-free task of the plain class, without host calls.
    if (_RblUserErrorFree(view))
        return true;
    const nb::object error = task.is_none() ? nb::none() : task.attr("taskError");
    if (error.is_none() || _PyTruth(error.attr("isErrorFree")))
        return true;
    if (_PyTruth(error.attr("isUserError"))) {
        (void)error.attr("ClearError")();
        return true;
    }
    if (!_RblTaskIs(self_, _ERblTaskPredicate::eIsAborting) && !_RblTaskIs(self_, _ERblTaskPredicate::eIsFailed)) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00987);
        (void)self_.attr("_SetTaskPhase")(_RblMember(_ETaskState::eProcessingAborted));
    }
    return false;
}

}  // namespace velmor
