#pragma once
// The Python face of the life-sign blocks a task holds: the cease-state enumeration,
// the dynamic block (real or the shared dummy) and the cease block, over the C++ blocks.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchtlb.hpp"
#include "velmorrte/support/pykit/enums.hpp"

#include <memory>

VELMOR_PY_ENUM_CASTER(velmor::_ELcCeaseTLBState)
VELMOR_PY_ENUM_CASTER(velmor::_ELcCeaseGateFlag)

namespace velmor {

// A Python instance carrying the block; None for null. Two instances of one block are equal.
[[nodiscard]] nanobind::object _PyLcDynamicTLBOf(const std::shared_ptr<_LcDynamicTLB>& tlb_);
[[nodiscard]] nanobind::object _PyLcCeaseTLBOf(const std::shared_ptr<_LcCeaseTLB>& tlb_);
// The block an instance carries; null for None and for any other object.
[[nodiscard]] std::shared_ptr<_LcDynamicTLB> _LcDynamicTLBOfPy(nanobind::handle obj_) noexcept;
[[nodiscard]] std::shared_ptr<_LcCeaseTLB> _LcCeaseTLBOfPy(nanobind::handle obj_) noexcept;

void _BindLcWatchTLB(nanobind::module_& m_);  // _ELcCeaseTLBState, _ELcCeaseGateFlag, _LcDynamicTLB, _LcCeaseTLB

}  // namespace velmor
