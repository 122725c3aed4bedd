#pragma once
// The Python face of taskemblem: _TaskEmblem as a Python class on _AbsSlotsObject whose
// instances carry the C++ emblem, with its nested _EMiscInfo. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskemblem.hpp"
#include "velmorrte/module_paths.hpp"

#include <memory>

namespace velmor {

inline constexpr const char* kTaskEmblemModule = modpath::taskemblem;

// The class; imports taskemblem first when it is not loaded yet.
[[nodiscard]] nanobind::handle _TaskEmblemClass();
// The C++ emblem a Python object carries; null for anything else.
[[nodiscard]] std::shared_ptr<_TaskEmblem> _TaskEmblemOf(nanobind::handle obj_);
// The Python emblem carrying emblem_ (its face while it has one); None for null.
[[nodiscard]] nanobind::object _PyTaskEmblemOf(const std::shared_ptr<_TaskEmblem>& emblem_);

void _BindTaskEmblem(nanobind::module_& m_);

}  // namespace velmor
