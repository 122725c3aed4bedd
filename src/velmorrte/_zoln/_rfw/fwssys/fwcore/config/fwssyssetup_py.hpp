#pragma once
// The Python face of the core subsystem configurations. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwssyssetup.hpp"
#include "velmorrte/module_paths.hpp"

namespace velmor {

inline constexpr const char* kFwSSysSetupModule = modpath::fwssyssetup;

// The module's names, then its classes in their order: _FwSSysConfigBase,
// _LogHeaderFormat, _SSConfigLogging, _SSConfigSupervisor, _SSConfigIPC.
void _BindFwSSysSetup(nanobind::module_& m_);

}  // namespace velmor
