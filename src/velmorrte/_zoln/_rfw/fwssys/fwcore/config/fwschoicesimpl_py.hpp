#pragma once
// The Python face of the start options. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwschoicesimpl.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/enums.hpp"

#include <memory>

VELMOR_PY_ENUM_CASTER(velmor::_EFwStartOptionID)

namespace velmor {

inline constexpr const char* kFwSChoicesImplModule = modpath::fwschoicesimpl;

// The start options options_ carries, or null when options_ is no start-options object.
[[nodiscard]] std::shared_ptr<_FwSChoicesImpl> _FwSChoicesImplOf(nanobind::handle options_) noexcept;

void _BindFwSChoicesImpl(nanobind::module_& m_);  // its names, _EFwStartOptionID, _FwStartOptionSpec, _FwSChoicesImpl

}  // namespace velmor
