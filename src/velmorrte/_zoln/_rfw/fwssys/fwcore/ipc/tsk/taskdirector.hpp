#pragma once
// The task manager as code below it reaches it before it exists: the manager through its
// internal interface, or none. The task manager publishes itself here and completes the
// interface. Plain C++: any thread.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask.hpp"

#include <memory>

namespace velmor {

class _ITTMgr {
public:
    virtual ~_ITTMgr() = default;

    // The task of the calling thread, or none when the thread belongs to no task or the
    // manager is no longer valid; never encloses the thread as a new task.
    [[nodiscard]] virtual std::shared_ptr<_AbsCoreTask> _GetCurTask() = 0;
    // True while a shutdown is under way.
    [[nodiscard]] virtual bool _HMDivCH() = 0;
};

// The task manager, or none before it exists (and after it is gone); never fails.
[[nodiscard]] std::shared_ptr<_ITTMgr> _TTaskDirector() noexcept;

// Publishes the task manager (none withdraws it); tests stand one in.
void _SetTTaskDirector(std::shared_ptr<_ITTMgr> ttMgr_) noexcept;

}  // namespace velmor
