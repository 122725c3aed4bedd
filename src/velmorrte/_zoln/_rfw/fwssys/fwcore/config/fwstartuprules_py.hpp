#pragma once
// The Python face of the start-up rules. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwstartuprules.hpp"
#include "velmorrte/module_paths.hpp"

#include <memory>

namespace velmor {

inline constexpr const char* kFwStartupRulesModule = modpath::fwstartuprules;

// The class _FwStartupRules; imports its module first when it is not loaded yet.
[[nodiscard]] nanobind::handle _FwStartupRulesClass();

// The rules rules_ carries, or null when rules_ is no start-up rules object.
[[nodiscard]] std::shared_ptr<_FwStartupRules> _FwStartupRulesOf(nanobind::handle rules_) noexcept;

void _BindFwStartupRules(nanobind::module_& m_);

}  // namespace velmor
