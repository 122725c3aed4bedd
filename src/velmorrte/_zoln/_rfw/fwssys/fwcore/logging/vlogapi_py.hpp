#pragma once
// The Python face of vlogapi: the plain logging state, the record of the first fatal
// line, the plain-logging system exit and the module's functions. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/module_paths.hpp"

namespace velmor {

inline constexpr const char* kVLogApiModule = modpath::vlogapi;

// The faces: the one bound while the object lives, else a new instance; None for null.
[[nodiscard]] nanobind::object _PyVFatalErrorOf(const std::shared_ptr<_VFatalError>& record_);
[[nodiscard]] nanobind::object _PyVLoggingImplOf(const std::shared_ptr<_VLoggingImpl>& state_);

// The set-up of the module vlogapi, in its load order.
void _BindVLogApiNames(nanobind::module_& m_);      // the host's and the neighbours' names
void _BindVLogApiClasses(nanobind::module_& m_);    // _VFatalError, _VSystemExit, _VLoggingImpl
void _BindVLogApiFunctions(nanobind::module_& m_);  // output, printer, reports, switches, queries

}  // namespace velmor
