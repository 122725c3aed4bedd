#pragma once
// The Python face of xmsgcoreimpl: _XMsgCoreImpl as a Python class on _IFwEnvelope whose
// instances carry the C++ message and pickle as one record. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgcoreimpl.hpp"

#include <memory>

namespace velmor {

// The class; imports xmsgcoreimpl first when it is not loaded yet.
[[nodiscard]] nanobind::handle _XMsgCoreImplClass();
// The C++ message of an instance of the class; null for anything else.
[[nodiscard]] std::shared_ptr<_XMsgCoreImpl> _XMsgCoreImplOf(nanobind::handle obj_);
// The Python message carrying msg_ (its face while it has one); None for null.
[[nodiscard]] nanobind::object _PyXMsgCoreImplOf(const std::shared_ptr<_XMsgCoreImpl>& msg_);

void _BindXMsgCoreImpl(nanobind::module_& m_);  // the neighbours' names, then the class

}  // namespace velmor
