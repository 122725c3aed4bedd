#pragma once
// The Python face of the error handler, and the handling of an exception that escaped a
// task's processing, which tells the host's exception kinds apart. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/pcfaulthandler.hpp"

namespace velmor {

// True only for a wrapped native exception that is no API task exception, after it was
// reported as the task's fatal error (FE_00018); otherwise checks that the error behind
// xcp_ is the task's current own error, reporting where it is not, and answers false.
// False at once while the handler is not set up.
[[nodiscard]] bool _ProcUnhandledXcp(_PcFaultHandler& eh_, nanobind::handle xcp_);

void _BindPcFaultHandler(nanobind::module_& m_);  // _EPcFaultHandlerCBID, _PcFaultHandler

}  // namespace velmor
