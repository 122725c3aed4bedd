#pragma once
// The Python face of iflogrdhost: the interface class, and the service behind any
// object handed to C++ as one. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/iflogrdhost.hpp"

#include <memory>

namespace velmor {

// The service obj_ carries; for any other object one that calls obj_'s operations by
// name and keeps obj_ alive. Null for None.
[[nodiscard]] std::shared_ptr<_ILogRDService> _LogRDServiceOf(nanobind::handle obj_);
// The face of a service: its bound instance, or the object it calls; None for null.
[[nodiscard]] nanobind::object _PyLogRDServiceFace(const std::shared_ptr<_ILogRDService>& service_);
// The class _ILogRDService; imports iflogrdhost when needed.
[[nodiscard]] nanobind::handle _ILogRDServiceClass();

void _BindILogRDService(nanobind::module_& m_);

}  // namespace velmor
