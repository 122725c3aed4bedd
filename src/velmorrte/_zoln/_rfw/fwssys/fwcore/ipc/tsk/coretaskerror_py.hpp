#pragma once
// The Python face of coretaskerror: _CoreTaskError and _TaskErrorExtended as Python
// classes on _AbsSlotsObject whose instances carry the C++ holders. Needs an attached
// thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretaskerror.hpp"
#include "velmorrte/module_paths.hpp"

#include <memory>

namespace velmor {

inline constexpr const char* kCoreTaskErrorModule = modpath::coretaskerror;

// The class _CoreTaskError; imports coretaskerror first when it is not loaded yet.
[[nodiscard]] nanobind::handle _CoreTaskErrorClass();
// The C++ holder a Python object carries; null for anything else.
[[nodiscard]] std::shared_ptr<_CoreTaskError> _CoreTaskErrorOf(nanobind::handle obj_);

void _BindCoreTaskError(nanobind::module_& m_);  // _CoreTaskError, _TaskErrorExtended

}  // namespace velmor
