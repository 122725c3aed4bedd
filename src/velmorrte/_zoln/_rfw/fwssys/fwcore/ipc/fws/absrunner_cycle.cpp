// The run phase of a runnable: its external-queue hook once, the message-driven
// processing, or run cycles separated by the full run-phase pause.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_run.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_delivery.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_fields_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_nested_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_queues.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_state_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_xtor.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/fwwaitscope.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_thread.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskphase_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/fwfifo.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/routeregistry.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <chrono>
#include <exception>
#include <optional>

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;
using C = _EExecutionCmdID;

// A queue a cycle step drains, found once per run phase: the field's object and its C++
// part, which stand while the field holds that very object.
struct CycleQueue {
    nb::object field;
    std::shared_ptr<_FwFifo> q;
    _RblKnownWord word;  // the face's field as its class was judged for the run phase

    static CycleQueue Of(h self_, _ERblField field_) {
        // The tag first: a change while judging leaves a tag that no longer matches.
        PyTypeObject* const faceType = Py_TYPE(self_.ptr());
        const unsigned int faceTag = _PyClassVersionTag(faceType);
        nb::object held = _GetField(self_, field_);
        std::shared_ptr<_FwFifo> q = held.is_none() ? nullptr : _FwObjectOf<_FwFifo>(held);
        return {std::move(held), std::move(q), _RblKnownWord::Of(faceTag, _rblFieldAttrs[static_cast<int>(field_)].OffsetOn(faceType))};
    }
    // Whether the step would find nothing to take and leave no trace: the queue it would
    // read is empty (as its last change left it), and the context it would swap around the
    // look is the C++ field of a task of the framework's own class (task_'s, a view standing
    // for the face's field), which no Python code sees.
    [[nodiscard]] bool FindsNothing(h self_, _ERblField field_, const _RblTaskView& task_) const {
        if (!q || !q->isEmptyNow() || task_.part == nullptr)
            return false;
        const std::optional<bool> held = word.Holds(self_, field);
        return held ? *held : _FieldHolds(self_, field_, field);
    }
};

// What the cycle asks of the dispatch registry's class: its prune in C++ while it keeps it.
constexpr const char* kCycleRegistryHooks[] = {"_DropInvalidTargets"};

// The plan's cycle steps and the pause, read once per run phase.
struct CycleSteps {
    bool customIntQueue;
    bool autoIntQueue;
    bool combinedExtQueue;
    bool runHook;
    long long freqMS;
    nb::object runExecutor;
    std::optional<_RblRunHookCall> runCall;  // the run executor's hook, found once
    nb::object cbr;
    std::shared_ptr<_DispatchRegistry> registry;  // cbr's C++ part, when it has one
    CycleQueue iq, xq;
    _RblConnPart conn;                // the connection, as each cycle's record reads it
    _RblDeliveryClasses classes = {};  // the face's and conn's classes, judged by the cycles' records
    const _RblKeptMembers registryKeeps{kCycleRegistryHooks};  // cbr's class, judged per class version
};

bool CyclePlanHas(h plan_, const char* query_) { return _PyTruth(_RblAttr(plan_, query_)); }

// The run hook found once; none where judging it raises: the executor's own way then meets
// the failure again inside a cycle, whose handling takes it.
std::optional<_RblRunHookCall> CycleRunHookOf(h executor_) {
    try {
        return _RblRunHookCall::Of(executor_);
    } catch (const nb::python_error&) {
        return std::nullopt;
    }
}

