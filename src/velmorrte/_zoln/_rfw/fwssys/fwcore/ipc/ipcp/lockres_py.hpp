#pragma once
// The Python face of lockres: _Mutex and the semaphores over their C++ objects.
// Everything here needs an attached thread.
#include <nanobind/nanobind.h>

namespace velmor {

// The set-up of the module lockres, in its load order.
void _BindLockResNames(nanobind::module_& m_);
void _BindMutex(nanobind::module_& m_);
void _BindSemaphores(nanobind::module_& m_);  // _SemaphoreBase, _Semaphore, _BoundedSemaphore, _BinarySemaphore

}  // namespace velmor
