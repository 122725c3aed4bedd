#pragma once
// A runnable's reactions as its task's error handler and lifecycle delegate client: the
// error-handler callback, the reaction to a new lifecycle operation mode with its cease
// block, whether mode changes are watched, the self check and the delegate's binding.
// On the runnable's own thread (the self check: the driving task's); no lock of the
// runnable is taken. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/support/pykit/attrs.hpp"

namespace velmor {

enum class _EExecutionCmdID : int;

// The owner's decision on an error handler's case: the hook's answer, unchanged, when
// the runnable provides the hook; else the built-in rules' command.
[[nodiscard]] nanobind::object _RblErrorHandlerCallback(nanobind::handle self_, nanobind::handle cbID_, nanobind::handle curFE_,
                                                        nanobind::handle lstFFE_);
// The reaction to the lifecycle operation mode nm_ (any object: what is no winding-down
// mode continues).
[[nodiscard]] _EExecutionCmdID _RblReactToLcMode(nanobind::handle self_, nanobind::handle nm_);
[[nodiscard]] bool _RblIsMonitoringLcModeChange(nanobind::handle self_);
// The self-check result: the task's stored one while it says stop or abort. Waits,
// detached, at most 110 ms for a runnable that keeps running during a coordinated shutdown.
[[nodiscard]] nanobind::object _RblSelfCheck(nanobind::handle self_);

// The operations above, the client name and the delegate's binding as attributes of the class.
[[nodiscard]] _PyAttrs _RblReactionAttrs();

}  // namespace velmor
