#pragma once
// The Python face of the life-sign blocks a task holds: the cease-state enumeration,
// the dynamic block (real or the shared dummy) and the cease block, over the C++ blocks.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchtlb.hpp"
#include "velmorrte/support/pykit/enums.hpp"

#include <memory>
#include <optional>

VELMOR_PY_ENUM_CASTER(velmor::_ELcCeaseTLBState)
VELMOR_PY_ENUM_CASTER(velmor::_ELcCeaseGateFlag)

namespace velmor {

// A Python instance carrying the block; None for null. Two instances of one block are equal.
[[nodiscard]] nanobind::object _PyLcDynamicTLBOf(const std::shared_ptr<_LcDynamicTLB>& tlb_);
[[nodiscard]] nanobind::object _PyLcCeaseTLBOf(const std::shared_ptr<_LcCeaseTLB>& tlb_);
// The block an instance carries; null for None and for any other object.
[[nodiscard]] std::shared_ptr<_LcDynamicTLB> _LcDynamicTLBOfPy(nanobind::handle obj_) noexcept;
[[nodiscard]] std::shared_ptr<_LcCeaseTLB> _LcCeaseTLBOfPy(nanobind::handle obj_) noexcept;

// A block's making as Python asks for it: the task (kept alive by its block; null for
// anything but a framework task), its emblem, its execution card and the user-task flag.
struct _PyLcTLBArgs {
    std::shared_ptr<_ILcTLBTask> tskInst;
    std::optional<_LcTLBEmblem> tskBadg;
    std::shared_ptr<_TaskXSheet> xcard;
    bool bUTask = false;
};
[[nodiscard]] _PyLcTLBArgs _PyLcTLBArgsOf(nanobind::handle tskInst_, nanobind::handle tskBadg_, nanobind::handle xcard_,
                                          nanobind::handle bUTask_);

void _BindLcWatchTLB(nanobind::module_& m_);  // _ELcCeaseTLBState, _ELcCeaseGateFlag, _LcDynamicTLB, _LcCeaseTLB

}  // namespace velmor
