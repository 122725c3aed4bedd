#pragma once
// _TaskDirectorImpl: the one process-wide task manager. It owns the task table, encloses
// the thread that creates it and, on request, any foreign thread, answers the task
// queries, lets the lifecycle wire itself in, handles the exceptions of task operations
// and cleans task instances up, at once or postponed. Created and destroyed only by
// _ClsDepInjection; published through _TTaskDirector() in between.
//
// Locks: the API mutex ma_ before the data mutex md_ (both re-entrant _Mutex objects);
// a thread holding md_ never waits for ma_, and no task instance is cleaned up under
// md_ (the clean-up runs application code). The table is touched only under md_. The
// two class lists sit behind one plain lock of their own, innermost. Every operation
// runs on a shared owner of the manager, so a call racing the clean-up finds the
// manager invalid and answers neutrally: the table and the mutexes live as long as the
// object and are never released under a caller.
//
// Where its parts live (taskdirectorimpl_*.cpp beside this header):
//   taskdirectorimpl.cpp       the singleton, set-up and clean-up, the table's entry and
//                              removal, enclosing the calling thread, the queries
//   _table.cpp / _table.hpp    the table's rows (_TaskEntry) and the table itself
//   _precheck.cpp              the precheck of a start or creation, the purge of
//                              disconnected application tasks
//   _create.cpp                creation from a profile or loose arguments (CreateStart)
//   _ops.cpp                   start with its handshake, stop, join, self-check, bookmarks
//   _xtask.cpp                 the application-task requests through a connection and
//                              the profile of a new driver
//   _failure.cpp               escaped exceptions, the clean-up of task instances
//   _stopall.cpp               the stop of all tasks at shutdown, the failure handling
//   _host.cpp                  _TDirHost over the interpreter
//   _args_py.cpp, _module.cpp  the host's arguments behind C++ interfaces; the binding
// Its locks in the one lock order: docs/lock-order.md.
#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/iftdirectorimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifxtasks.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirectorimpl_table.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegateclient.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_code.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value.hpp"
#include "velmorrte/support/annotations.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmor {

class _AbsFwProfile;
class _BinarySemaphore;
class _FatalLog;
class _Mutex;
enum class _EFwApiBookmarkID : int;

// One take of the API mutex, given back exactly once: by Give, or when the hold ends,
// also on an exception. Moved into the operation that gives it back on its own path.
class _TDirApiHold {
public:
    _TDirApiHold() noexcept = default;
    explicit _TDirApiHold(std::shared_ptr<_Mutex> ma_);
    _TDirApiHold(_TDirApiHold&& other_) noexcept : ma_(std::move(other_.ma_)) {}
    _TDirApiHold& operator=(_TDirApiHold&& other_) noexcept;
    _TDirApiHold(const _TDirApiHold&) = delete;
    _TDirApiHold& operator=(const _TDirApiHold&) = delete;
    ~_TDirApiHold() { Give(); }

    void Give() noexcept;
    [[nodiscard]] bool isHeld() const noexcept { return ma_ != nullptr; }

private:
    std::shared_ptr<_Mutex> ma_;
};

// A foreign exception wrapped for the handler: what it reads of the wrapper.
struct _TDirForeignXcp {
    bool isVmoBaseXcp = false;
    _LogValue wrapper;      // the _VmoBaseException itself
    _LogValue enclosedXcp;  // the foreign exception
    _LogValue traceback;
    std::string text;
};

