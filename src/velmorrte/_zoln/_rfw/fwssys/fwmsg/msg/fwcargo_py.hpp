#pragma once
// The Python face of the stand-in fwcargo: _FwCargo as a Python class whose instances
// carry the C++ container. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwcargo.hpp"
#include "velmorrte/module_paths.hpp"

#include <memory>

namespace velmor {

inline constexpr const char* kFwCargoModule = modpath::fwcargo;

// The class; imports fwcargo first when it is not loaded yet.
[[nodiscard]] nanobind::handle _FwCargoClass();
// The C++ container a Python object carries; null for anything else.
[[nodiscard]] std::shared_ptr<_FwCargo> _FwCargoOf(nanobind::handle obj_);
// The Python container carrying cargo_ (its face while it has one); None for null.
[[nodiscard]] nanobind::object _PyFwCargoOf(const std::shared_ptr<_FwCargo>& cargo_);

// The compact form a container pickles to (None for one without contents), and a new
// container read back from it (an invalid one for None or a damaged form).
[[nodiscard]] nanobind::object _FwCargoStateOf(const _FwCargo& cargo_);
[[nodiscard]] std::shared_ptr<_FwCargo> _FwCargoOfStateOrInvalid(nanobind::handle state_);

void _BindFwCargo(nanobind::module_& m_);

}  // namespace velmor
