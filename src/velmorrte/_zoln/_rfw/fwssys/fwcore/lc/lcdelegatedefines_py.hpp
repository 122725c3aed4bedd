#pragma once
// The Python face of lcdelegatedefines for C++ modules: its enumerations cross as
// members of their Python classes. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegatedefines.hpp"
#include "velmorrte/module_paths.hpp"

VELMOR_PY_ENUM_CASTER(velmor::_ELcSDRequest)
VELMOR_PY_ENUM_CASTER(velmor::_ELcOpModeBitFlag)

namespace velmor {

inline constexpr const char* kLcDelegateDefinesModule = modpath::lcdelegatedefines;

void _BindLcDelegateDefinesNames(nanobind::module_& m_);
void _BindLcDelegateEnums(nanobind::module_& m_);  // _ELcSDRequest, _ELcOpModeBitFlag
void _BindLcDelegateInfo(nanobind::module_& m_);   // _TaskInfo, _ProxyInfo

}  // namespace velmor