// What the manager asks of the interpreter: the calling thread, the bag of threads being
// enclosed, the thread-kind task that encloses the calling thread, and the sorting of an
// escaped exception. Tests without an interpreter stand their own in.
class _TDirHost {
public:
    virtual ~_TDirHost() = default;
    [[nodiscard]] virtual std::optional<long long> CurThreadUID() = 0;
    [[nodiscard]] virtual std::optional<long long> StartupThreadUID() = 0;
    [[nodiscard]] virtual std::string CurThreadName() = 0;
    [[nodiscard]] virtual bool IsEnclosingCurThread() = 0;
    virtual void EnterEnclosing() = 0;
    virtual void LeaveEnclosing() = 0;
    // A new, not started thread-kind task wrapping the calling thread; null when none can
    // be made. May throw.
    [[nodiscard]] virtual std::shared_ptr<_AbsCoreTask> CreateEnclosingTask(bool bAEnclosed_) = 0;
    // Called inside a catch block: none when the exception in flight is a framework
    // exception or an API task exception (the caller raises it again), else the wrapper.
    [[nodiscard]] virtual std::optional<_TDirForeignXcp> WrapCurrentXcp() = 0;
    // Called inside a catch block: whether the exception in flight is an ordinary one
    // (the host's Exception), not an interrupt or an exit request.
    [[nodiscard]] virtual bool IsOrdinaryXcp();
    // Called inside a catch block: whether the exception in flight is a keyboard interrupt.
    [[nodiscard]] virtual bool IsKeyboardInterruptXcp() { return false; }
    // Sleeps ms_ holding nothing, then, on the main thread, runs the pending signal
    // handlers: true when one raised a keyboard interrupt, which is taken. Any other
    // exception of a handler leaves.
    [[nodiscard]] virtual bool SleepCheckInterrupt(int ms_);
    // As SleepCheckInterrupt, but the sleep may end before ms_ once bOver_ answers true;
    // bOver_ is asked attached, holding no lock. By default the whole ms_ is slept.
    [[nodiscard]] virtual bool SleepCheckInterruptUnless(int ms_, const std::function<bool()>& bOver_);
};

// What the creation of a task reads of a task or thread profile. The profile belongs to
// whoever made it; the creation cleans up only a profile it built itself.
class _TDirProfile {
public:
    virtual ~_TDirProfile() = default;
    [[nodiscard]] virtual bool isTaskProfile() const = 0;
    [[nodiscard]] virtual bool isValid() const = 0;
    [[nodiscard]] virtual bool hasRunnable() const = 0;
    [[nodiscard]] virtual bool isEnclosingPyThread() const = 0;
    // The enclosed host thread's UID, none without one, and whether it is alive.
    [[nodiscard]] virtual std::optional<long long> enclosedThreadUID() const = 0;
    [[nodiscard]] virtual bool isEnclosedThreadAlive() const = 0;
    // Whether it describes the driver of an application task.
    [[nodiscard]] virtual bool isDrivingXTaskTaskProfile() const { return false; }
    // The framework's profile object behind it, for the factory that builds the task;
    // null for a profile made up in C++.
    [[nodiscard]] virtual std::shared_ptr<_AbsFwProfile> _fwProfile() const { return nullptr; }
    virtual void CleanUp() = 0;
};
// Builds a new, not started framework task from a valid task profile, or null; may throw.
using _TDirCoreTaskFactory = std::function<std::shared_ptr<_AbsCoreTask>(_TDirProfile& fwtPrf_)>;
// Builds a new, not started thread-kind task from the arguments it was made with.
using _TDirThreadFactory = std::function<std::shared_ptr<_AbsCoreTask>()>;

// The interpreter's side: the real threads, the bag and the _CoreThread factory.
[[nodiscard]] std::shared_ptr<_TDirHost> _TDirPyHost();

// The root cause of a failure the handler sees, and what it reads of the current task.
enum class _ETDirRootCause { eTMgr, eFwSrv, eLogOnly };
struct _TDirTaskFacts {
    bool bValid = false;
    bool bAutoEnclosed = false;
    bool bTerminated = false;
    bool bRunning = false;
    std::optional<_EFwApiBookmarkID> bookmark;
};
[[nodiscard]] _ETDirRootCause _TDirRootCauseOf(bool bCausedByTMgr_, const std::optional<_TDirTaskFacts>& task_);
[[nodiscard]] _TDirTaskFacts _TDirFactsOf(_AbsCoreTask& task_);

