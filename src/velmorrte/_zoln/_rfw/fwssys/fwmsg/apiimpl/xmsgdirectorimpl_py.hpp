#pragma once
// The Python face of xmsgdirectorimpl: the class _XMsgDirectorImpl with its two static
// operations. Needs an attached thread.
#include <nanobind/nanobind.h>

namespace velmor {

void _BindXMsgDirectorImpl(nanobind::module_& m_);  // the neighbours' names, then the class

}  // namespace velmor