CycleSteps CycleStepsOf(h self_, h plan_) {
    const nb::object card = _GetField(self_, _ERblField::xc);
    const long long freq = card.is_none() ? 0 : nb::cast<long long>(nb::int_(_RblAttr(card, "runPhaseFreqMS")));
    nb::object runExecutor = _RunnableExecutorOf(_GetField(self_, _ERblField::xtors), _RblMember(_ERblApiFuncTag::eRFTRunExecutable));
    std::optional<_RblRunHookCall> runCall = CycleRunHookOf(runExecutor);
    nb::object cbr = _GetField(self_, _ERblField::cbr);
    std::shared_ptr<_DispatchRegistry> registry = cbr.is_none() ? nullptr : _FwObjectOf<_DispatchRegistry>(cbr);
    return {.customIntQueue = CyclePlanHas(plan_, "_isIncludingCustomManagedInternalQueue_By_RunExecutable"),
            .autoIntQueue = CyclePlanHas(plan_, "_isIncludingAutoManagedInternalQueue_By_RunExecutable"),
            .combinedExtQueue = CyclePlanHas(plan_, "_isIncludingAutoManagedExternalQueue_By_RunExecutable"),
            .runHook = CyclePlanHas(plan_, "_isIncludingRunExecutable"),
            .freqMS = freq < 0 ? 0 : freq,
            .runExecutor = std::move(runExecutor),
            .runCall = std::move(runCall),
            .cbr = std::move(cbr),
            .registry = std::move(registry),
            .iq = CycleQueue::Of(self_, _ERblField::iq),
            .xq = CycleQueue::Of(self_, _ERblField::xq),
            .conn = _RblConnPartOf(self_)};
}

// The task state of task_ (the cycle's view of self_'s driving task) as a command: Continue
// while running; the evaluation moves a task that no longer runs into its stopping or
// canceling state. rbl_: self_'s runnable (null: none).
C CycleStateCommand(h self_, _AbsRunnable* rbl_, bool bSkipErrProc_, const _RblTaskView& task_) {
    // One phase read: both questions answer of the same state.
    if (task_.Is(_ERblTaskPredicate::eIsAborting))
        return _RblEvalXR(self_, {.bSkipErrProc = bSkipErrProc_, .rbl = rbl_});
    const bool running = task_.Is(_ERblTaskPredicate::eIsRunning);
    if (running && bSkipErrProc_)
        return C::eContinueOrOK;  // the common case, without the evaluation's calls
    return _RblEvalXR(self_, {.xres = running ? Py_True : Py_False, .bSkipErrProc = bSkipErrProc_, .rbl = rbl_});
}

// The pruning of the runnable's dispatch registry s_.cbr: in C++ while its class keeps it.
// Whether it ran no Python code.
bool DropInvalidTargets(const CycleSteps& s_) {
    if (s_.registry != nullptr && s_.registryKeeps.Keeps(s_.cbr, 0))
        return s_.registry->_DropInvalidTargets();
    (void)_RblAttr(s_.cbr, "_DropInvalidTargets")();
    return false;
}

// Whether a queue step finds nothing (CycleQueue::FindsNothing), on the cycle's record
// judged again where Python code ran since.
bool CycleFindsNothing(h self_, const CycleQueue& q_, _ERblField field_, _RblDelivery& cycle_, std::optional<_RblTaskView>& own_) {
    cycle_.Stand(own_);
    return q_.FindsNothing(self_, field_, *cycle_.task);
}

// Whether the run phase's runnable rbl_ (null: none) is gone or cleaned up.
bool CycleRunnableIsInvalid(const _AbsRunnable* rbl_) { return rbl_ == nullptr || rbl_->_isInvalid(); }

