#pragma once
// The task manager as code below it reaches it before it exists: the manager through its
// internal interface, or none. The task manager publishes itself here and completes the
// interface. Plain C++: any thread.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask.hpp"
#include "velmorrte/support/pykit/face.hpp"

#include <memory>

namespace velmor {

class _TaskEmblem;

// A Python face, when the host asks for the manager, is a _TaskManager carrying it.
class _ITTMgr : public _PyFaced {
public:
    virtual ~_ITTMgr() = default;

    // The task of the calling thread, or none when the thread belongs to no task or the
    // manager is no longer valid; never encloses the thread as a new task.
    [[nodiscard]] virtual std::shared_ptr<_AbsCoreTask> _GetCurTask() = 0;
    // True while a shutdown is under way.
    [[nodiscard]] virtual bool _HMDivCH() = 0;

    // The emblem of the calling thread's task; null when the manager has failed, is
    // invalid or its lifecycle proxy is not in normal mode. Takes the data lock.
    [[nodiscard]] virtual std::shared_ptr<_TaskEmblem> GetCurTaskEmblem() { return nullptr; }
    // The emblem of the task with UID taskID_; a peer's value (the framework main, the
    // timer manager) names that service's task. Null as above or for an unknown id;
    // bDoWarn_ false asks for no warning.
    [[nodiscard]] virtual std::shared_ptr<_TaskEmblem> GetTaskEmblem(long long taskID_, bool bDoWarn_ = true) {
        (void)taskID_;
        (void)bDoWarn_;
        return nullptr;
    }
};

// The task manager, or none before it exists (and after it is gone); never fails.
[[nodiscard]] std::shared_ptr<_ITTMgr> _TTaskDirector() noexcept;

// Publishes the task manager (none withdraws it); tests stand one in.
void _SetTTaskDirector(std::shared_ptr<_ITTMgr> ttMgr_) noexcept;

}  // namespace velmor
