#pragma once
// The Python face of logitem for C++ modules: the class _LogItem, from which the error
// entries' classes derive. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logitem.hpp"
#include "velmorrte/module_paths.hpp"

namespace velmor {

inline constexpr const char* kLogItemModule = modpath::logitem;

// The class _LogItem; imports logitem first when it is not loaded yet, and throws
// nanobind::python_error when that fails.
[[nodiscard]] nanobind::handle _LogItemClass();

// The set-up of the module logitem: the class, and the faces of C++-made entries.
void _BindLogItem(nanobind::module_& m_);

}  // namespace velmor