// One cycle of self_'s runnable rbl_ (null: none); the command it ends with. An invalid
// runnable leaves the loop with Abort after the post-cycle step (which still sees the
// previous command): *abort_. taskKept_: the run phase's record of the driving task;
// own: the view of the driving task the cycles keep while it stands for the field.
C CycleOnce(h self_, _AbsRunnable* rbl_, CycleSteps& s_, const _RblTaskMemoScope& taskKept_, std::optional<_RblTaskView>& own, C prev_,
            bool& abort_, bool& over_) {
    if (CycleRunnableIsInvalid(rbl_)) {
        abort_ = true;
        return prev_;
    }
    // One view of the driving task for the cycle's steps, found through the run phase's
    // record: each step that may run Python code says so to the cycle's record, which is
    // judged again (the view kept while it stands for the field) before the next step reads it.
    _RblDelivery cycle{.face = self_, .rbl = rbl_, .conn = &s_.conn, .classes = &s_.classes};
    cycle.Judge(own && own->Stands(self_) ? *own : own.emplace(taskKept_.View()));
    cycle.Passed(_RblCountRun(self_, cycle));
    cycle.Stand(own);
    if (!_RblUserErrorFree(*cycle.task)) {
        if (!_RblClearCurUserError(self_)) {
            over_ = true;
            return prev_;
        }
        cycle.Passed(false);
        cycle.Stand(own);
    }
    C res = CycleStateCommand(self_, rbl_, true, *cycle.task);
    if (res != C::eContinueOrOK)
        return res;
    if (!s_.cbr.is_none())
        cycle.Passed(DropInvalidTargets(s_));
    if (s_.customIntQueue) {
        res = _RblExecuteCustomManagedIntQueue(self_);
        cycle.Passed(false);
        if (res != C::eContinueOrOK)
            return res;
    }
    // At rest both queues are empty: each step is then its queue's empty check alone.
    if (s_.autoIntQueue && !CycleFindsNothing(self_, s_.iq, _ERblField::iq, cycle, own)) {
        res = _RblExecuteAutoManagedIntQueue(self_);
        cycle.Passed(false);
        if (res != C::eContinueOrOK)
            return res;
    }
    if (s_.combinedExtQueue && !CycleFindsNothing(self_, s_.xq, _ERblField::xq, cycle, own)) {
        res = _RblExecuteAutoManagedExtQueue(self_, true);
        cycle.Passed(false);
        if (res != C::eContinueOrOK)
            return res;
    }
    if (!s_.runHook)
        return res;
    cycle.Stand(own);
    res = _RblEvalXR(self_, {.executor = s_.runExecutor, .bCheckBefore = true, .abortState = _ETaskState::eProcessingAborted,
                             .rbl = rbl_, .run = s_.runCall ? &*s_.runCall : nullptr, .delivery = &cycle});
    if (res != C::eContinueOrOK)
        return res;
    // After the hook: the cycle's view while it stands for the field, its phase read anew.
    std::optional<_RblTaskView> after;
    const _RblTaskView& task = cycle.task->Stands(self_) ? *cycle.task : after.emplace(self_);
    if (task.Is(_ERblTaskPredicate::eIsRunning))
        return res;
    task.ReadAnew();
    return CycleStateCommand(self_, rbl_, false, task);
}

// Whether a wake of the cycle's rest found its run over: a stop or cancel request, the
// cease mode or an invalid runnable. The next cycle's state check then ends the run.
bool CycleRunIsOver(h self_, const _AbsRunnable& rbl_) {
    if (rbl_._isInvalid())
        return true;
    const _RblTaskView task(self_);
    return task.InLcCeaseMode() || !task.Is(_ERblTaskPredicate::eIsRunning);
}

// Rests on the runnable's pause until until_, up to a wake that finds the run over. A wake
// that finds it going on (work announced) rests on to the same end: cycles never come
// closer than the period.
void PauseWhileRunning(h self_, _AbsRunnable& rbl_, std::chrono::steady_clock::time_point until_) {
    _CyclePause& pause = rbl_._cyclePause();
    while (_TaskKit::SleepUntil(until_, [&pause](std::chrono::steady_clock::time_point end_) { return pause.RestUntil(end_); }) &&
           !CycleRunIsOver(self_, rbl_)) {
    }
}

