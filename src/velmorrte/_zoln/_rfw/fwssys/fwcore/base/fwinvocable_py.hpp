#pragma once
// The Python face of the fwinvocable stand-in, and the caster by which the way a
// callable was specified crosses as a member of its class. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/fwinvocable.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/enums.hpp"

#include <memory>

VELMOR_PY_ENUM_CASTER(velmor::_EFwInvocableSpec)

namespace velmor {

inline constexpr const char* kFwInvocableModule = modpath::fwinvocable;

// The class; imports fwinvocable first when it is not loaded yet.
[[nodiscard]] nanobind::handle _FwInvocableClass();
// The C++ invocable a Python object carries; null for anything else.
[[nodiscard]] std::shared_ptr<_FwInvocable> _FwInvocableOf(nanobind::handle obj_);

void _BindFwInvocable(nanobind::module_& m_);

}  // namespace velmor
