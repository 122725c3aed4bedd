#pragma once
// The Python face of xprocessphase for C++ modules: states cross as members of
// _EPState. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwmp/xprocessphase.hpp"
#include "velmorrte/support/pykit/enums.hpp"

VELMOR_PY_ENUM_CASTER(velmor::_EPState)

namespace velmor {

// The member for s_, or None.
[[nodiscard]] nanobind::object _PyEPStateOf(std::optional<_EPState> s_);

// The set-up of the module xprocessphase, in its load order.
void _BindXProcessPhaseNames(nanobind::module_& m_);
void _BindEPState(nanobind::module_& m_);        // _EPState
void _BindXProcessPhase(nanobind::module_& m_);  // _XProcessPhase

}  // namespace velmor