// The pause after a cycle that goes on: the run-phase period; while the runnable has
// nothing to do that would not wake it, a rest until a wake instead, of which the wake
// still leaves the period: a cycle serves only what announced itself, and cycles never
// come closer than the period. A stop, a cancel or the cease mode wakes it and ends it.
void CyclePause(h self_, _AbsRunnable* rbl_, long long freqMS_) {
    const _FwWaitScope waiting(_EFwWait::eByItself);
    if (!rbl_) {
        _TaskKit::SleepMS(freqMS_);
        return;
    }
    // The period's end, read once: the rest and every wake within it keep to it.
    const auto until = _TaskKit::DeadlineAfterMS(freqMS_);
    if (!rbl_->_CycleIsIdle()) {
        PauseWhileRunning(self_, *rbl_, until);
        return;
    }
    rbl_->_cyclePause().Rest();
    if (CycleRunIsOver(self_, *rbl_))
        return;
    if (std::chrono::steady_clock::now() < until)
        PauseWhileRunning(self_, *rbl_, until);
}

C CyclicMode(h self_, h plan_) {
    CycleSteps steps = CycleStepsOf(self_, plan_);
    // Kept for the loop: the face holds its runnable until the task ends.
    const std::shared_ptr<_AbsRunnable> rbl = _AbsRunnableOf(self_);
    // Every state question of the cycles, the combined queue's included, finds the driving
    // task's C++ part through one record rather than its carrier per question.
    const _RblTaskMemoScope taskKept(self_, rbl);
    std::optional<_RblTaskView> task;  // dropped before the scope whose record it borrows
    C xres = C::eContinueOrOK;
    for (;;) {
        bool abort = false, over = false;
        std::exception_ptr handlerFailed;
        try {
            xres = CycleOnce(self_, rbl.get(), steps, taskKept, task, xres, abort, over);
        } catch (const nb::python_error& e) {
            try {
                xres = ExecCmdConvertFrom(
                    _RblAttr(self_, "_HandleXcp")(_RblXcpAsHandled(e.value()), nb::arg("bCaughtByApiXtor_") = false));
            } catch (...) {
                handlerFailed = std::current_exception();  // leaves after the post-cycle step
            }
        }
        if (xres == C::eContinueOrOK) {
            if (steps.freqMS == 0) {
                xres = C::eStopOrNOK;
                if (_RblTaskIs(self_, _ERblTaskPredicate::eIsRunning))
                    (void)_RblAttr(self_, "_SetTaskPhase")(_RblMember(_ETaskState::eProcessingStopped));
            } else {
                CyclePause(self_, rbl.get(), steps.freqMS);
            }
        }
        if (handlerFailed)
            std::rethrow_exception(handlerFailed);
        if (abort)
            return C::eAbortOrFailed;
        if (over || xres != C::eContinueOrOK)
            return xres;
    }
}

C CustomManagedExtQueue(h self_) {
    const nb::object saved = _RblAttr(self_, "_GetTaskApiContext")();
    (void)_RblAttr(self_, "_RblSetTaskAContext")(_RblMember(_ETaskApiContextID::eProcExtQueue));
    const nb::object executor =
        _RunnableExecutorOf(_GetField(self_, _ERblField::xtors), _RblMember(_ERblApiFuncTag::eRFTProcessExternalQueue));
    (void)_RblAttr(self_, "_RblSetTaskXPhase")(_RblMember(_ETaskXPhaseID::eRblProcExtQueue));
    const C res = _RblEvalXR(self_, {.executor = executor, .bCheckBefore = false});
    (void)_RblAttr(self_, "_RblSetTaskXPhase")(_RblMember(_ETaskXPhaseID::eFwHandling));
    (void)_RblAttr(self_, "_RblSetTaskAContext")(saved);
    return res;
}

}  // namespace

_EExecutionCmdID _RblRunPhase(h self_) {
    const nb::object plan = _GetField(self_, _ERblField::xp);
    if (plan.is_none())
        return C::eAbortOrFailed;
    if (CyclePlanHas(plan, "_isIncludingCustomManagedExternalQueue"))
        return CustomManagedExtQueue(self_);
    if (CyclePlanHas(plan, "_isIncludingAutoManagedExternalQueue"))
        return _RblExecuteAutoManagedExtQueue(self_, false);
    return CyclicMode(self_, plan);
}

}  // namespace velmor
