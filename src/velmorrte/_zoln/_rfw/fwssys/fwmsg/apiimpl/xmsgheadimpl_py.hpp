#pragma once
// The Python face of xmsgheadimpl: _XMsgHeaderImpl as a Python class on _IFwEnvelopeHeader
// whose instances carry the C++ header, and the record in which it pickles. Needs an
// attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgheadimpl.hpp"

#include <memory>

namespace velmor {

// The class; imports xmsgheadimpl first when it is not loaded yet.
[[nodiscard]] nanobind::handle _XMsgHeaderImplClass();
// The C++ header of an instance of the class; null for anything else.
[[nodiscard]] std::shared_ptr<_XMsgHeaderImpl> _XMsgHeaderImplOf(nanobind::handle obj_);
// The Python header carrying hdr_ (its face while it has one); None for null.
[[nodiscard]] nanobind::object _PyXMsgHeaderImplOf(const std::shared_ptr<_XMsgHeaderImpl>& hdr_);

// The header's record: (bytes, extras or None) of its framework fields, or None for an
// invalid header; and the header read back from one (invalid when damaged).
[[nodiscard]] nanobind::object _XMsgHeaderRecord(const _XMsgHeaderImpl& hdr_);
[[nodiscard]] std::shared_ptr<_XMsgHeaderImpl> _XMsgHeaderOfRecord(nanobind::handle record_);

void _BindXMsgHeadImpl(nanobind::module_& m_);  // the neighbours' names, then the class

}  // namespace velmor
