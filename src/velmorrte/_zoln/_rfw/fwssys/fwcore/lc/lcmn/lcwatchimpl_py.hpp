#pragma once
// The Python faces of lcwatchimpl: the monitor with its nested state flags, and the
// pass summary. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchimpl.hpp"
#include "velmorrte/support/pykit/attrs.hpp"

#include <memory>

namespace velmor {

void _BindTlbSummary(nanobind::module_& m_);    // _TlbSummary
void _BindLcMonitorImpl(nanobind::module_& m_);
void _BindLcMonGC(nanobind::module_& m_);  // _LcMonGCItem, _LcMonGC: the monitor's aging store
// The monitor's block registry as Python reaches it: its main and current blocks,
// block making and the calling thread's attachment.
[[nodiscard]] _PyAttrs _LcMonitorBlockAttrs();  // _LcMonitorImpl with _LcMonitorImpl._ELcMonStateFlag

// The monitor obj_ carries, or null for anything else.
[[nodiscard]] std::shared_ptr<_LcMonitorImpl> _LcMonitorImplOf(nanobind::handle obj_) noexcept;

}  // namespace velmor
