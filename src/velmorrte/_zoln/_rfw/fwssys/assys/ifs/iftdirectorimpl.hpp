#pragma once
// The task manager's implementation as its public facade reaches it: each facade
// operation calls the member of the same name with a leading underscore. Holds no
// data; every operation answers neutrally until the task manager overrides it.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifxtasks.hpp"

#include <memory>
#include <optional>
#include <string>

namespace velmor {

class _AbsRunnable;
class _ATaskActPreCheck;
class _CoreTaskProfile;
class _CoreThreadProfile;
class _TaskEmblem;
enum class _ETaskSelfCheckResultID : int;

// What a framework task that runs a runnable is created from: its profile or, without
// one, the runnable and the attributes given here.
struct _TaskCreateRequest {
    std::shared_ptr<_CoreTaskProfile> fwtPrf_;
    std::shared_ptr<_AbsRunnable> rbl_;
    std::optional<std::string> taskName_;
    nanobind::object enclHThrd_;  // the host thread to enclose, or null
    std::optional<long long> rmask_;
    std::optional<long long> delayedStartMS_;
    nanobind::object args_;
    nanobind::object kwargs_;
    nanobind::object tpAttrs_;
    bool bStart_ = false;
    std::shared_ptr<_ATaskActPreCheck> tskOpPCheck_;
};

// What a thread-kind task is created from: its profile or, without one, the app-task
// connection, the thread target and the attributes given here.
struct _ThreadCreateRequest {
    std::shared_ptr<_CoreThreadProfile> fwthrdPrf_;
    std::shared_ptr<_IUTaskConn> utConn_;
    std::optional<std::string> taskName_;
    nanobind::object enclHThrd_;
    std::optional<bool> bStart_;
    nanobind::object thrdTgtCIF_;
    nanobind::object args_;
    nanobind::object kwargs_;
    nanobind::object tpAttrs_;
    std::shared_ptr<_ATaskActPreCheck> tskOpPCheck_;
};

class _ITMgrImpl {
public:
    virtual ~_ITMgrImpl() = default;

    [[nodiscard]] virtual bool _isTMgrAvailable() const { return false; }
    [[nodiscard]] virtual bool _IsCurTask(long long taskID_) {
        (void)taskID_;
        return false;
    }
    // The new task's unique id, or nothing.
    [[nodiscard]] virtual std::optional<long long> _CreateTask(const _TaskCreateRequest& request_) {
        (void)request_;
        return std::nullopt;
    }
    [[nodiscard]] virtual std::optional<long long> _CreateThread(const _ThreadCreateRequest& request_) {
        (void)request_;
        return std::nullopt;
    }
    [[nodiscard]] virtual std::shared_ptr<_TaskEmblem> _GetCurTaskEmblem() { return nullptr; }
    [[nodiscard]] virtual std::shared_ptr<_AbsCoreTask> _GetTask(long long taskID_, bool bDoWarn_ = true) {
        (void)taskID_;
        (void)bDoWarn_;
        return nullptr;
    }
    [[nodiscard]] virtual std::optional<long long> _GetTaskID(const std::string& taskName_) {
        (void)taskName_;
        return std::nullopt;
    }
    [[nodiscard]] virtual std::shared_ptr<_TaskEmblem> _GetTaskEmblem(long long taskID_, bool bDoWarn_ = true) {
        (void)taskID_;
        (void)bDoWarn_;
        return nullptr;
    }
    // The error holder of the task; with nothing, of the calling thread's task.
    [[nodiscard]] virtual std::shared_ptr<_CoreTaskError> _GetTaskError(std::optional<long long> taskID_ = std::nullopt) {
        (void)taskID_;
        return nullptr;
    }
    [[nodiscard]] virtual bool _StartTask(long long taskID_, std::shared_ptr<_ATaskActPreCheck> tskOpPCheck_ = nullptr) {
        (void)taskID_;
        (void)tskOpPCheck_;
        return false;
    }
    [[nodiscard]] virtual bool _StopTask(long long taskID_, bool bCancel_ = false, bool bRemoveTask_ = true,
                                         std::shared_ptr<_ATaskActPreCheck> tskOpPCheck_ = nullptr) {
        (void)taskID_;
        (void)bCancel_;
        (void)bRemoveTask_;
        (void)tskOpPCheck_;
        return false;
    }
    [[nodiscard]] virtual bool _JoinTask(long long taskID_, std::optional<_Timeout> timeout_ = std::nullopt,
                                         std::shared_ptr<_ATaskActPreCheck> tskOpPCheck_ = nullptr) {
        (void)taskID_;
        (void)timeout_;
        (void)tskOpPCheck_;
        return false;
    }
    [[nodiscard]] virtual std::optional<_ETaskSelfCheckResultID> _SelfCheckTask(long long taskID_) {
        (void)taskID_;
        return std::nullopt;
    }
    [[nodiscard]] virtual bool _StartUTask(std::shared_ptr<_IUTaskConn> utConn_, std::shared_ptr<_ATaskActPreCheck> tskOpPCheck_ = nullptr) {
        (void)utConn_;
        (void)tskOpPCheck_;
        return false;
    }
    [[nodiscard]] virtual bool _StopUTask(std::shared_ptr<_IUTaskConn> utConn_, bool bCancel_ = false, bool bCleanupDriver_ = true,
                                          std::shared_ptr<_ATaskActPreCheck> tskOpPCheck_ = nullptr) {
        (void)utConn_;
        (void)bCancel_;
        (void)bCleanupDriver_;
        (void)tskOpPCheck_;
        return false;
    }
    [[nodiscard]] virtual bool _JoinUTask(std::shared_ptr<_IUTaskConn> utConn_, std::optional<_Timeout> timeout_ = std::nullopt,
                                          std::shared_ptr<_ATaskActPreCheck> tskOpPCheck_ = nullptr) {
        (void)utConn_;
        (void)timeout_;
        (void)tskOpPCheck_;
        return false;
    }
};

}  // namespace velmor
