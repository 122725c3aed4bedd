#pragma once
// The Python face of msgconsts: message ids cross between host values and _MsgID here,
// and nowhere else; the set-up steps of the module. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/msgconsts.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/enums.hpp"

#include <memory>

VELMOR_PY_ENUM_CASTER(velmor::_EMessageType)
VELMOR_PY_ENUM_CASTER(velmor::_EMessageChannel)
VELMOR_PY_ENUM_CASTER(velmor::_EMessageCluster)
VELMOR_PY_ENUM_CASTER(velmor::_EMessageLabel)
VELMOR_PY_ENUM_CASTER(velmor::_EMessagePeer)

namespace velmor {

inline constexpr const char* kMsgConstsModule = modpath::msgconsts;

// The id a host value stands for, judged by its kind; a list is walked (bounded).
// Throws nanobind::python_error when the host fails.
[[nodiscard]] _MsgID _MsgIDOf(nanobind::handle obj_);
// The host value of an id: the member, the integer, the list, or the value given.
[[nodiscard]] nanobind::object _PyObjectOfMsgID(const _MsgID& id_);
[[nodiscard]] nanobind::object _PyObjectOfMsgID(const std::optional<_MsgID>& id_);

// The class of the API's predefined message ids (bound when msgconsts loads).
[[nodiscard]] nanobind::handle _XmsgPredefinedIDClass();

// The set-up of the module msgconsts, in its load order.
void _BindMsgConstsNames(nanobind::module_& m_);  // the neighbours' names, the API's predefined ids
void _BindMsgIDEnums(nanobind::module_& m_);      // the five identifier enumerations
void _BindSubsysMsgUtil(nanobind::module_& m_);
void _BindMessageCluster(nanobind::module_& m_);

}  // namespace velmor