class _TaskDirectorImpl final : public _LcDelegateClient, public _ITTMgr, public _ITMgrImpl {
public:
    explicit _TaskDirectorImpl(std::shared_ptr<_TDirHost> host_);
    ~_TaskDirectorImpl() override;

    // ---- The singleton.
    // De-inject cleans the published manager up (true when none is published after);
    // any other command builds one (true when it was built and published).
    [[nodiscard]] static bool _ClsDepInjection(_EDepInjCmd dinjCmd_);
    [[nodiscard]] static bool _ClsDepInjectionWith(_EDepInjCmd dinjCmd_, const std::shared_ptr<_TDirHost>& host_);
    [[nodiscard]] static std::shared_ptr<_TaskDirectorImpl> _theTMgrImpl() noexcept;
    [[nodiscard]] static std::shared_ptr<_ILcDelegate> _GetLcDelegate();

    [[nodiscard]] bool _isTMgrAvailable() const override;
    [[nodiscard]] bool _isInvalid() const noexcept { return !valid_.load(std::memory_order_acquire); }
    [[nodiscard]] bool _isInvalidOrFailed() const noexcept { return _isInvalid() || bF_.load(std::memory_order_acquire); }
    [[nodiscard]] bool _isApiNotAvailable() const { return _isInvalidOrFailed() || !_PcIsLcDelegateModeNormal(); }
    [[nodiscard]] bool _isFailed() const noexcept { return bF_.load(std::memory_order_acquire); }

    // ---- Object protocol.
    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override {
        return hook_ == _EAOHook::eCleanUp || hook_ == _EAOHook::eToString;
    }
    void _CleanUp() override;
    [[nodiscard]] std::string _ToString() override { return {}; }
    [[nodiscard]] std::string _PcClientName() override;

    // ---- Queries.
    [[nodiscard]] bool _IsCurTask(long long taskID_) override;
    [[nodiscard]] std::shared_ptr<_TaskEmblem> _GetCurTaskEmblem() override;
    [[nodiscard]] std::shared_ptr<_AbsCoreTask> _GetTask(long long taskID_, bool bDoWarn_ = true) override;
    [[nodiscard]] std::optional<long long> _GetTaskID(const std::string& taskName_) override;
    [[nodiscard]] std::shared_ptr<_TaskEmblem> _GetTaskEmblem(long long taskID_, bool bDoWarn_ = true) override;
    [[nodiscard]] std::shared_ptr<_CoreTaskError> _GetTaskError(std::optional<long long> taskID_ = std::nullopt) override;
    [[nodiscard]] std::shared_ptr<_TaskEmblem> GetCurTaskEmblem() override { return _GetCurTaskEmblem(); }
    [[nodiscard]] std::shared_ptr<_TaskEmblem> GetTaskEmblem(long long taskID_, bool bDoWarn_ = true) override {
        return _GetTaskEmblem(taskID_, bDoWarn_);
    }
    [[nodiscard]] bool _HMDivCH() override;
    [[nodiscard]] std::shared_ptr<_AbsCoreTask> _GetCurTask(bool bAutoEncl_ = false) override;
    // The selected UIDs with their tasks, the UIDs left out as not joinable (none when no
    // row was) and the requested UIDs without a row as the warning names them (none when
    // not warned).
    struct _XTaskSelection {
        std::vector<long long> uids;
        std::vector<std::shared_ptr<_AbsCoreTask>> tasks;
        std::optional<std::vector<long long>> nonJoinable;
        std::optional<std::string> missing;
    };
    [[nodiscard]] _XTaskSelection _SelectXTasks(bool bRunningOnly_, bool bJoinableOnly_,
                                                const std::optional<std::vector<long long>>& lstUIDs_);
    // (selected UIDs, UIDs left out as not joinable or None), as a host tuple.
    [[nodiscard]] nanobind::object _GetXTasks(bool bRunningOnly_ = true, bool bJoinableOnly_ = true, bool bUID_ = true,
                                              std::optional<std::vector<long long>> lstUIDs_ = std::nullopt) override;
    [[nodiscard]] std::optional<std::pair<std::string, bool>> _GetProxyInfoReplacementData() override;
    // The same, with the task name left none for a row whose task has none.
    struct _ProxyInfoData {
        std::optional<std::string> name;
        bool bXTask = false;
    };
    [[nodiscard]] std::optional<_ProxyInfoData> _ProxyInfoReplacement();
    [[nodiscard]] std::shared_ptr<_CoreTaskError> _GetTaskErrorByTID(long long taskID_) override;

