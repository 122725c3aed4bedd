#pragma once
// The factories of the API value objects (module gbind): each builds the value class
// it finds in the registry's slot around the runtime object it is given. C++ callers
// (the runtime subsystems that hand such objects to applications) use these entries;
// a slot still empty raises the host's type error for calling None. Needs an attached
// thread.
#include <nanobind/nanobind.h>

namespace velmor {

[[nodiscard]] nanobind::object _GbindMakeMessage(nanobind::handle msg_);            // _HMCM
[[nodiscard]] nanobind::object _GbindMakeTaskError(nanobind::handle terr_);         // _HMCTE
[[nodiscard]] nanobind::object _GbindMakeTaskException(nanobind::handle txcp_);     // _HMCTX
[[nodiscard]] nanobind::object _GbindMakePTException(nanobind::handle xcp_);        // _HMCPTX
[[nodiscard]] nanobind::object _GbindMakePayload(nanobind::handle cont_, nanobind::handle bSkipSerDes_);  // _HMCP

// The view of an API message the runtime hands a hook; None while the registry holds
// no view class yet (the hook then gets the message itself).
[[nodiscard]] nanobind::object _GbindMessageViewOrNone(nanobind::handle msg_);
// view_._Detach() of a view made there; directly while the view's class keeps ours.
void _GbindDetachMessageView(nanobind::handle view_);

// The factories as module functions, and the hooks through which the runtime reaches them.
void _BindGbindFactories(nanobind::module_& m_);

}  // namespace velmor
