#pragma once
// What code below the framework tasks asks of a task before the framework tasks exist:
// its identity, validity, kind and host thread, and what the lifecycle's task-side
// reactions read and change of it (phase, state mutex, error holder, emblem, its client
// of the lifecycle). The framework tasks complete the class; every member a fake need
// not provide answers neutrally here.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value.hpp"

#include <memory>
#include <optional>
#include <string>

namespace velmor {

enum class _EExecutionCmdID : int;
enum class _ELcCompID : int;
enum class _ETaskApiContextID : int;
enum class _ETaskState : int;
enum class _ETaskXPhaseID : int;
class _CoreTaskError;
class _LcDelegateClient;
class _Mutex;
class _TaskEmblem;
class _VmoBaseException;

// The connection of an application task to the framework task that drives it, as far
// as the task-side reactions use it: it takes over the task's new phase.
class _IAppTaskConnLink {
public:
    virtual ~_IAppTaskConnLink() = default;
    virtual void _UpdateUTD(const std::shared_ptr<class _AbsCoreTask>& atask_) = 0;
    // The task's current error as the API presents it; none without one.
    [[nodiscard]] virtual _LogValue _currentError() { return {}; }
    // Clears the task's current error: true when the task is free of errors afterwards.
    [[nodiscard]] virtual bool _ClearCurrentError() { return false; }
};

// What the exception handling needs of an escaped exception: whether it is a task
// exception of the API, and the wrapped native exception when it is one.
struct _EscapedXcp {
    bool bXTaskXcp = false;
    std::shared_ptr<_VmoBaseException> wrapped;
};

// Lock order for everything that acts on a task:
//   1. the task's state mutex (_tstMtx; re-entrant, so a phase query under it is fine),
//   2. an error entry's mutex (_ErrorJournal::_LockInstance),
//   3. whatever the lifecycle delegate and the guard behind it lock (mode lock, API
//      lock, the guard's state lock).
// The phase update calls the delegate with 1 held, never with 2 held. So the guard and
// the delegate must never wait for a task's state mutex (a phase query included) or
// an entry's mutex while they hold a lock of their own: they read what they need of a
// task first, or after giving their lock back.
class _AbsCoreTask : public std::enable_shared_from_this<_AbsCoreTask> {
public:
    virtual ~_AbsCoreTask() = default;

    // The task's unique id; none while the task has none.
    [[nodiscard]] virtual std::optional<long long> dtaskUID() const = 0;
    // The task's unique name; none while the task has none.
    [[nodiscard]] virtual std::optional<std::string> dtaskName() const { return std::nullopt; }
    // Whether the task is usable: true unless it reports itself invalid.
    [[nodiscard]] virtual bool isValid() const { return true; }
    // Its emblem's isCoreTask: false without an emblem.
    [[nodiscard]] virtual bool isCoreTask() const { return false; }
    // Its host thread's UID (the thread object's identity) and name; none without one.
    [[nodiscard]] virtual std::optional<long long> dHThrdUID() const { return std::nullopt; }
    [[nodiscard]] virtual std::optional<std::string> dHThrdName() const { return std::nullopt; }

    // ---- What the task-side reactions read and change.
    // The current phase; none when the task has no phase object.
    [[nodiscard]] virtual std::optional<_ETaskState> dtaskPhaseID() { return std::nullopt; }
    // The state mutex guarding the phase (1 in the lock order above); null without one.
    [[nodiscard]] virtual std::shared_ptr<_Mutex> _tstMtx() { return nullptr; }
    // Writes the phase and answers the phase held afterwards, which may differ.
    [[nodiscard]] virtual std::optional<_ETaskState> _SetGetTaskPhase(_ETaskState newSt_);
    [[nodiscard]] virtual std::shared_ptr<_IAppTaskConnLink> _utConn() { return nullptr; }
    [[nodiscard]] virtual _ELcCompID _GetLcCompID();
    // The lifecycle component id, or none for a task that has none.
    [[nodiscard]] virtual std::optional<_ELcCompID> GetLcCompID() { return _GetLcCompID(); }
    [[nodiscard]] virtual bool _isCoreThread() { return false; }
    [[nodiscard]] virtual bool _isInvalid() { return true; }
    [[nodiscard]] virtual std::shared_ptr<_CoreTaskError> taskError() { return nullptr; }
    [[nodiscard]] virtual std::shared_ptr<_TaskEmblem> taskEmblem() { return nullptr; }
    // Whether the command last returned by the task's API callbacks was Abort.
    [[nodiscard]] virtual bool _hpKA() { return false; }
    [[nodiscard]] virtual _ETaskApiContextID _GetTaskApiContext();
    [[nodiscard]] virtual std::string _logPrefixCtr() { return {}; }
    virtual void _SetTaskXPhase(_ETaskXPhaseID xphaseID_) { (void)xphaseID_; }
    // What the log manager reads of the task it logs for.
    [[nodiscard]] virtual std::optional<_ETaskXPhaseID> taskXPhase() { return std::nullopt; }
    [[nodiscard]] virtual _LogValue xrNumber() { return {}; }
    // Whether the task is in cease mode (the framework shuts down).
    [[nodiscard]] virtual bool isInLcCeaseMode() { return false; }
    // The error handler's part: true when the task is to abort.
    [[nodiscard]] virtual bool _ProcUnhandledXcp(const std::shared_ptr<_VmoBaseException>& xcp_) {
        (void)xcp_;
        return false;
    }
    // The command the task's pending errors call for.
    [[nodiscard]] virtual _EExecutionCmdID _ProcErrors();
    // The client through which the task reaches the lifecycle (the task itself, through
    // its error handler); null: the reactions find the lifecycle unbound.
    [[nodiscard]] virtual _LcDelegateClient* _lcClient() noexcept { return nullptr; }

    // Phase predicates over dtaskPhaseID().
    [[nodiscard]] bool isRunning();
    [[nodiscard]] bool isAborting();
    [[nodiscard]] bool isCanceling();
    [[nodiscard]] bool isFailed();

    // The framework task that drives this one: a framework task drives itself. Null for
    // a task not owned by a shared pointer.
    [[nodiscard]] std::shared_ptr<_AbsCoreTask> _dTask() { return weak_from_this().lock(); }

    // The task-side reactions of the lifecycle on this task (see _LcDelegateClient).
    // They need the task owned by a shared pointer: otherwise none, false and Abort.
    [[nodiscard]] std::optional<_ETaskState> _CheckSetTaskPhase(_ETaskState newState_, bool bSetOnly_ = false);
    [[nodiscard]] bool _CheckNotifyLcFailure();
    [[nodiscard]] _EExecutionCmdID _HandleXcp(const _EscapedXcp& xcp_, bool bCaughtByApiXtor_ = true);
};

}  // namespace velmor
