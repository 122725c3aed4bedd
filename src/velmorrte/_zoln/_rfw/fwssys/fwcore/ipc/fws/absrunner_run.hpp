#pragma once
// A runnable's execution: the run loop, its run phase, the teardown, the run-progress
// notifications and the lifecycle cease mode at the end of a run. All on the thread
// that drives the runnable's task, on its Python instance (self_); hooks are called only
// through their executors (the cease hooks through the guide). Every pause detaches from
// the interpreter and lets a signal through on the main thread. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/support/pykit/attrs.hpp"

namespace velmor {

enum class _EExecutionCmdID : int;
enum class _ERunProgressID : int;

// The whole execution of the runnable. semStart_ (None or the starter's semaphore) is
// given exactly once, whatever ends the start checks. Raises only what the task's own
// exception handling or a cease hook raised, after the final step.
void _RblRun(nanobind::handle self_, nanobind::handle semStart_);
// The run phase in the mode the plan selects; the command it ended with.
[[nodiscard]] _EExecutionCmdID _RblRunPhase(nanobind::handle self_);
// The teardown hook (at most once in the runnable's life), evaluated; Continue without one.
[[nodiscard]] _EExecutionCmdID _RblExecuteTeardown(nanobind::handle self_);
// Tells the runnable's progress hook how far the run has got.
[[nodiscard]] _EExecutionCmdID _RblNotifyRunProgress(nanobind::handle self_, _ERunProgressID id_);

// The end of a run in cease mode: the entry, which creates the cease block when due,
// then the sequence of cease phases that the block's state demands.
void _RblCeaseEntry(nanobind::handle self_);
void _RblCeaseSequence(nanobind::handle self_);

// The operations above as attributes of the runnable class.
[[nodiscard]] _PyAttrs _RblRunAttrs();

}  // namespace velmor
