#pragma once
// The task manager as code below it reaches it before it exists: the manager through its
// internal interface, or none. The task manager publishes itself here and completes the
// interface. Plain C++: any thread.
#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifxtasks.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask.hpp"

#include <memory>

namespace velmor {

// The task manager, or none before it exists (and after it is gone); never fails.
[[nodiscard]] std::shared_ptr<_ITTMgr> _TTaskDirector() noexcept;

// Publishes the task manager (none withdraws it); tests stand one in.
void _SetTTaskDirector(std::shared_ptr<_ITTMgr> ttMgr_) noexcept;

}  // namespace velmor
