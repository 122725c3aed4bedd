#pragma once
// The interfaces through which the task, runnable, task-manager and lifecycle layers
// reach one another without knowing one another's classes: task configuration,
// execution unit, app task, application-facing task object, app-task agent, app-task
// connection and the task manager's lifecycle view. They hold no data; every operation
// answers neutrally (false, nothing, null) until an implementation overrides it.
// Whether an implementation is thread-safe is its own to say.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/gdeadline.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value.hpp"
#include "velmorrte/support/pykit/face.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmor {

class _AbsCoreTask;
class _TaskEmblem;
class _CoreTaskError;
class _ILcDelegate;
class _LcMonitorImpl;
class _TaskXSheet;

// ---- Task configuration.

class _ITaskConfig {
public:
    virtual ~_ITaskConfig() = default;

    [[nodiscard]] virtual bool isValid() const { return false; }
    [[nodiscard]] virtual bool isFrozen() const { return false; }
    [[nodiscard]] virtual bool isMainTask() const { return false; }
    [[nodiscard]] virtual bool isPrivilegedTask() const { return false; }
    virtual void SetPrivilegedTask(bool vv_) { (void)vv_; }
    [[nodiscard]] virtual bool isSyncTask() const { return false; }
    virtual void SetSyncTask(bool vv_) { (void)vv_; }
    [[nodiscard]] virtual std::optional<std::string> aliasName() const { return std::nullopt; }
    virtual void SetAliasName(std::optional<std::string> vv_) { (void)vv_; }
    [[nodiscard]] virtual bool isRunPhaseEnabled() const { return false; }
    [[nodiscard]] virtual bool isSetupPhaseEnabled() const { return false; }
    virtual void SetSetupPhaseEnabled(bool vv_) { (void)vv_; }
    [[nodiscard]] virtual bool isTeardownPhaseEnabled() const { return false; }
    virtual void SetTeardownPhaseEnabled(bool vv_) { (void)vv_; }
    [[nodiscard]] virtual bool isInternalQueueEnabled() const { return false; }
    [[nodiscard]] virtual bool isExternalQueueEnabled() const { return false; }
    virtual void SetExternalQueueEnabled(bool vv_) { (void)vv_; }
    [[nodiscard]] virtual bool isExternalQueueBlocking() const { return false; }
    virtual void SetExternalQueueBlocking(bool vv_) { (void)vv_; }
    [[nodiscard]] virtual bool isCyclicRunPhase() const { return false; }
    [[nodiscard]] virtual bool isSingleCycleRunPhase() const { return false; }
    // Pause between two run-phase cycles and the longest processing of one, in ms.
    [[nodiscard]] virtual std::optional<long long> runPhaseFrequencyMS() const { return std::nullopt; }
    virtual void SetRunPhaseFrequencyMS(long long vv_) { (void)vv_; }
    [[nodiscard]] virtual std::optional<long long> runPhaseMaxProcessingTimeMS() const { return std::nullopt; }
    virtual void SetRunPhaseMaxProcessingTimeMS(long long vv_) { (void)vv_; }
    [[nodiscard]] virtual std::string ToString() { return {}; }
    [[nodiscard]] virtual std::shared_ptr<_ITaskConfig> CloneProfile() const { return nullptr; }
    virtual void _AssignProfile(const _ITaskConfig& rhs_) { (void)rhs_; }
};

// ---- Execution unit: the object that carries out a task.

class _IXUnit {
public:
    virtual ~_IXUnit() = default;

    [[nodiscard]] virtual bool _isAttachedToFW() const { return false; }
    [[nodiscard]] virtual bool _isStarted() const { return false; }
    [[nodiscard]] virtual bool _isPendingRun() const { return false; }
    [[nodiscard]] virtual bool _isRunning() const { return false; }
    [[nodiscard]] virtual bool _isDone() const { return false; }
    [[nodiscard]] virtual bool _isCanceled() const { return false; }
    [[nodiscard]] virtual bool _isFailed() const { return false; }
    [[nodiscard]] virtual bool _isStopping() const { return false; }
    [[nodiscard]] virtual bool _isCanceling() const { return false; }
    [[nodiscard]] virtual bool _isAborting() const { return false; }
    [[nodiscard]] virtual bool _isTerminated() const { return false; }
    [[nodiscard]] virtual bool _isTerminating() const { return false; }
    [[nodiscard]] virtual std::optional<long long> _taskUID() const { return std::nullopt; }
    [[nodiscard]] virtual std::optional<std::string> _taskName() const { return std::nullopt; }
    [[nodiscard]] virtual std::shared_ptr<_ITaskConfig> _taskConfig() const { return nullptr; }
    // args_ and kwargs_: the positional and keyword arguments the start hands on.
    [[nodiscard]] virtual bool _Start(nanobind::handle args_, nanobind::handle kwargs_) {
        (void)args_;
        (void)kwargs_;
        return false;
    }
    [[nodiscard]] virtual bool _Stop(bool bCancel_ = false, bool bCleanupDriver_ = true) {
        (void)bCancel_;
        (void)bCleanupDriver_;
        return false;
    }
    [[nodiscard]] virtual bool _Join(std::optional<_Timeout> timeout_ = std::nullopt) {
        (void)timeout_;
        return false;
    }
    [[nodiscard]] virtual bool _SelfCheck() { return false; }
    [[nodiscard]] virtual std::string _ToString() { return {}; }
};

