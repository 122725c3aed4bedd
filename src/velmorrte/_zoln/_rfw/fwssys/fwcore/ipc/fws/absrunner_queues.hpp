#pragma once
// The runnable's result evaluation and its queue processors: the C++ entries that the
// run loop and the queue request call, each on the runnable's own Python instance
// (self_). They run on the thread that executes the runnable, take no lock of their
// own and wait only where named. Entries a processor took from a queue but did not
// hand to a hook go back to the head of that queue in their order; none is dropped.
// Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/support/pykit/attrs.hpp"

#include <optional>

namespace velmor {

class _AbsRunnable;
class _RblMessageHookCall;
class _RblRunHookCall;
struct _RblDelivery;
struct _RblTaskView;
enum class _EExecutionCmdID : int;
enum class _ETaskState : int;

// What one evaluation is given: a hook's executor (with its parameters set) or a
// result; when the lifecycle mode is consulted (true: before the call, false: after
// it, none: not at all); the state an abort moves the task to (none: processing
// aborted); whether the error handler is skipped; the runnable's C++ object when the
// caller holds it already (the checks after the hook then ask it without its carrier).
struct _RblEvalArgs {
    nanobind::handle executor = {};  // null or None: evaluate xres (or run hook)
    nanobind::handle xres = {};      // null: None
    std::optional<bool> bCheckBefore = {};
    std::optional<_ETaskState> abortState = {};
    bool bSkipErrProc = false;
    _AbsRunnable* rbl = nullptr;  // null: found from self_ where needed
    // A message hook found by the caller once, run with msg and callback instead of an executor.
    const _RblMessageHookCall* hook = nullptr;
    // The run hook of executor as a run phase found it once, run in its place.
    const _RblRunHookCall* run = nullptr;
    nanobind::handle msg = {};
    nanobind::handle callback = {};
    // The message's delivery record, standing with no Python code run since: the hook reads
    // it, and the checks after the hook its view while that stands (null: a view of the
    // evaluation's own).
    const _RblDelivery* delivery = nullptr;
};

// The command of one hook call or result, with the task moved into the state the
// command calls for. An executor that is none, or a result that is no command nor
// Boolean, is reported and aborts without touching the task state.
[[nodiscard]] _EExecutionCmdID _RblEvalXR(nanobind::handle self_, const _RblEvalArgs& args_);
// The same after the call itself answered res_ (args_ names no executor nor result to
// check): the mode check after it when asked, whether the task aborts or ceases and the
// error processing, and the state the command moves the task to.
[[nodiscard]] _EExecutionCmdID _RblEvalAfterCall(nanobind::handle self_, _EExecutionCmdID res_, const _RblEvalArgs& args_);
// Clears the task's current user error; false (after aborting the task unless it is
// aborting or failed already) when the pending error is not a user error.
[[nodiscard]] bool _RblClearCurUserError(nanobind::handle self_);
// Whether task_, a view of the driving task, shows nothing to clear without a host call:
// a task of the framework's own class, error-free.
[[nodiscard]] bool _RblUserErrorFree(const _RblTaskView& task_);
// The run number counted as _RblCountRun does, on the record delivery_ of self_ (judged,
// with its view, just before): in C++ while the record's judgements keep every member it
// runs. False when Python code ran for it.
[[nodiscard]] bool _RblCountRun(nanobind::handle self_, const _RblDelivery& delivery_);

// The internal queue: the custom-managed hook once, or the auto-managed hook once per
// message taken (at most what the queue held at the start).
[[nodiscard]] _EExecutionCmdID _RblExecuteCustomManagedIntQueue(nanobind::handle self_);
[[nodiscard]] _EExecutionCmdID _RblExecuteAutoManagedIntQueue(nanobind::handle self_);
// The auto-managed external queue. Combined: one batch without waiting. Message-driven:
// the run phase itself, which waits for messages (detached, at most the run-phase
// frequency per poll, ended at once by a push or a wake of the queue) and returns once
// the runnable's state or a message's evaluation ends it.
[[nodiscard]] _EExecutionCmdID _RblExecuteAutoManagedExtQueue(nanobind::handle self_, bool bCombinedManaged_);
// Ends the message-driven processing's current wait at once (or its next one), so that
// a stop, cancel or cease request is seen without waiting out the poll period. Any thread.
void _RblWakeQueueProcessing(nanobind::handle self_);
// Ends the external queue of a runnable whose run is over, naming each message it still
// holds as lost for the task: the run's own thread does it before the task reads ended,
// so the lines come while the log still takes them (a clean-up may come after its end).
void _RblEndExternalQueue(nanobind::handle self_);
// A queue processed on request from inside the task's own phases: -1 refused, 0 nothing
// processed, else the number of messages handed to the hook.
[[nodiscard]] long long _RblTriggerQueueProc(nanobind::handle self_, bool bExtQueue_);

// The operations above as attributes of the runnable class.
[[nodiscard]] _PyAttrs _RblQueueAttrs();

}  // namespace velmor
