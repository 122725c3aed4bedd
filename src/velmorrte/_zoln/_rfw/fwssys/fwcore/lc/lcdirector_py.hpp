#pragma once
// The Python face of lcdirector: the lifecycle manager on its two bases, the API
// connector and the guard's interface, with its three nested records. Needs an
// attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdirector.hpp"

#include <memory>

namespace velmor {

// The manager obj_ carries, or null.
[[nodiscard]] std::shared_ptr<_LcManager> _LcManagerOf(nanobind::handle obj_) noexcept;

void _BindLcManager(nanobind::module_& m_);  // _LcManager with its nested records

}  // namespace velmor
