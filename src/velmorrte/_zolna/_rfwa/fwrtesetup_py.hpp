#pragma once
// The Python face of fwrtesetup: the policy flags, the sink record and file handler, the
// interface and the runtime configuration over its C++ object; and the host classes the
// configuration checks its arguments against. Everything here needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/module_paths.hpp"

namespace velmor {

inline constexpr const char* kFwRteSetupModule = modpath::fwrtesetup;

// The API package's ERtePolicyID and ELineEnding; the module's _RDFileHandler (imported
// first when it is not loaded yet).
[[nodiscard]] nanobind::handle _ERtePolicyIDClass();
[[nodiscard]] nanobind::handle _ELineEndingClass();
[[nodiscard]] nanobind::handle _RDFileHandlerClass();

// The set-up of the module fwrtesetup, in its load order. The configuration's later
// parts add their own steps after these.
void _BindFwRteSetupNames(nanobind::module_& m_);
void _BindFwRtePolicyID(nanobind::module_& m_);
void _BindRDFileHandler(nanobind::module_& m_);
void _BindRDSinkConfig(nanobind::module_& m_);
void _BindFwRteSetup(nanobind::module_& m_);  // _IFwRteSetup and _FwRteSetup

}  // namespace velmor
