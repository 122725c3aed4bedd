#pragma once
// Stand-in for the outside module corethread: _CoreThread, a thread-kind task on the task
// seam. Its enclosing form wraps a host thread that is running already (the calling
// thread). Its full form runs a target on a new host thread once started, and gives the
// start semaphore on that thread before the target runs. Its driving form runs the phases
// of an application task without message queue (on the calling thread for a synchronous
// task, else on a new host thread), bound to the task's connection, with a phase object
// the connection reads. Identity and phase are plain C++ values (the driving form's phase
// is read under its state mutex), so the task manager's table reads them without the
// interpreter. Any thread may read; creation, start, stop and release need an attached
// thread; the phases run on the host thread only.
// Its locks in the one lock order: docs/lock-order.md.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifmsgsender.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirectorimpl_table.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value.hpp"
#include "velmorrte/support/annotations.hpp"
#include "velmorrte/support/pykit/face.hpp"

#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace velmor {

class _BinarySemaphore;
class _MsgInTransit;
class _TDirProfile;

class _CoreThread final : public _AbsCoreTask, public _TaskInstHooks, public _PyFaced, public _IMsgSender {
public:
    // A new thread-kind task wrapping enclHThrd_ (a host thread object), marked as
    // auto-enclosed when bAEnclHThrd_ holds and the thread is not the start-up thread,
    // whose task takes the start-up UID instead. Null, after a report, when the thread
    // is no host thread, no UID is left, or the emblem refuses. bASEnclHThrd_ (start the
    // enclosed thread) is not supported by this stand-in: null.
    [[nodiscard]] static std::shared_ptr<_CoreThread> _CreateThread(nanobind::handle enclHThrd_, bool bAEnclHThrd_,
                                                                    bool bASEnclHThrd_ = false);

    // A new thread-kind task that runs thrdTgtCIF_(*args_, **kwargs_) on a new host thread
    // once started; the thread is named taskName_ (None: the task's name). Null, after a
    // report, when the target is not callable or no UID is left.
    [[nodiscard]] static std::shared_ptr<_CoreThread> _CreateTargetThread(nanobind::handle thrdTgtCIF_, nanobind::handle taskName_,
                                                                          nanobind::handle args_, nanobind::handle kwargs_);

    // A new driver of the application task whose connection the thread profile
    // fwthrdPrf_ carries, named and frozen here: it encloses the profile's thread (a
    // synchronous task) or gets a new host thread. Bound to the connection before it is
    // handed out; null after a report, or when the connection refuses the binding (the
    // driver is released then).
    [[nodiscard]] static std::shared_ptr<_CoreThread> _CreateXTaskThread(nanobind::handle fwthrdPrf_);
    // The same for the task manager's driver kit; null without an attached thread.
    [[nodiscard]] static std::shared_ptr<_AbsCoreTask> _XTaskThreadOf(_TDirProfile& fwthrdPrf_);

    // An enclosing task runs already: it takes no semaphore (VFE_00196 for one) and
    // answers true. A task with a host thread of its own takes semStart_ (VFE_00197
    // without one), starts once and gives it once on its host thread before the target
    // runs; false when it was started before or the host refused the start.
    [[nodiscard]] bool StartTask(const std::shared_ptr<_BinarySemaphore>& semStart_);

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
    [[nodiscard]] bool _announcesItsEnd() const override { return true; }
    [[nodiscard]] std::shared_ptr<_TaskEmblem> taskEmblem() override;
    // A driver reports its failure to the lifecycle as a runnable's driving task does,
    // under its application task's component; other thread-kind tasks have no client.
    [[nodiscard]] _LcDelegateClient* _lcClient() noexcept override { return lcc_.get(); }
    [[nodiscard]] _ELcCompID _GetLcCompID() override;

    // The join template's hook is the task manager's join below: the final stop joins the
    // tasks handed back to it through the template, and a driver in its teardown is one.
    [[nodiscard]] bool _JoinTask(std::shared_ptr<_Timeout> timeout_, std::shared_ptr<_ATaskActPreCheck> tskOpPCheck_,
                                 std::shared_ptr<_AbsCoreTask> curTask_) override;

    // ---- What the task manager asks beyond the seam. Its start and stop share their
    // names with the task's own templates, which stay reachable beside them.
    using _AbsCoreTask::_StartTask;
    using _AbsCoreTask::_StopTask;
    [[nodiscard]] bool _isHostAlive() const override;
    // A driver's row is the task manager's to drop once its run has ended: the
    // connection let the application task go with the final phase.
    [[nodiscard]] bool _isUTConnected() const override { return !xtEnded_.load(std::memory_order_acquire); }
    void _ReleaseTask() override;
    // Judged by the task operation rules for its phase and host thread. The stand-in
    // has no run loop: a stop request only marks the phase; a join joins its host thread.
    [[nodiscard]] _EATaskActCTID _JudgeTaskOp(_EATaskActID taskOpID_, const std::shared_ptr<_ATaskActPreCheck>& given_) override;
    [[nodiscard]] bool _StartTask(const std::shared_ptr<_BinarySemaphore>& semStart_, const std::shared_ptr<_ATaskActPreCheck>& given_,
                                  const std::shared_ptr<_AbsCoreTask>& curTask_) override;
    [[nodiscard]] bool _StopTask(bool bCancel_, const std::shared_ptr<_BinarySemaphore>& semStop_,
                                 const std::shared_ptr<_ATaskActPreCheck>& given_, const std::shared_ptr<_AbsCoreTask>& curTask_) override;
    [[nodiscard]] bool _JoinTask(const _Timeout* timeout_, const std::shared_ptr<_ATaskActPreCheck>& given_,
                                 const std::shared_ptr<_AbsCoreTask>& curTask_) override;
    [[nodiscard]] _ETaskSelfCheckResultID _SelfCheckTask() override;

