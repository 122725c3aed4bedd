#pragma once
// The IPC deputy (a stand-in for the outside module ssdlinkduty): its Python face over
// the one C++ deputy that the deputy supervisor owns as well. Needs an attached thread.
#include <nanobind/nanobind.h>

namespace velmor {

void _BindSSDeputyIPC(nanobind::module_& m_);

}  // namespace velmor
