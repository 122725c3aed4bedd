#pragma once
// The Python face of routeregistry: agents, headers and callbacks given from Python as
// C++ sees them, and the set-up steps of the module. Needs an attached thread, except
// where a function says otherwise.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/routecard.hpp"
#include "velmorrte/module_paths.hpp"

#include <memory>

namespace velmor {

inline constexpr const char* kRouteRegistryModule = modpath::routeregistry;

// The agent an _IDispAgent instance stands for (its C++ agent when it carries one, or the
// one its carried body gives); null for any other object.
[[nodiscard]] std::shared_ptr<_IDispAgent> _DispAgentOf(nanobind::handle obj_);
// The agent that asks obj_ (an _IDispAgent instance) by its attributes at every query.
[[nodiscard]] std::shared_ptr<_IDispAgent> _PyDispAgentOf(nanobind::handle obj_);
// A push's command as the dispatcher tells it apart.
[[nodiscard]] constexpr _EDispPushEnd _DispPushEndOf(_EExecutionCmdID cmd_) noexcept {
    if (IsAbort(cmd_))
        return _EDispPushEnd::eAbort;
    return IsNOK(cmd_) ? _EDispPushEnd::eNOK : _EDispPushEnd::eOK;
}
// The dump a push hands on as an object: the one given, else a new face of the record
// the plain walk handed (None for neither).
[[nodiscard]] nanobind::object _DispPushDumpOf(const _DispPushArgs& args_);
// The header an _IFwEnvelopeHeader instance stands for; null for any other object.
[[nodiscard]] std::shared_ptr<_IFwEnvelopeHeader> _EnvelopeHeaderOf(nanobind::handle obj_);
// A callback argument as the card takes it; obj_ is borrowed for the call.
[[nodiscard]] _DispatchCallbackArg _DispatchCallbackArgOf(nanobind::handle obj_);

// The set-up of the module routeregistry, in its load order.
void _BindRouteRegistryNames(nanobind::module_& m_);
void _BindMsgClusterMap(nanobind::module_& m_);
void _BindDispatchTarget(nanobind::module_& m_);
void _BindDispatchRegCard(nanobind::module_& m_);  // reads the card's two switches
void _BindDispatchRegistry(nanobind::module_& m_);

}  // namespace velmor