// ---- App task: the runtime side of one application task.

class _IAppTask : public _IXUnit {
public:
    [[nodiscard]] virtual bool _isSyncTask() const { return false; }
    [[nodiscard]] virtual bool _isErrorFree() const { return false; }
    [[nodiscard]] virtual bool _isFatalErrorFree() const { return false; }
    [[nodiscard]] virtual std::optional<std::string> _taskAliasName() const { return std::nullopt; }
    // The current error (an API task-error object), or None.
    [[nodiscard]] virtual nanobind::object _currentError() const { return nanobind::none(); }
    [[nodiscard]] virtual std::optional<long long> _curRunPhaseIterationNo() const { return std::nullopt; }
    // The compound id (task id, index).
    [[nodiscard]] virtual std::optional<std::pair<long long, long long>> _taskCompUID() const { return std::nullopt; }
    virtual void _DetachFromFW() {}
    [[nodiscard]] virtual nanobind::object _GetTaskOwnedData(bool bDeser_ = true) {
        (void)bDeser_;
        return nanobind::none();
    }
    [[nodiscard]] virtual bool _SetTaskOwnedData(nanobind::handle tskData_, bool bSer_ = false) {
        (void)tskData_;
        (void)bSer_;
        return false;
    }
    virtual void _ClearCurrentError() {}
    [[nodiscard]] virtual bool _SetTaskError(bool bFatal_, std::string errMsg_, std::optional<long long> errCode_ = std::nullopt) {
        (void)bFatal_;
        (void)errMsg_;
        (void)errCode_;
        return false;
    }
    virtual void _TriggerQueueProcessing(bool bExtQueue_) { (void)bExtQueue_; }
};

// ---- Application-facing task object. Receivers, ids and payloads are the API's own
// values; the results are those the API hands back.

class _IXTask {
public:
    virtual ~_IXTask() = default;

    [[nodiscard]] virtual bool isAborting() const { return false; }
    [[nodiscard]] virtual nanobind::object SendMessage(nanobind::handle rxTask_, nanobind::handle msgLabelID_,
                                                       nanobind::handle msgClusterID_, nanobind::handle msgPayload_) {
        (void)rxTask_;
        (void)msgLabelID_;
        (void)msgClusterID_;
        (void)msgPayload_;
        return nanobind::none();
    }
    [[nodiscard]] virtual nanobind::object BroadcastMessage(nanobind::handle msgLabelID_, nanobind::handle msgClusterID_,
                                                            nanobind::handle msgPayload_) {
        (void)msgLabelID_;
        (void)msgClusterID_;
        (void)msgPayload_;
        return nanobind::none();
    }
    [[nodiscard]] virtual bool TriggerExternalQueueProcessing() { return false; }
    [[nodiscard]] virtual bool isMainTask() const { return false; }
    [[nodiscard]] virtual std::shared_ptr<_ITaskConfig> taskConfig() const { return nullptr; }
    [[nodiscard]] virtual nanobind::object SelfCheckSleep(std::optional<_Timeout> sleepTime_ = std::nullopt) {
        (void)sleepTime_;
        return nanobind::none();
    }
};

// ---- App-task agent: between one API task object and its app task.

class _IUTAgent : public _IXTask {
public:
    [[nodiscard]] virtual std::shared_ptr<_IXUnit> _xUnit() const { return nullptr; }
    // The API task object the agent serves.
    [[nodiscard]] virtual nanobind::object _xtInst() const { return nanobind::none(); }
    [[nodiscard]] virtual std::shared_ptr<_IAppTask> _uTask() const { return nullptr; }
    virtual void SetUTask(std::shared_ptr<_IAppTask> vv_) { (void)vv_; }
};