    // ---- Lifecycle hooks.
    void _SetLcMonitorImpl(std::shared_ptr<_LcMonitorImpl> lcWatchImpl_) override;
    [[nodiscard]] std::shared_ptr<_LcMonitorImpl> _lcMonitor() const { return m_.load(std::memory_order_acquire); }
    [[nodiscard]] bool _InjectLcDelegate(std::shared_ptr<_ILcDelegate> lcDelegate_) override;
    [[nodiscard]] bool _AddTaskEntry(std::shared_ptr<_AbsCoreTask> taskInst_, bool bRemoveAutoEnclTE_ = true) override {
        return _AddTaskEntryUID(std::move(taskInst_), bRemoveAutoEnclTE_).has_value();
    }
    [[nodiscard]] std::optional<long long> _AddTaskEntryUID(std::shared_ptr<_AbsCoreTask> taskInst_, bool bRemoveAutoEnclTE_ = true);
    void _DetachTask(std::shared_ptr<_AbsCoreTask> taskInst_, bool cleanup_ = true) override;

    // ---- Precheck of an executable request: by task id, or by description (whether a
    // profile was given and whether it encloses which thread).
    struct _ExecProfile {
        bool bEnclosing = false;
        std::optional<long long> enclosedThreadUID;
    };
    [[nodiscard]] bool _PrecheckByTaskID(long long tskID_);
    [[nodiscard]] bool _PrecheckByDescription(const std::optional<_ExecProfile>& aprofile_,
                                              std::optional<long long> enclThreadUID_);

    // ---- Exceptions of task operations and clean-up of task instances.
    void _HandleVmoBaseXcp(const _TDirForeignXcp& xcp_, bool bCausedByTMgr_,
                           const std::shared_ptr<_AbsCoreTask>& curTask_);
    [[nodiscard]] bool _CleanUpTaskInstance(const std::shared_ptr<_AbsCoreTask>& tskInst_, bool bIgnoreCeaseMode_ = false);
    void _HMPCU();
    [[nodiscard]] static std::size_t _PendingCleanupCount();

    // ---- Creating tasks and threads. The framework task's factory comes from the
    // framework tasks; until it is installed no profiled task can be built.
    static void _SetCoreTaskFactory(_TDirCoreTaskFactory factory_);
    using _ITMgrImpl::_CreateTask;
    using _ITMgrImpl::_CreateThread;
    // A framework task from the caller's profile fwtPrf_, or, without one, from the
    // profile buildAdHoc_ makes of the loose arguments. enclThreadUID_: the host thread
    // the request names for the precheck. The new task's UID, or none.
    [[nodiscard]] std::optional<long long> _CreateTask(_TDirProfile* fwtPrf_,
                                                       const std::function<std::unique_ptr<_TDirProfile>()>& buildAdHoc_,
                                                       std::optional<long long> enclThreadUID_, std::optional<bool> bStart_,
                                                       const std::shared_ptr<_ATaskActPreCheck>& tskOpPCheck_ = nullptr);
    // A thread-kind task from factory_; fwthrdPrf_ the caller's thread profile, if any.
    // Without one the request encloses when it names a host thread (enclThreadUID_).
    [[nodiscard]] std::optional<long long> _CreateThread(_TDirProfile* fwthrdPrf_, std::optional<long long> enclThreadUID_,
                                                         const _TDirThreadFactory& factory_, std::optional<bool> bStart_,
                                                         const std::shared_ptr<_ATaskActPreCheck>& tskOpPCheck_ = nullptr);
    // The locked part of both: the new task, entered in the table and started when asked,
    // or null.
    [[nodiscard]] std::shared_ptr<_AbsCoreTask> _CreateStartProfiledTask(_TDirProfile& fwtPrf_, std::optional<bool> bStart_,
                                                                         const std::shared_ptr<_ATaskActPreCheck>& tskOpPCheck_ = nullptr);
    [[nodiscard]] std::shared_ptr<_AbsCoreTask> _CreateStartThread(_TDirProfile* fwthrdPrf_, std::optional<long long> enclThreadUID_,
                                                                   const _TDirThreadFactory& factory_, std::optional<bool> bStart_,
                                                                   const std::shared_ptr<_ATaskActPreCheck>& tskOpPCheck_ = nullptr);

