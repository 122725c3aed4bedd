// The error-handler callback and the lifecycle reactions of a runnable.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_react.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_fields_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_state_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskphase.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/pcfaulthandler.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <chrono>
#include <thread>

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;
using C = _EExecutionCmdID;
using Scr = _ETaskSelfCheckResultID;

// The self check's pause while a coordinated shutdown waits for the runnable.
constexpr std::chrono::milliseconds kReactSelfCheckPause{10};
// The bound is tested with <=, so the loop pauses for waited = 0, 10, ... 100: eleven pauses,
// which is where the 110 ms come from.
constexpr std::chrono::milliseconds kReactSelfCheckLongestWait{100};

// An aborting task overrides whatever the caller would have answered, so each rule names only its
// normal command.
C ReactAbortOr(h self_, C otherwise_) { return _RblTaskIs(self_, _ERblTaskPredicate::eIsAborting) ? C::eAbortOrFailed : otherwise_; }

nb::object ReactLcCompID(h self_) { return _GetField(self_, _ERblField::t).attr("toLcCompID"); }

// The rules run in a fixed order and the first match decides: the two callback IDs that never need
// a feasibility check, then the feasibility of further processing, then the failure report.
nb::object ReactBuiltInRules(h self_, h cbID_, h curFE_) {
    using CB = _EPcFaultHandlerCBID;
    // cbID_ can be any object. A non-integer, or an integer that does not fit an int, leaves known
    // false and falls through to the feasibility rules instead of raising.
    int cb = 0;
    const bool known = PyLong_Check(cbID_.ptr()) && nb::try_cast(cbID_, cb);
    if (known && (cb == static_cast<int>(CB::eProcessFwHubLcFailure) || cb == static_cast<int>(CB::eProcessObservedForeignFatalErrors)))
        return nb::cast(ReactAbortOr(self_, C::eContinueOrOK));
    const nb::object feasibility = self_.attr("_GetProcessingFeasibility")(nb::arg("errLog_") = curFE_);
    // The two flags are not treated as opposites. Unfeasible continues (or aborts with an aborting
    // task), neither unfeasible nor feasible aborts, and only a feasible case reaches the report
    // below.
    if (_PyTruth(feasibility.attr("isUnfeasible")))
        return nb::cast(ReactAbortOr(self_, C::eContinueOrOK));
    if (!_PyTruth(feasibility.attr("isFeasible")))
        return nb::cast(C::eAbortOrFailed);
    const nb::object card = _GetField(self_, _ERblField::xc);
    if (!card.is_none() && _PyTruth(card.attr("isLcFailureReportPermissionEnabled")))
        (void)self_.attr("_PcNotifyLcFailure")(ReactLcCompID(self_), curFE_, nb::arg("atask_") = _RblTask(self_));
    else
        vlogapi::_LogOEC(false, _EFwErrorCode::VUE_00009);
    // Reached with or without the report: a missing card or permission changes what is logged, not
    // the command.
    return nb::cast(C::eAbortOrFailed);
}

// The pre-shutdown's verdict for a runnable that is not aborting.
C ReactPreShutdownVerdict(h self_) {
    // Outside cease mode an unfeasible runnable ends in abort on either path below. In cease mode
    // being unfeasible is no failure by itself, and the failure states decide.
    bool failure = false;
    const nb::object feasibility = self_.attr("_GetProcessingFeasibility")();
    if (!_PyTruth(feasibility.attr("isFeasible"))) {
        const bool ceasing = _PyTruth(feasibility.attr("isInCeaseMode"));
        if (!ceasing && !_PyTruth(feasibility.attr("isOwnLcCompFailureSet")))
            return C::eAbortOrFailed;
        failure = !ceasing;
    }
    // The wide question comes first; the runnable's own component is looked up only when some
    // failure state exists. A failure of another component alone therefore still gives eStopOrNOK.
    if (!failure && _PyTruth(self_.attr("_PcHasLcAnyFailureState")()))
        failure = _PyTruth(self_.attr("_PcHasLcCompAnyFailureState")(ReactLcCompID(self_), _RblTask(self_)));
    return failure ? C::eAbortOrFailed : C::eStopOrNOK;
}

