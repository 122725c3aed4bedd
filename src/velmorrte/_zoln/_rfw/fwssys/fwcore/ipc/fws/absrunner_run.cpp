// The run loop of a runnable, its teardown and its run-progress notifications.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_run.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_fields_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_nested_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_queues.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_state_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_xtor.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/fwwaitscope.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_thread.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskphase_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/text.hpp"

#include <exception>
#include <optional>

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;
using C = _EExecutionCmdID;
using P = _ERunProgressID;

// Empty when the instance has no native runnable or the runnable has no type. Callers test for
// this before asking what kind it is, so an unknown type gets no kind-specific treatment.
std::optional<_ERblType> RunTypeOf(h self_) {
    const std::shared_ptr<_AbsRunnable> rbl = _AbsRunnableOf(self_);
    return rbl ? rbl->_rblType() : std::nullopt;
}

// A missing plan answers no to every query.
bool RunPlanHas(h plan_, const char* query_) { return !plan_.is_none() && _PyTruth(_RblAttr(plan_, query_)); }

void RunSetContext(h self_, _ETaskApiContextID ctx_) { (void)_RblAttr(self_, "_RblSetTaskAContext")(_RblMember(ctx_)); }

bool RunIsRunning(h self_) { return _RblTaskIs(self_, _ERblTaskPredicate::eIsRunning); }
bool RunIsAborting(h self_) { return _RblTaskIs(self_, _ERblTaskPredicate::eIsAborting); }

// The command is dropped on purpose: after a notification the run loop asks the task's state
// again, and that state decides how it goes on.
void RunNotify(h self_, P id_) { (void)_RblNotifyRunProgress(self_, id_); }

// The starter's semaphore, given once: at the end of the start checks, or, when they
// end with an exception, as soon as the run leaves its protected part.
class RunStartHandshake {
public:
    // An invalid handle and None both mean that no starter waits; every later call is then a
    // no-op.
    explicit RunStartHandshake(h sem_) : sem_(sem_.is_valid() && !sem_.is_none() ? nb::borrow(sem_) : nb::none()) {}
    [[nodiscard]] bool Pending() const { return !sem_.is_none(); }
    void Give() {
        if (sem_.is_none())
            return;
        // Taken out before the call, so a Give that raises is not tried a second time by
        // GiveQuietly.
        const nb::object sem = std::move(sem_);
        // A moved-from object is null, not None; without this line Pending would still answer true
        // and the next Give would use a null object.
        sem_ = nb::none();
        (void)sem.attr("Give")();
    }
    // On a path that is already leaving with an exception: the starter must not wait
    // forever, and the first exception is the one that counts.
    void GiveQuietly() noexcept {
        try {
            Give();
        } catch (...) {
        }
    }

private:
    nb::object sem_;
};

// The default external filter, receiver the runnable's own task: false, nothing
// logged, where it does not apply or no running dispatcher takes it.
bool RunRegisterDefaultFilter(h self_, _ERblType type_) {
    // Nothing to register without messaging, for the dispatcher itself, or for a runnable without
    // an external queue.
    if (_FwSSCommon::_IsSubsysMsgDisabled() || IsFwDispatcherRunnable(type_) || !_PyTruth(_RblAttr(self_, "_isProvidingExternalQueue")))
        return false;
    const nb::object dispatcher = _RblDispatcher();
    if (dispatcher.is_none() || !_PyTruth(_RblAttr(dispatcher, "isRunning")))
        return false;
    const nb::object filter = nb::module_::import_(modpath::routefilter)
                                  .attr("_DispatchFilter")
                                  .attr("_CreateDefaultDispatchFilter")(nb::arg("receiverID_") = _RblTaskID(self_));
    if (filter.is_none())
        return false;
    // The private method is looked up by its mangled name, since Python mangles names only in
    // class bodies it compiles itself.
    const bool res = _PyTruth(_RblAttr(self_, "_AbsRunnable__ForwardDispatchFilterRequest")(
        filter, nb::arg("callback_") = nb::none(), nb::arg("bAdd_") = true));
    if (!res) {
        const nb::object text = nb::str("{} Failed to register default dispatch filter.").attr("format")(_RblAttr(self_, "_AbsRunnable__logPrefix"));
        logapi::_LogFatalEC(_EFwErrorCode::FE_00037, _LogValueOf(text));
    }
    return res;
}