    // ---- Application tasks.
    // What builds an application task's driver, filled by the app-task runnable: the
    // driver's profile (with a message queue a task profile over a new app-task runnable,
    // else a thread profile carrying the connection; null after its own report) and the
    // thread-kind driver of a thread profile. Without it no driver gets a profile.
    struct _XTaskDriverKit {
        std::function<std::unique_ptr<_TDirProfile>(const std::shared_ptr<_IUTaskConn>& utConn_,
                                                    std::optional<long long> enclThreadUID_, bool bQueued_, long long rightsMask_)>
            profile;
        std::function<std::shared_ptr<_AbsCoreTask>(_TDirProfile& fwthrdPrf_)> thread;
    };
    static void _SetXTaskDriverKit(_XTaskDriverKit kit_);
    [[nodiscard]] bool _StartUTask(std::shared_ptr<_IUTaskConn> utConn_, std::shared_ptr<_ATaskActPreCheck> tskOpPCheck_ = nullptr) override;
    [[nodiscard]] bool _StopUTask(std::shared_ptr<_IUTaskConn> utConn_, bool bCancel_ = false, bool bCleanupDriver_ = true,
                                  std::shared_ptr<_ATaskActPreCheck> tskOpPCheck_ = nullptr) override;
    [[nodiscard]] bool _JoinUTask(std::shared_ptr<_IUTaskConn> utConn_, std::optional<_Timeout> timeout_ = std::nullopt,
                                  std::shared_ptr<_ATaskActPreCheck> tskOpPCheck_ = nullptr) override;
    // The driver's profile for utConn_, or null after the reports.
    [[nodiscard]] static std::unique_ptr<_TDirProfile> _CreateXTaskProfile(const std::shared_ptr<_IUTaskConn>& utConn_,
                                                                           std::optional<long long> enclThreadUID_,
                                                                           std::optional<long long> rightsMask_ = std::nullopt);
    // The driver's rights for a given mask (none: the default): the application-task
    // right and the API-task right added; none, after the report, for a mask that holds
    // the framework-task right.
    [[nodiscard]] static std::optional<long long> _XTaskRightsOf(std::optional<long long> rightsMask_);

