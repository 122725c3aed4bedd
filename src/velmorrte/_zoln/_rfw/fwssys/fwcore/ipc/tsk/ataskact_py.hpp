#pragma once
// The Python face of ataskact: _EATaskActID, _EATaskActCTID and _ATaskActPreCheck as a
// Python class on _AbsSlotsObject whose instances carry the C++ pre-check. Needs an
// attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/ataskact.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/enums.hpp"

#include <memory>

VELMOR_PY_ENUM_CASTER(velmor::_EATaskActID)
VELMOR_PY_ENUM_CASTER(velmor::_EATaskActCTID)

namespace velmor {

inline constexpr const char* kATaskActModule = modpath::ataskact;

// The C++ pre-check a Python object carries; null for anything else.
[[nodiscard]] std::shared_ptr<_ATaskActPreCheck> _ATaskActPreCheckOf(nanobind::handle obj_);

void _BindATaskAct(nanobind::module_& m_);  // _EATaskActID, _EATaskActCTID, _ATaskActPreCheck

}  // namespace velmor
