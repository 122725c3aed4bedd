#pragma once
// The Python face of lcstopc: the shutdown coordinator over a Python monitor. Needs an
// attached thread.
#include <nanobind/nanobind.h>

namespace velmor {

void _BindLcStopCoordinator(nanobind::module_& m_);  // _LcStopCoordinator

}  // namespace velmor