// The start checks and the pre-run evaluation; the handshake follows either way.
void RunStartChecks(h self_) {
    // res gathers the checks' outcome and is not returned: the evaluation at the end turns it into
    // the task's state, which _RblRun then reads.
    bool res = true;
    // taskError is asked only when there is a task. With a task, a missing error object counts as
    // a failed check, just like a fatal error.
    const nb::object error = _RblTask(self_).is_none() ? nb::none() : nb::object(_RblAttr(self_, "taskError"));
    if (_RblTask(self_).is_none()) {
        res = false;
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00122);
    } else if (error.is_none() || _PyTruth(error.attr("isFatalError")) || _PyTruth(error.attr("isNoImpactFatalErrorByFrcLinkage"))) {
        res = false;
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00124);
    }
    const std::optional<_ERblType> type = RunTypeOf(self_);
    // These conditions partly repeat those of RunRegisterDefaultFilter because its false fails the
    // start: without them a runnable with no external queue could not run. A dispatcher that
    // exists but is not running still fails the start here.
    if (res && type && !IsFwRunnable(*type) && !IsFwDispatcherRunnable(*type) && !_FwSSCommon::_IsSubsysMsgDisabled() &&
        !_RblDispatcher().is_none() && _PyTruth(_RblAttr(self_, "_isProvidingExternalQueue")))
        res = RunRegisterDefaultFilter(self_, *type);
    // Only a start that passed clears a leftover non-fatal error; a failed one keeps its error in
    // place for the evaluation below.
    if (res && !error.is_none() && !_PyTruth(error.attr("isErrorFree")))
        (void)error.attr("ClearError")();
    (void)_RblEvalXR(self_, {.xres = res ? Py_True : Py_False,
                             .bCheckBefore = true,
                             .abortState = _ETaskState::ePreRunAborted});
}

// The teardown, unless the runnable ceases, shuts down coordinated or has none in its plan.
void RunTeardown(h self_, h plan_) {
    const nb::object dyn = _RblAttr(self_, "_lcDynamicTLB");
    const bool csds = !dyn.is_none() && _PyTruth(_RblAttr(dyn, "_isCsdsEnabled"));
    if (_RblInLcCeaseMode(self_) || csds || !RunPlanHas(plan_, "_isIncludingTeardownExecutable"))
        return;
    RunSetContext(self_, _ETaskApiContextID::eTeardown);
    (void)_RblExecuteTeardown(self_);
    // Reset before the notification, so the progress hook does not run in the teardown context.
    RunSetContext(self_, _ETaskApiContextID::eDontCare);
    RunNotify(self_, P::eExecuteTeardownDone);
}

// Set-up, run phase, teardown and the notifications between them.
void RunPhases(h self_, h plan_, bool bSetup_) {
    // Tells a task ended by or during its set-up from one already stopped by the eReadyToRun
    // notification; only the former has set-up work to tear down.
    bool bSetupRan = false;
    if (bSetup_) {
        RunNotify(self_, P::eReadyToRun);
        // Asked again after each notification and hook, since any of them may have stopped or
        // aborted the task.
        if (RunIsRunning(self_)) {
            RunSetContext(self_, _ETaskApiContextID::eSetup);
            const nb::object executor = _RunnableExecutorOf(_GetField(self_, _ERblField::xtors), _RblMember(_ERblApiFuncTag::eRFTSetUpExecutable));
            (void)_RblEvalXR(self_, {.executor = executor, .bCheckBefore = false, .abortState = _ETaskState::eSetupAborted});
            RunSetContext(self_, _ETaskApiContextID::eDontCare);
            bSetupRan = true;
        }
    }
    if (RunIsRunning(self_)) {
        // With all phases and no early end the order is eReadyToRun, eExecuteSetupDone,
        // eExecuteRunDone, eExecuteTeardownDone, eRunDone. Without a set-up, eReadyToRun has not
        // been told yet and is told here instead of eExecuteSetupDone.
        RunNotify(self_, bSetup_ ? P::eExecuteSetupDone : P::eReadyToRun);
        if (RunIsRunning(self_)) {
            RunSetContext(self_, _ETaskApiContextID::eRun);
            (void)_RblRunPhase(self_);
            RunSetContext(self_, _ETaskApiContextID::eDontCare);
            // A run phase that ended by a stop or cancel skips eExecuteRunDone but still gets its
            // teardown; an aborted one gets neither.
            if (!RunIsAborting(self_)) {
                if (RunIsRunning(self_))
                    RunNotify(self_, P::eExecuteRunDone);
                RunTeardown(self_, plan_);
            }
        }
    } else if (bSetupRan && !RunIsAborting(self_)) {
        // An application task that its set-up's stop or cancel, or one asked from outside
        // meanwhile, ended still tears down what its set-up made, as a task without a
        // queue does; a framework runnable's course stays as it was.
        const std::optional<_ERblType> type = RunTypeOf(self_);
        if (type && IsXTaskRunnable(*type))
            RunTeardown(self_, plan_);
    }
    // Told on every path that does not abort, even when the run phase was never reached.
    if (!RunIsAborting(self_))
        RunNotify(self_, P::eRunDone);
}

