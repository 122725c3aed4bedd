#pragma once
// The Python face of lcphase: the flags, the transition requests, the reporter kinds,
// the pre-check record and the lifecycle state. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcphase.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/enums.hpp"

VELMOR_PY_ENUM_CASTER(velmor::_ELcPhaseFlag)
VELMOR_PY_ENUM_CASTER(velmor::_ELcPhaseTransReq)
VELMOR_PY_ENUM_CASTER(velmor::_EFrcRecTaskType)

namespace velmor {

inline constexpr const char* kLcPhaseModule = modpath::lcphase;

// The set-up of the module lcphase, in its load order.
void _BindLcPhaseEnums(nanobind::module_& m_);  // _ELcPhaseFlag, _ELcPhaseTransReq, _EFrcRecTaskType
void _BindLcPhaseState(nanobind::module_& m_);  // _TransReqPreCheckResult, _LcPhase

}  // namespace velmor
