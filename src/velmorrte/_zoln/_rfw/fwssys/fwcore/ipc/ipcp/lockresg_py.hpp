#pragma once
// The Python face of lockresg: _LockResGuard with its nested entry classes, over the C++
// guard. Everything here needs an attached thread.
#include <nanobind/nanobind.h>

namespace velmor {

// The set-up of the module lockresg, in its load order.
void _BindLockResGNames(nanobind::module_& m_);
void _BindLockResGuard(nanobind::module_& m_);

}  // namespace velmor