// ---- App-task connection: the link between an app task and the framework task that drives it.

class _IUTaskConn {
public:
    virtual ~_IUTaskConn() = default;

    [[nodiscard]] virtual bool _isUTConnected() const { return false; }
    [[nodiscard]] virtual std::optional<long long> _taskUID() const { return std::nullopt; }
    [[nodiscard]] virtual std::shared_ptr<_ITaskConfig> _taskConfig() const { return nullptr; }
    [[nodiscard]] virtual std::shared_ptr<_TaskXSheet> _xCard() const { return nullptr; }
    [[nodiscard]] virtual std::shared_ptr<_IUTAgent> _utAgent() const { return nullptr; }
    virtual void _IncEuRNumber() {}
    // Binds the framework task that drives the application task; false: not taken.
    [[nodiscard]] virtual bool _UpdateUTD(const std::shared_ptr<_AbsCoreTask>& atask_) {
        (void)atask_;
        return false;
    }
    virtual void _PcSetLcDelegate(std::shared_ptr<_ILcDelegate> lcPxy_, bool bForceUnset_ = false) {
        (void)lcPxy_;
        (void)bForceUnset_;
    }
    virtual void _DisconnectUTask(bool bDetachApiRequest_ = false) { (void)bDetachApiRequest_; }
    virtual void CleanUp() {}
    // The task's current error as the API presents it; none without one.
    [[nodiscard]] virtual _LogValue _currentError() { return {}; }
    // Clears the task's current error (its own thread only): true when the task is free
    // of errors afterwards.
    [[nodiscard]] virtual bool _ClearCurrentError() { return false; }
};

// ---- The task manager as the lifecycle layer sees it.

// One interface for every layer below the manager; a Python face, when the host asks for
// the manager, is a _TaskManager carrying it.
class _ITTMgr : public _PyFaced {
public:
    virtual ~_ITTMgr() = default;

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

    [[nodiscard]] virtual bool _HMDivCH() { return false; }
    [[nodiscard]] virtual std::shared_ptr<_AbsCoreTask> _GetCurTask(bool bAutoEncl_ = false) {
        (void)bAutoEncl_;
        return nullptr;
    }
    // Unique ids (bUID_) or API task objects of the application tasks in the table.
    [[nodiscard]] virtual nanobind::object _GetXTasks(bool bRunningOnly_ = true, bool bJoinableOnly_ = true, bool bUID_ = true,
                                                      std::optional<std::vector<long long>> lstUIDs_ = std::nullopt) {
        (void)bRunningOnly_;
        (void)bJoinableOnly_;
        (void)bUID_;
        (void)lstUIDs_;
        return nanobind::none();
    }
    // The calling thread's task name and whether its entry is an application task's.
    [[nodiscard]] virtual std::optional<std::pair<std::string, bool>> _GetProxyInfoReplacementData() { return std::nullopt; }
    [[nodiscard]] virtual std::shared_ptr<_CoreTaskError> _GetTaskErrorByTID(long long taskID_) {
        (void)taskID_;
        return nullptr;
    }
    virtual void _SetLcMonitorImpl(std::shared_ptr<_LcMonitorImpl> lcWatchImpl_) { (void)lcWatchImpl_; }
    [[nodiscard]] virtual bool _InjectLcDelegate(std::shared_ptr<_ILcDelegate> lcDelegate_) {
        (void)lcDelegate_;
        return false;
    }
    // The tasks the caller still has to join.
    virtual std::vector<std::shared_ptr<_AbsCoreTask>> _StopAllTasks(
        bool bCleanupStoppedTasks_ = true, std::optional<std::vector<long long>> lstSkipTaskIDs_ = std::nullopt) {
        (void)bCleanupStoppedTasks_;
        (void)lstSkipTaskIDs_;
        return {};
    }
    virtual void _HMDivCB(std::shared_ptr<_AbsCoreTask> frcTask_ = nullptr) { (void)frcTask_; }
    [[nodiscard]] virtual bool _AddTaskEntry(std::shared_ptr<_AbsCoreTask> taskInst_, bool bRemoveAutoEnclTE_ = true) {
        (void)taskInst_;
        (void)bRemoveAutoEnclTE_;
        return false;
    }
    virtual void _DetachTask(std::shared_ptr<_AbsCoreTask> taskInst_, bool cleanup_ = true) {
        (void)taskInst_;
        (void)cleanup_;
    }
};

}  // namespace velmor
