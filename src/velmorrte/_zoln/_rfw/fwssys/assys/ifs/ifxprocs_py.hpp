#pragma once
// The child-process parties of the host (instances of _IXProcConn and of any agent
// class) as C++ reaches them: adapters that call the host object's own operations,
// attaching the calling thread, and drop it attached. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifxprocs.hpp"

#include <memory>

namespace velmor {

// Null for anything that is no _IXProcConn of the host.
[[nodiscard]] std::shared_ptr<_IXProcConn> _XProcConnOfPy(nanobind::handle conn_);
// Null for None.
[[nodiscard]] std::shared_ptr<_IXProcBroker> _XProcBrokerOfPy(nanobind::handle agent_);
// The host object behind an agent; None for null or an agent of C++ only.
[[nodiscard]] nanobind::object _XProcBrokerPyObject(const std::shared_ptr<_IXProcBroker>& agent_);

}  // namespace velmor
