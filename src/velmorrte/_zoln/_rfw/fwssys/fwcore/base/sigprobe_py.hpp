#pragma once
// The Python face of sigprobe: the host facilities it binds at load, its classes, and
// the caster by which _EPredefinedCallableID crosses as a member of its Python class.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/sigprobe.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/enums.hpp"

VELMOR_PY_ENUM_CASTER(velmor::_EPredefinedCallableID)

namespace velmor {

inline constexpr const char* kSigProbeModule = modpath::sigprobe;

// What sigprobe binds of the host's inspect and its own signature class. Each loads
// sigprobe first when it is not loaded yet; throws nanobind::python_error when that fails.
[[nodiscard]] nanobind::handle _PyIsFunction();
[[nodiscard]] nanobind::handle _PyIsMethod();
[[nodiscard]] nanobind::handle _PyParameter();
[[nodiscard]] nanobind::handle _PySignature();
[[nodiscard]] nanobind::handle _CallableSignatureClass();

// The set-up of the module sigprobe, in its load order: the host and framework
// names, _EPredefinedCallableID, _CallableSignature.
void _BindSigProbe(nanobind::module_& m_);

}  // namespace velmor