    // The wrapped host thread, or None once released. Needs an attached thread.
    [[nodiscard]] nanobind::object dHThrd() const VELMOR_EXCLUDES(mtx_);

    // ---- The driving form; the others answer None, False or -1.
    [[nodiscard]] bool _isXTaskDriver() const noexcept { return bXTask_; }
    [[nodiscard]] nanobind::object daprofilePy() const VELMOR_EXCLUDES(mtx_);
    // The driver is its own send operator: an inter-task message of a started driver
    // that is not aborting goes to the dispatcher; its result, else False.
    [[nodiscard]] nanobind::object _SendMessage(nanobind::handle msg_);
    [[nodiscard]] nanobind::object _SendMessage(const _MsgInTransit& msg_);
    [[nodiscard]] nanobind::object _SendMsgAs(nanobind::handle /*face_*/, const _MsgInTransit& msg_,
                                              const _MsgSenderRead* /*read_*/) override {
        return _SendMessage(msg_);
    }
    // A driver has no queue to process: -1.
    [[nodiscard]] static long long _TriggerQueueProc() noexcept { return -1; }

private:
    // What the emblem of a new task says beyond its thread.
    struct Identity {
        long long uid;
        std::string name;
        nanobind::object taskType;
        nanobind::object rights;
    };

    // The body of the host thread of the full form and of an asynchronous driver.
    static void RunOnHost(const std::weak_ptr<_CoreThread>& self_);
    // thrdName_: the host thread's name when the caller knows it; else it is asked.
    [[nodiscard]] static std::shared_ptr<_CoreThread> Make(const Identity& id_, nanobind::handle hthrd_, bool bEnclosing_,
                                                           bool bStartup_, bool bAutoEnclosed_,
                                                           std::optional<std::string> thrdName_ = std::nullopt);
    [[nodiscard]] static Identity CoreIdentity(long long uid_);
    // The driving form's start, its whole run on the host thread, and the pause between
    // two run cycles (false when a stop request woke it).
    [[nodiscard]] bool StartXTask(const std::shared_ptr<_BinarySemaphore>& semStart_);
    void RunXTask();
    // An exception ended the run: reported, the task aborted. A wrapped foreign exception
    // carries its own text and traceback.
    void AbortXTask(const _LogValue& xcp_, const std::string& traceback_, bool bWrapped_);
    // Any other: as the thread's failure, with the exception's text and traceback.
    void ReportXTaskXcp(const _LogValue& xcp_, const std::string& traceback_);
    // Whether the task's current error is fatal with fatal impact: the run must end.
    [[nodiscard]] bool HasFatalXTaskError();
    // After the last phase: the agent behind conn_ stops holding the task's API object.
    void LetGoOfXTaskObject(nanobind::handle conn_);
    [[nodiscard]] bool PauseXTask(long long ms_) VELMOR_EXCLUDES(wakeMtx_);
    void WakeXTask() VELMOR_EXCLUDES(wakeMtx_);
    // Marks the driver's run ended, then notes it for the task table's purge.
    void NoteXTaskEnded() noexcept;
    void GiveStart() VELMOR_EXCLUDES(mtx_);
    // The step from a pending start into the run phase, then the start's give: made by
    // whichever of the starter (once the host thread runs) and the host thread comes
    // first; the other finds nothing left to do.
    void EnterXTaskRun();
    // Starts the host thread, which is to give semStart_; false when the host refused it
    // (the semaphore stays taken).
    [[nodiscard]] bool StartHost(const std::shared_ptr<_BinarySemaphore>& semStart_) VELMOR_EXCLUDES(mtx_);
    // The Python references, taken out under the lock, to drop after it.
    [[nodiscard]] std::array<nanobind::object, 6> TakeRefs() VELMOR_EXCLUDES(mtx_);

    std::atomic<bool> valid_{false};
    bool bEnclosing_ = false;  // fixed at creation, like the identity below
    bool bXTask_ = false;
    bool bMainXTask_ = false;
    std::shared_ptr<_LcDelegateClient> lcc_;  // a driver's, set at creation before it is shared
    std::atomic<bool> xtEnded_{false};  // the driver's run has ended
    std::atomic<int> phase_{-1};  // an _ETaskState value; -1: none
    std::optional<long long> uid_;
    std::optional<std::string> name_;
    std::optional<long long> thrdUID_;
    std::optional<std::string> thrdName_;
    mutable std::mutex mtx_;  // guards the references below; held only to copy or swap them
    std::shared_ptr<_TaskEmblem> emblem_ VELMOR_GUARDED_BY(mtx_);
    nanobind::object hthrd_ VELMOR_GUARDED_BY(mtx_);
    nanobind::object target_ VELMOR_GUARDED_BY(mtx_);  // the full form's target and its arguments
    nanobind::object args_ VELMOR_GUARDED_BY(mtx_);
    nanobind::object kwargs_ VELMOR_GUARDED_BY(mtx_);
    std::shared_ptr<_BinarySemaphore> semStart_ VELMOR_GUARDED_BY(mtx_);  // held from the start to the give
    nanobind::object profile_ VELMOR_GUARDED_BY(mtx_);  // the driving form's thread profile
    nanobind::object conn_ VELMOR_GUARDED_BY(mtx_);     // the driving form's connection
    std::mutex wakeMtx_;  // guards the flag below; the pause between two cycles waits on it
    std::condition_variable wake_;
    bool bWake_ VELMOR_GUARDED_BY(wakeMtx_) = false;
};

}  // namespace velmor
