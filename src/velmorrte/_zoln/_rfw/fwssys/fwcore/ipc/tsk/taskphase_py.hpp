#pragma once
// The Python face of taskphase: _TaskPhase as a Python class on _AbsSlotsObject whose
// instances carry the C++ phase, with its nested _EState. Any Python object offering
// dHThrd, taskEmblem, isEnclosingPyThread and dxUnit serves as an owner. Needs an
// attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskphase.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/enums.hpp"

#include <memory>

VELMOR_PY_ENUM_CASTER(velmor::_ETaskState)

namespace velmor {

inline constexpr const char* kTaskPhaseModule = modpath::taskphase;

// The class; imports taskphase first when it is not loaded yet.
[[nodiscard]] nanobind::handle _TaskPhaseClass();
// The C++ phase a Python object carries; null for anything else.
[[nodiscard]] std::shared_ptr<_TaskPhase> _TaskPhaseOf(nanobind::handle obj_);

void _BindTaskPhase(nanobind::module_& m_);

}  // namespace velmor
