#pragma once
// The Python face of the start-up configuration. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwstartupsetup.hpp"
#include "velmorrte/module_paths.hpp"

#include <memory>

namespace velmor {

inline constexpr const char* kFwStartupSetupModule = modpath::fwstartupsetup;

// The class _FwStartupSetup; imports its module first when it is not loaded yet.
[[nodiscard]] nanobind::handle _FwStartupSetupClass();

// The configuration setup_ carries, or null when setup_ is no start-up configuration.
[[nodiscard]] std::shared_ptr<_FwStartupSetup> _FwStartupSetupOf(nanobind::handle setup_) noexcept;

void _BindFwStartupSetup(nanobind::module_& m_);

}  // namespace velmor
