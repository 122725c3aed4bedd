#pragma once
// The IPC deputy (a stand-in for the outside module ssdlinkduty): what it applies of
// the IPC subsystem at the lifecycle's scope steps. Needs an attached thread.
#include <nanobind/nanobind.h>

namespace velmor {

// At the finalize of the full IPC scope, registers the token manager of the process
// exchange with the runtime configuration's policy on exception tracking of child
// processes. True when a guide is registered afterwards, or when the step asks for
// nothing here.
[[nodiscard]] bool _SSDeputyIPCApplyProcessExchange(nanobind::handle tgtScope_, nanobind::handle dinjCmd_);

// Builds the task manager (with the bag of threads it encloses through) on the step up
// to the pre-IPC scope, and cleans it up on the step down to idle. True when the step
// left a manager published (up) or none (down), or asks for nothing here.
[[nodiscard]] bool _SSDeputyIPCApplyTaskManager(nanobind::handle tgtScope_, nanobind::handle dinjCmd_);

void _BindSSDeputyIPC(nanobind::module_& m_);

}  // namespace velmor