// The last-resort final state, the detach of an ended application task, the cease mode.
void RunFinalStep(h self_, h plan_, bool bXcp_) {
    // An invalid runnable has no task to settle, so the cease steps are skipped too.
    if (_RblIsInvalid(self_)) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00114);
        return;
    }
    // Empty means the phase is left alone. A terminating task is not disturbed; after an exception
    // the task is set aborted even if it had already terminated; without one, a task not yet
    // terminated is set stopped.
    std::optional<_ETaskState> last;
    if (_RblTaskIs(self_, _ERblTaskPredicate::eIsTerminating))
        last = std::nullopt;
    else if (bXcp_)
        last = _ETaskState::eProcessingAborted;
    else if (!_RblTaskIs(self_, _ERblTaskPredicate::eIsTerminated))
        last = _ETaskState::eProcessingStopped;
    if (last) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00565);
        (void)_RblAttr(self_, "_SetTaskPhase")(_RblMember(*last));
    }
    const std::optional<_ERblType> type = RunTypeOf(self_);
    if (type && IsXTaskRunnable(*type))
        _RblEndExternalQueue(self_);  // no hook takes a message any more
    // The state is asked anew, because the phase set above may only now have made the task
    // terminated.
    if (_RblTaskIs(self_, _ERblTaskPredicate::eIsTerminated) && type && IsXTaskRunnable(*type) && RunPlanHas(plan_, "_isIncludingTeardownExecutable")) {
        const nb::object mgr = _RblAttr(self_, "_PcGetTTaskDirector")();
        const nb::object task = _RblTask(self_);
        if (!mgr.is_none() && !task.is_none())
            (void)mgr.attr("_DetachTask")(task);
    }
    // After the final state, and in this order: the sequence works on the block that the entry may
    // create.
    _RblCeaseEntry(self_);
    _RblCeaseSequence(self_);
}

// What escaped the protected part, as a Python exception.
nb::object RunCaughtXcp(const std::exception& e_) {
    // A Python exception keeps its own object, so its type and attributes reach the handler;
    // another C++ exception is wrapped in a RuntimeError carrying its what() text.
    if (const auto* py = dynamic_cast<const nb::python_error*>(&e_))
        return nb::borrow(py->value());
    return nb::handle(PyExc_RuntimeError)(_PyStr(e_.what()));
}

}  // namespace

