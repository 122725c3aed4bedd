#pragma once
// Small helpers the lifecycle manager's files share: KPI ids and scopes as the host
// shows them. Needs an attached thread for the host's members.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcconsts.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcxphase.hpp"

#include <optional>
#include <string>

namespace velmor {

// The KPI id as the member of its host enumeration, which the KPI log book takes.
[[nodiscard]] nanobind::object _LcKpiMember(_ELcKpiID kpi_);
// A scope's name less its first character, as its host member shows it; "None" for none.
[[nodiscard]] std::string _LcScopeCompactName(std::optional<_ELcScope> scope_);

}  // namespace velmor