    // ---- Starting, stopping, joining and self-check of tasks by UID.
    [[nodiscard]] bool _StartTask(long long taskID_, std::shared_ptr<_ATaskActPreCheck> tskOpPCheck_ = nullptr) override {
        return _StartTask(taskID_, std::move(tskOpPCheck_), false);
    }
    [[nodiscard]] bool _StartTask(long long taskID_, std::shared_ptr<_ATaskActPreCheck> tskOpPCheck_, bool bSkipPrecheck_);
    [[nodiscard]] bool _StopTask(long long taskID_, bool bCancel_ = false, bool bRemoveTask_ = true,
                                 std::shared_ptr<_ATaskActPreCheck> tskOpPCheck_ = nullptr) override;
    [[nodiscard]] bool _JoinTask(long long taskID_, std::optional<_Timeout> timeout_ = std::nullopt,
                                 std::shared_ptr<_ATaskActPreCheck> tskOpPCheck_ = nullptr) override {
        return _JoinTask(taskID_, timeout_ ? &*timeout_ : nullptr, std::move(tskOpPCheck_), nullptr);
    }
    [[nodiscard]] bool _JoinTask(long long taskID_, const _Timeout* timeout_, std::shared_ptr<_ATaskActPreCheck> tskOpPCheck_,
                                 const std::shared_ptr<_AbsCoreTask>& curTask_);
    [[nodiscard]] std::optional<_ETaskSelfCheckResultID> _SelfCheckTask(long long taskID_) override;
    // Marks curTask_, else the calling thread's task (auto-enclosing an unknown thread),
    // with the bookmark: that task, or null when there is none.
    std::shared_ptr<_AbsCoreTask> _BookmarkCurTask(_EFwApiBookmarkID eFwApiBookmarkID_,
                                                   std::shared_ptr<_AbsCoreTask> curTask_ = nullptr);
    // Starts a task of the table under the API mutex hold_ and gives that back on every
    // way out, after the start handshake for a task with a host thread of its own.
    [[nodiscard]] bool _StartTaskInst(const std::shared_ptr<_AbsCoreTask>& taskInst_,
                                      const std::shared_ptr<_ATaskActPreCheck>& tskOpPCheck_, _TDirApiHold hold_,
                                      bool cleanupOnFailure_ = false);
    // taskID_ when the request was accepted or is ignorable. bLA_ false: the caller
    // holds no lock of the manager and the API mutex is not taken.
    [[nodiscard]] std::optional<long long> _StopTaskByID(long long taskID_, bool bCancel_ = false, bool bRemoveTask_ = true,
                                                         const std::shared_ptr<_ATaskActPreCheck>& tskOpPCheck_ = nullptr,
                                                         const std::shared_ptr<_AbsCoreTask>& curTask_ = nullptr,
                                                         bool bLA_ = true);

    // ---- Stopping all tasks and the failure handling.
    std::vector<std::shared_ptr<_AbsCoreTask>> _StopAllTasks(
        bool bCleanupStoppedTasks_ = true, std::optional<std::vector<long long>> lstSkipTaskIDs_ = std::nullopt) override {
        return _StopAllTaskList(bCleanupStoppedTasks_, lstSkipTaskIDs_);
    }
    // The skipped application tasks, then the tasks whose clean-up had to be postponed.
    [[nodiscard]] std::vector<std::shared_ptr<_AbsCoreTask>> _StopAllTaskList(
        bool bCleanupStoppedTasks_ = true, const std::optional<std::vector<long long>>& lstSkipTaskIDs_ = std::nullopt);
    [[nodiscard]] std::vector<std::shared_ptr<_AbsCoreTask>> _StopAll(bool bCleanupStoppedTasks_,
                                                                      const std::optional<std::vector<long long>>& lstSkipTaskIDs_,
                                                                      bool bSkipStartupThrd_);
    // The application tasks stop-all runs left alone on request, shared by every manager.
    [[nodiscard]] static std::vector<long long> _SkippedToStop();
    void _HMDivCB(std::shared_ptr<_AbsCoreTask> frcTask_ = nullptr) override;
    // The wait of the failure handling: the step and the waited time past which it gives
    // up, tested on whole seconds only.
    static constexpr int _ITER_MS = 20;
    static constexpr int _MAX_MS = 5000;

