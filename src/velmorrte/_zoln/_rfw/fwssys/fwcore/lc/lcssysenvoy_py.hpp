#pragma once
// The Python face of the subsystem deputy base, for the deputies' modules: the class,
// its state enumeration and the construction of a deputy's face. Needs an attached
// thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcssysenvoy.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/enums.hpp"

#include <memory>
#include <optional>

VELMOR_PY_ENUM_CASTER(velmor::_ELcSSysEnvoyState)

namespace velmor {

inline constexpr const char* kLcSSysEnvoyModule = modpath::lcssysenvoy;

// The class _LcSSysEnvoy; imports its module first when it is not loaded yet.
[[nodiscard]] nanobind::handle _LcSSysEnvoyClass();

// A deputy for a face of the host: a subclass's own _ProcDeputyCmd carries its
// commands out, and a request answers what that override answered.
[[nodiscard]] std::shared_ptr<_LcSSysEnvoy> _NewPyLcSSysEnvoy(long long ppass_);

// Makes envoy_ the face's carried deputy, then runs the construction's checks, so a
// refusal releases through the face's own hooks. A pass that is no integer is refused
// as the owner-protected base refuses it.
void _InitLcSSysEnvoyFace(nanobind::handle self_, std::optional<long long> ppass_,
                          const std::shared_ptr<_LcSSysEnvoy>& envoy_, std::optional<_ESubSysID> eSSysID_,
                          std::optional<_ELcScope> highestScope_);

void _BindLcSSysEnvoy(nanobind::module_& m_);  // _LcSSysEnvoy with its _ELcSSysEnvoyState

}  // namespace velmor
