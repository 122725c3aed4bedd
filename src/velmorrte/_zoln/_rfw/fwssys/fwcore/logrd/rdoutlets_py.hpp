#pragma once
// The Python face of rdoutlets: the four sink classes over their C++ sinks, and the
// records handed to them from Python. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/rdoutlets.hpp"

#include <memory>

namespace velmor {

// The packet behind a record given from Python: the packet a _LogPacket carries, else
// one built from the object's _recToStr, _recColor and _recType (their errors pass).
[[nodiscard]] std::shared_ptr<_LogPacket> _RecordArg(nanobind::handle logRec_);
// The sink an instance of one of the sink classes carries, or null.
[[nodiscard]] std::shared_ptr<_LogSinkBase> _LogSinkOf(nanobind::handle obj_) noexcept;

void _BindRDOutlets(nanobind::module_& m_);

}  // namespace velmor
