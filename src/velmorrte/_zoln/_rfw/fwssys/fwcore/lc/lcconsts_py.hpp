#pragma once
// The Python face of lcconsts for C++ modules: its enumerations cross as members of
// their Python classes. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcconsts.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/enums.hpp"

VELMOR_PY_ENUM_CASTER(velmor::_ELcScope)
VELMOR_PY_ENUM_CASTER(velmor::_ELcOperationModeID)
VELMOR_PY_ENUM_CASTER(velmor::_ELcCompID)

namespace velmor {

inline constexpr const char* kLcConstsModule = modpath::lcconsts;

// The set-up of the module lcconsts, in its load order.
void _BindLcConstsNames(nanobind::module_& m_);  // the neighbours' names
void _BindLcEnums(nanobind::module_& m_);        // _ELcScope, _ELcOperationModeID, _ELcCompID
void _BindLcConfig(nanobind::module_& m_);       // _LcConfig
void _BindLcInterfaces(nanobind::module_& m_);   // _ILcPhase, _ILcWarden, _ILcDelegate

}  // namespace velmor
