#pragma once
// The Python face of the fwinvocable stand-in. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/fwinvocable.hpp"
#include "velmorrte/module_paths.hpp"

#include <memory>

namespace velmor {

inline constexpr const char* kFwInvocableModule = modpath::fwinvocable;

// The class; imports fwinvocable first when it is not loaded yet.
[[nodiscard]] nanobind::handle _FwInvocableClass();
// The C++ invocable a Python object carries; null for anything else.
[[nodiscard]] std::shared_ptr<_FwInvocable> _FwInvocableOf(nanobind::handle obj_);

void _BindFwInvocable(nanobind::module_& m_);

}  // namespace velmor
