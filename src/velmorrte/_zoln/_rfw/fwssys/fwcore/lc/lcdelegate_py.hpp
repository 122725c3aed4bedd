#pragma once
// The Python face of lcdelegate: the class _LcDelegate. Needs an attached thread.
#include <nanobind/nanobind.h>

namespace velmor {

void _BindLcDelegate(nanobind::module_& m_);

}  // namespace velmor