    // ---- The table, for the binding and tests: each call takes md_.
    [[nodiscard]] std::vector<_TaskTable::_Row> _Rows();
    [[nodiscard]] _TaskTable::_Row _RowByThread(long long threadUID_);
    [[nodiscard]] _TaskTable::_Row _RowByName(const std::string& name_);
    [[nodiscard]] _TaskTable::_Row _RowByTaskID(long long taskID_, bool bDoWarn_ = true);
    [[nodiscard]] bool _AddToTable(const std::shared_ptr<_AbsCoreTask>& taskInst_);
    [[nodiscard]] bool _RemoveFromTable(const std::shared_ptr<_AbsCoreTask>& taskInst_);
    [[nodiscard]] std::pair<std::shared_ptr<_TaskEmblem>, std::shared_ptr<_AbsCoreTask>> _CurTaskEmblemPair(bool bAutoEncl_);
    [[nodiscard]] _TDirHost& _host() const noexcept { return *host_; }

private:
    [[nodiscard]] bool Init(const std::shared_ptr<_TaskDirectorImpl>& self_);
    [[nodiscard]] std::shared_ptr<_AbsCoreTask> EncloseCurThread(bool bAEnclosed_);
    [[nodiscard]] _TaskTable::_Row CurRow();
    // Reports a refusal of the precheck: the fatal code when the calling thread is a
    // framework task or thread, else the user error with its message.
    void ReportRefusal(const _TaskTable::_Row& curRow_, _EFwErrorCode fatalCode_, _EFwErrorCode userCode_,
                       const std::string& msg_);
    void PurgeDisconnectedXTasks();
    // Creation under the API mutex, shared by both kinds: replaces the calling thread's
    // auto-enclosed row for an enclosing request, builds, enters and starts the task.
    [[nodiscard]] std::shared_ptr<_AbsCoreTask> CreateStart(bool bEnclosing_, const _TDirThreadFactory& factory_,
                                                            std::optional<bool> bStart_,
                                                            const std::shared_ptr<_ATaskActPreCheck>& tskOpPCheck_,
                                                            _EFwErrorCode refuseCode_, _EFwErrorCode removeCode_);
    // Runs body_ as an application-task request: the calling task bookmarked with
    // bookmark_ for the call and reset to eNA on every way out; a foreign exception of
    // body_ is handled on behalf of that task, any other raised again.
    void RunXTaskRequest(_EFwApiBookmarkID bookmark_, const std::function<void(const std::shared_ptr<_AbsCoreTask>&)>& body_);
    // The refusal of a task profile by the profile step, or none.
    [[nodiscard]] std::optional<_EFwErrorCode> CheckTaskProfile(const _TDirProfile& fwtPrf_);
    // The start handshake: true once the new task gave s_; false when its host thread
    // ended without giving it.
    [[nodiscard]] bool AwaitStartGiven(_AbsCoreTask& taskInst_);
    // The failure handling's collect and wait steps.
    [[nodiscard]] std::vector<std::shared_ptr<_AbsCoreTask>> DivCollect(const std::shared_ptr<_AbsCoreTask>& frcTask_);
    void DivAwait(std::vector<std::shared_ptr<_AbsCoreTask>> waitList_);

    std::shared_ptr<_TDirHost> host_;  // fixed at construction
    std::atomic<bool> valid_{false};   // set once the mutexes exist; cleared, under md_, by the clean-up
    std::atomic<bool> bF_{false};      // the failed flag: set once, never cleared
    std::atomic<bool> cleaning_{false};
    std::atomic<std::shared_ptr<_LcMonitorImpl>> m_;
    // Created before valid_ is set and kept for the object's life, so a call racing the
    // clean-up still finds them. ma_ serialises the operations that change the set of
    // tasks; md_ (taken after ma_, never before it) guards the table.
    std::shared_ptr<_Mutex> ma_;
    std::shared_ptr<_Mutex> md_ VELMOR_ACQUIRED_AFTER(ma_);
    std::shared_ptr<_BinarySemaphore> s_;  // the start handshake: created taken, taken again after each
    _TaskTable table_ VELMOR_GUARDED_BY(md_);  // read only while valid_
};

}  // namespace velmor
