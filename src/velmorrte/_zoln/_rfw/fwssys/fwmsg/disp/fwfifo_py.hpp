#pragma once
// The Python face of fwfifo: _FwFifo with its nested flag classes EQOption and EQState,
// for Python code and for C++ callers that hand a queue to Python. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/fwfifo.hpp"

#include <memory>

namespace velmor {

inline constexpr const char* kFwFifoModule = "velmorrte._zoln._rfw.fwssys.fwmsg.disp.fwfifo";

// The Python instance of q_ (a new one when C++ built the queue), or None for null.
// Imports fwfifo first when it is not loaded yet.
[[nodiscard]] nanobind::object _FwFifoFace(const std::shared_ptr<_FwFifo>& q_);

// The set-up of the module fwfifo, in its load order.
void _BindFwFifoNames(nanobind::module_& m_);
void _BindFwFifo(nanobind::module_& m_);

}  // namespace velmor
