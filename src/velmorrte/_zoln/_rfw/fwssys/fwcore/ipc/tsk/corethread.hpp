#pragma once
// Stand-in for the outside module corethread: _CoreThread, a thread-kind task on the task
// seam. Its enclosing form wraps a host thread that is running already (the calling
// thread); it is never started. Identity and phase are plain C++ values, so the task
// manager's table reads them without the interpreter. Any thread may read; creation and
// release need an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirectorimpl_table.hpp"
#include "velmorrte/support/annotations.hpp"
#include "velmorrte/support/pykit/face.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace velmor {

class _CoreThread final : public _AbsCoreTask, public _TaskInstHooks, public _PyFaced {
public:
    // A new thread-kind task wrapping enclHThrd_ (a host thread object), marked as
    // auto-enclosed when bAEnclHThrd_ holds and the thread is not the start-up thread,
    // whose task takes the start-up UID instead. Null, after a report, when the thread
    // is no host thread, no UID is left, or the emblem refuses. bASEnclHThrd_ (start the
    // enclosed thread) is not supported by this stand-in: null.
    [[nodiscard]] static std::shared_ptr<_CoreThread> _CreateThread(nanobind::handle enclHThrd_, bool bAEnclHThrd_,
                                                                    bool bASEnclHThrd_ = false);

    _CoreThread() = default;
    ~_CoreThread() override;
    _CoreThread(const _CoreThread&) = delete;
    _CoreThread& operator=(const _CoreThread&) = delete;

    [[nodiscard]] std::optional<long long> dtaskUID() const override;
    [[nodiscard]] std::optional<std::string> dtaskName() const override;
    [[nodiscard]] bool isValid() const override { return valid_.load(std::memory_order_acquire); }
    [[nodiscard]] std::optional<long long> dHThrdUID() const override;
    [[nodiscard]] std::optional<std::string> dHThrdName() const override;
    [[nodiscard]] std::optional<_ETaskState> dtaskPhaseID() override;
    [[nodiscard]] std::optional<_ETaskState> _SetGetTaskPhase(_ETaskState newSt_) override;
    [[nodiscard]] bool _isCoreThread() override { return true; }
    [[nodiscard]] bool _isInvalid() override { return !isValid(); }
    [[nodiscard]] std::shared_ptr<_TaskEmblem> taskEmblem() override;

    // ---- What the task manager asks beyond the seam.
    [[nodiscard]] bool _isHostAlive() const override;
    void _ReleaseTask() override;

    // The wrapped host thread, or None once released. Needs an attached thread.
    [[nodiscard]] nanobind::object dHThrd() const VELMOR_EXCLUDES(mtx_);

private:
    std::atomic<bool> valid_{false};
    std::atomic<int> phase_{-1};  // an _ETaskState value; -1: none
    std::optional<long long> uid_;
    std::optional<std::string> name_;
    std::optional<long long> thrdUID_;
    std::optional<std::string> thrdName_;
    mutable std::mutex mtx_;  // guards the two references below; held only to copy or swap them
    std::shared_ptr<_TaskEmblem> emblem_ VELMOR_GUARDED_BY(mtx_);
    nanobind::object hthrd_ VELMOR_GUARDED_BY(mtx_);
};

}  // namespace velmor