void ReactSetDelegate(h self_, h lcPxy_, h bForceUnset_) {
    if (_PyTruth(self_.attr("_PcIsLcDelegateSet")()))
        return;  // a runnable keeps its delegate once it has one
    // Called on the base class with self_ passed explicitly, because the runnable class binds
    // _PcSetLcDelegate to this very function and a call through self_ would come back here.
    const nb::object base = nb::module_::import_(modpath::lcdelegateclient).attr("_LcDelegateClient");
    (void)base.attr("_PcSetLcDelegate")(self_, lcPxy_, bForceUnset_);
    // Asked again because the base may have left the delegate unset; the connection is told only
    // of a binding that took effect.
    if (!_PyTruth(self_.attr("_PcIsLcDelegateSet")()))
        return;
    const nb::object conn = _GetField(self_, _ERblField::utc);
    if (!conn.is_none())
        (void)conn.attr("_PcSetLcDelegate")(self_, nb::arg("bForceUnset_") = bForceUnset_);
}

}  // namespace

// The hook gets its arguments by keyword, so its parameters must carry exactly these names.
// lstFFE_ reaches only the hook; the built-in rules do not use it. An instance without a native
// runnable takes the built-in rules.
nb::object _RblErrorHandlerCallback(h self_, h cbID_, h curFE_, h lstFFE_) {
    const std::shared_ptr<_AbsRunnable> rbl = _AbsRunnableOf(self_);
    if (rbl && rbl->_IsProviding(_ERblApiFuncTag::eRFTProcFwcErrorHandlerCallback))
        return _GetField(self_, _ERblField::ag)
            .attr("procFwcErrorHandlerCallback")(nb::arg("cbID_") = cbID_, nb::arg("curFE_") = curFE_, nb::arg("lstFFE_") = lstFFE_);
    return ReactBuiltInRules(self_, cbID_, curFE_);
}

// Returns the command for the caller and, as a side effect, creates or updates the cease block.
// The two can differ: res says how the runnable should go on, ending says what the block is told.
_EExecutionCmdID _RblReactToLcMode(h self_, h nm_) {
    using M = _ELcOperationModeID;
    M mode{};
    // The cast is strict (no conversion), so an object that is not a member of the mode
    // enumeration continues just like a mode that winds nothing down, and no cease block is
    // touched.
    if (!nb::try_cast(nm_, mode, false) || (mode != M::eLcCeaseMode && mode != M::eLcPreShutdown && mode != M::eLcShutdown))
        return C::eContinueOrOK;
    if (_RblIsInvalid(self_))
        return C::eAbortOrFailed;
    C res = ReactAbortOr(self_, C::eStopOrNOK);
    if (mode == M::eLcPreShutdown && res != C::eAbortOrFailed)
        res = ReactPreShutdownVerdict(self_);
    // Read before the block is created or updated, since it decides both the ending flag for a
    // shutdown and which of the two calls is made.
    const bool ceasing = _RblInLcCeaseMode(self_);
    bool ending = res == C::eAbortOrFailed;
    // A shutdown replaces the flag derived from res. Example: a task that neither aborts nor
    // ceases gives res = eStopOrNOK but ending = true; one already ceasing and not aborting gives
    // ending = false.
    if (mode == M::eLcShutdown)
        ending = !ceasing || _PyTruth(self_.attr("isAborting"));
    if (ceasing)
        (void)self_.attr("_UpdateCeaseTLB")(nb::bool_(ending));
    else
        (void)self_.attr("_CreateCeaseTLB")(nb::arg("bEnding_") = ending);
    return res;
}

