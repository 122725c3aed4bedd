#pragma once
// The Python face of taskxsheet: _TaskXSheet as a Python class on _AbsSlotsObject whose
// instances carry the C++ card. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskxsheet.hpp"
#include "velmorrte/module_paths.hpp"

#include <memory>

namespace velmor {

inline constexpr const char* kTaskXSheetModule = modpath::taskxsheet;

// The class; imports taskxsheet first when it is not loaded yet.
[[nodiscard]] nanobind::handle _TaskXSheetClass();
// The Python card carrying card_ (its face while it has one); None for null.
[[nodiscard]] nanobind::object _PyTaskXSheetOf(const std::shared_ptr<_TaskXSheet>& card_);

void _BindTaskXSheet(nanobind::module_& m_);

}  // namespace velmor
