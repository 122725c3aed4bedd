#pragma once
// The Python faces of lcxphase: the phase and KPI enumerations, the phase driver and
// history, the set-up failure, the API's failure object and the failure record. Needs
// an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcfailure.hpp"
#include "velmorrte/module_paths.hpp"

#include <memory>

namespace velmor {

inline constexpr const char* kLcXPhaseModule = modpath::lcxphase;

void _BindLcXPhaseEnums(nanobind::module_& m_);    // _ELcXPhase, _ELcKpiID
void _BindLcXPhaseHistory(nanobind::module_& m_);  // _LcXPhaseDriver, _LcXPhaseHistory
void _BindLcFailure(nanobind::module_& m_);        // _LcSetupFailure, _LcFailureIFImpl, _LcFailure

// What the IPC deputy injects here when it applies the IPC configuration: for an
// inject command, the configuration's isSilentFwLogLevel as the result report's silent
// mode; anything else (another command, no configuration) changes nothing.
void _LcFailureInjectSilentMode(nanobind::handle dinjCmd_, nanobind::handle subsysCfgIPC_);

// What _LcFailure._GetLcFailure() answers: None while no failure is stored, else a new
// failure object of the API. Imports lcxphase first when needed.
[[nodiscard]] nanobind::object _LcFailureObject();

// The history obj_ carries, or null for anything else.
[[nodiscard]] std::shared_ptr<_LcXPhaseHistory> _LcXPhaseHistoryOf(nanobind::handle obj_) noexcept;
// The Python face of a history (None for null).
[[nodiscard]] nanobind::object _LcXPhaseHistoryFace(const std::shared_ptr<_LcXPhaseHistory>& hist_);

}  // namespace velmor