// True while the task runs or is stopping. With a native task part the phase is read once and both
// questions judge that one state; otherwise the phase object is fetched once from Python. No task
// or no phase answers false.
bool _RblIsMonitoringLcModeChange(h self_) {
    const _RblTaskView view(self_);
    const nb::object& task = view.task;
    if (view.part) {
        const std::optional<_ETaskState> phase = view.PartPhase();
        return phase && (IsRunning(*phase) || IsStopping(*phase));
    }
    const nb::object phase = task.is_none() ? nb::none() : task.attr("dtaskPhaseID");
    return !phase.is_none() && (_PyTruth(phase.attr("isRunning")) || _PyTruth(phase.attr("isStopping")));
}

// The checks go from the most final to the least: no usable task, a stored verdict, cease mode,
// and only then the live state, possibly after a wait.
nb::object _RblSelfCheck(h self_) {
    const nb::object task = _RblTask(self_);
    if (_RblIsInvalid(self_) || task.is_none())
        return nb::cast(Scr::eScrStop);
    // A stop or abort verdict stays once stored.
    nb::object stored = task.attr("_selfCheckResult");
    // A task that has not started also answers with its stored result, whatever that is.
    if (_PyTruth(stored.attr("_isScrNOK")) || !_PyTruth(task.attr("isStarted")))
        return stored;
    if (_RblInLcCeaseMode(self_))
        return nb::cast(Scr::eScrStop);
    const _HCSLZ* rs = _FwSSCommon::_PeekRunState();
    if (_PyTruth(task.attr("isRunning")) && rs != nullptr && rs->_HMLZAG()) {
        for (std::chrono::milliseconds waited{0}; waited <= kReactSelfCheckLongestWait; waited += kReactSelfCheckPause) {
            {
                // Detached for the sleep only. The inner block ends before the next attribute
                // read, which needs the thread attached again.
                const _DetachScope detached;
                std::this_thread::sleep_for(kReactSelfCheckPause);
            }
            if (!_PyTruth(task.attr("isRunning")))
                break;
        }
    }
    // The state is read anew after the wait: a runnable that is still running when the time is up
    // passes the check.
    if (_PyTruth(task.attr("isRunning")))
        return nb::cast(Scr::eScrOK);
    if (_PyTruth(task.attr("isAborting")) || _PyTruth(task.attr("isFailed")))
        return nb::cast(Scr::eScrAbort);
    // Ended without abort or failure: while the task is in its teardown context the check still
    // passes, so the teardown can finish; otherwise it says stop.
    return nb::cast(IsTeardown(_RblApiContext(self_)) ? Scr::eScrOK : Scr::eScrStop);
}

_PyAttrs _RblReactionAttrs() {
    // Both forms accept None; only the optional one has a default. _ProcErrorHandlerCallback can
    // thus be called with cbID_ alone, but not without it.
    const auto optional = [](const char* name_) { return nb::arg(name_).none() = nb::none(); };
    const auto required = [](const char* name_) { return nb::arg(name_).none(); };
    return {
        {"_ProcErrorHandlerCallback", _PyMethod("_ProcErrorHandlerCallback", &_RblErrorHandlerCallback, required("cbID_"),
                                                optional("curFE_"), optional("lstFFE_"))},
        _PyHookAttr("_PcIsMonitoringLcModeChange", &_RblIsMonitoringLcModeChange),
        {"_PcClientName", _PyMethod("_PcClientName", [](h self) -> nb::object { return self.attr("_runnableName"); })},
        {"_PcSelfCheck", _PyMethod("_PcSelfCheck", &_RblSelfCheck)},
        {"_PcSetLcDelegate", _PyMethod("_PcSetLcDelegate", &ReactSetDelegate, required("lcPxy_"), nb::arg("bForceUnset_").none() = false)},
        {"_HMPKME", _PyMethod("_HMPKME", &_RblReactToLcMode, required("nm_"))},
    };
}

}  // namespace velmor
