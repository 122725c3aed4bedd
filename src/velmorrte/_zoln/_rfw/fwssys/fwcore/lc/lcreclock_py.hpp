#pragma once
// The API lock as Python hands it over: a host lock (threading.RLock() or any object
// with acquire and release) becomes a _LcRecLock taken through the host lock's own
// operations. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcreclock.hpp"

#include <memory>

namespace velmor {

// Null for None; else a lock over lock_.
[[nodiscard]] std::shared_ptr<_LcRecLock> _LcRecLockOfPy(nanobind::handle lock_);
// The host object a lock was built over; None for null or a lock of its own.
[[nodiscard]] nanobind::object _LcRecLockHostObject(const std::shared_ptr<_LcRecLock>& lock_);

}  // namespace velmor