void _RblRun(h self_, h semStart_) {
    const std::optional<_ERblType> type = RunTypeOf(self_);
    // Held until the function returns, so the final step and the cease phases run inside it as
    // well.
    const _FwXTaskRunScope running(type && IsXTaskRunnable(*type));
    RunStartHandshake handshake(semStart_);
    const nb::object plan = _GetField(self_, _ERblField::xp);
    // Leaves without the final step; the semaphore is given first, or the starter would wait for a
    // run that never comes.
    if (plan.is_none() || _RblIsInvalid(self_)) {
        // Cleaned up before the run: nothing to run, but the starter is let go.
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00114);
        handshake.Give();
        return;
    }
    const bool bSetup = RunPlanHas(plan, "_isIncludingSetUpExecutable");
    bool bXcp = false;
    std::exception_ptr escaped;
    // Two levels: the inner one passes a standard exception to the task's _HandleXcp, the outer
    // one catches what that handler raises and whatever is no std::exception. Either way the final
    // step below is reached.
    try {
        try {
            (void)_RblAttr(self_, "_RblSetTaskXPhase")(_RblMember(_ETaskXPhaseID::eFwHandling));
            RunStartChecks(self_);
            // Given only after the start checks were evaluated, so a woken starter finds their
            // outcome in the task's state.
            if (handshake.Pending()) {
                handshake.Give();
                _TaskKit::_HMVPR();
            }
            if (RunIsRunning(self_))
                RunPhases(self_, plan, bSetup);
        } catch (const std::exception& e) {
            // Before the handling, so the starter does not wait while it runs.
            handshake.GiveQuietly();
            // Set before the handler is called, so the final step knows of the exception even when
            // the handler itself raises.
            bXcp = true;
            const nb::object xcp = RunCaughtXcp(e);
            (void)_RblAttr(self_, "_HandleXcp")(_RblXcpAsHandled(xcp), nb::arg("bCaughtByApiXtor_") = false);
        }
    } catch (...) {
        escaped = std::current_exception();  // a handler's own failure: after the final step
    }
    // For an exception that skipped the inner handler; does nothing when the semaphore was already
    // given.
    handshake.GiveQuietly();
    RunFinalStep(self_, plan, bXcp);
    if (escaped)
        std::rethrow_exception(escaped);
}

_EExecutionCmdID _RblExecuteTeardown(h self_) {
    // Without a teardown in the plan nothing is touched, not even the current user error.
    if (!RunPlanHas(_GetField(self_, _ERblField::xp), "_isIncludingTeardownExecutable"))
        return C::eContinueOrOK;
    (void)_RblClearCurUserError(self_);
    // The user error was cleared just before, so one left by an earlier phase is not there when
    // the teardown is evaluated.
    const nb::object executor = _RunnableExecutorOf(_GetField(self_, _ERblField::xtors), _RblMember(_ERblApiFuncTag::eRFTTearDownExecutable));
    return _RblEvalXR(self_, {.executor = executor, .bCheckBefore = false, .abortState = _ETaskState::eTeardownAborted});
}

_EExecutionCmdID _RblNotifyRunProgress(h self_, _ERunProgressID id_) {
    // In cease mode the progress hook is not called at all; the answer comes from the task's state
    // alone.
    if (_RblInLcCeaseMode(self_))
        return RunIsAborting(self_) ? C::eAbortOrFailed : C::eStopOrNOK;
    const std::shared_ptr<_AbsRunnable> rbl = _AbsRunnableOf(self_);
    if (!rbl || !rbl->_IsProviding(_ERblApiFuncTag::eRFTOnRunProgressNotification))
        return C::eContinueOrOK;
    const nb::object executor =
        _RunnableExecutorOf(_GetField(self_, _ERblField::xtors), _RblMember(_ERblApiFuncTag::eRFTOnRunProgressNotification));
    if (!executor.is_none())
        _RblSetExecutorParams(executor, _RblMember(id_), nb::none(), nb::none(), nb::none());
    // Compared by number, so the order of the values in _ERunProgressID is part of the rule:
    // progress numbered after eExecuteRunDone is evaluated with error processing skipped.
    // Inserting a value changes which side it falls on.
    return _RblEvalXR(self_, {.executor = executor,
                              .abortState = _ETaskState::eRunProgressAborted,
                              .bSkipErrProc = static_cast<int>(id_) > static_cast<int>(P::eExecuteRunDone)});
}

_PyAttrs _RblRunAttrs() {
    return {
        {"_Run", _PyMethod("_Run", &_RblRun, nb::arg("semStart_").none())},
        {"_ExecuteTeardown", _PyMethod("_ExecuteTeardown", [](h self) {
             // Only this entry tests validity first and answers stop for an invalid runnable. The
             // mangled one below, which code inside the class reaches as __ExecuteTeardown, goes
             // straight to the plan check.
             return _RblIsInvalid(self) ? C::eStopOrNOK : _RblExecuteTeardown(self);
         })},
        {"_AbsRunnable__ExecuteTeardown", _PyMethod("__ExecuteTeardown", &_RblExecuteTeardown)},
        {"_AbsRunnable__NotifyRunProgress",
         _PyMethod("__NotifyRunProgress", [](h self, _ERunProgressID id) { return _RblNotifyRunProgress(self, id); },
                   nb::arg("eRunProgressID_"))},
    };
}

}  // namespace velmor
