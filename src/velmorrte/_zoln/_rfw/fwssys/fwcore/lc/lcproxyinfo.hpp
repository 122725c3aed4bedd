#pragma once
// The delegate information of one call as C++ callers see it: a read-only view of the
// calling thread's task and one of the framework main task. Whoever obtains a
// _ProxyInfo releases it with CleanUp() exactly once. Views are read on any thread;
// the release is the owner's.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value.hpp"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace velmor {

class _AbsCoreTask;
class _CoreTaskError;
class _IUTaskConn;
class _TaskEmblem;
enum class _ETaskXPhaseID : int;

// A view of one task; invalid when it has no task, or the task has no emblem or no
// error holder. Every query of an invalid view answers neutrally.
class _TaskInfo {
public:
    explicit _TaskInfo(std::shared_ptr<_AbsCoreTask> task_) noexcept : t_(std::move(task_)) {}

    [[nodiscard]] bool _isInvalid() const;
    [[nodiscard]] std::optional<long long> dtaskUID() const;
    [[nodiscard]] std::optional<std::string> dtaskName() const;
    [[nodiscard]] _LogValue xrNumber() const;
    [[nodiscard]] std::optional<_ETaskXPhaseID> taskXPhase() const;
    [[nodiscard]] const std::shared_ptr<_AbsCoreTask>& _taskInst() const noexcept { return t_; }
    [[nodiscard]] bool isAutoEnclosed() const;
    [[nodiscard]] bool isInLcCeaseMode() const;
    [[nodiscard]] bool isDrivingXTask() const;
    [[nodiscard]] bool hasForeignErrorListnerTaskRight() const;
    [[nodiscard]] std::shared_ptr<_CoreTaskError> taskError() const;
    [[nodiscard]] std::shared_ptr<_IUTaskConn> utConn() const;

private:
    [[nodiscard]] std::shared_ptr<_TaskEmblem> Emblem() const;

    const std::shared_ptr<_AbsCoreTask> t_;
};

class _ProxyInfo {
public:
    _ProxyInfo(std::shared_ptr<_TaskInfo> curTaskInfo_, std::shared_ptr<_TaskInfo> fwHubInfo_) noexcept
        : ci_(std::move(curTaskInfo_)), mi_(std::move(fwHubInfo_)) {}
    virtual ~_ProxyInfo() = default;
    _ProxyInfo(const _ProxyInfo&) = delete;
    _ProxyInfo& operator=(const _ProxyInfo&) = delete;

    // The views; null once released.
    [[nodiscard]] std::shared_ptr<_TaskInfo> curTaskInfo() const { return released_.load() ? nullptr : ci_; }
    [[nodiscard]] std::shared_ptr<_TaskInfo> fwHubInfo() const { return released_.load() ? nullptr : mi_; }
    // Releases the views; a second call does nothing.
    virtual void CleanUp() { released_.store(true); }

private:
    const std::shared_ptr<_TaskInfo> ci_;
    const std::shared_ptr<_TaskInfo> mi_;
    std::atomic<bool> released_{false};
};

}  // namespace velmor
