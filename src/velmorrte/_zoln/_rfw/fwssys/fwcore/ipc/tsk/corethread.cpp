#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/corethread.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/gdeadline.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/ataskact.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/curhosttask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskends.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_xids.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskemblem.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskjoinguard.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_thread.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskphase.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/names.hpp"
#include "velmorrte/support/pykit/text.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <utility>

namespace nb = nanobind;

namespace velmor {
namespace {

constexpr std::chrono::milliseconds kCthrdJoinStep{100};  // a join's reaction to the task's end

std::optional<long long> CoreThrdUIDOf(nb::handle hthrd_) {
    return static_cast<long long>(reinterpret_cast<std::uintptr_t>(hthrd_.ptr()));
}

}  // namespace

_CoreThread::Identity _CoreThread::CoreIdentity(long long uid_) {
    return {.uid = uid_,
            .name = "CoreThrd_" + std::to_string(uid_),
            .taskType = nb::cast(_ETaskType::eCoreThread),
            .rights = _PyTaskRightMask(_ETaskRightFlag::eCoreTask)};
}

std::shared_ptr<_CoreThread> _CoreThread::Make(const Identity& id_, nb::handle hthrd_, bool bEnclosing_, bool bStartup_,
                                               bool bAutoEnclosed_, std::optional<std::string> thrdName_) {
    const nb::object pyName = nb::str(id_.name.c_str());
    const nb::object pyID = nb::int_(id_.uid);
    const nb::object threadUID = _PyThreadUID(hthrd_);
    const nb::object threadNID = bEnclosing_ ? nb::object(hthrd_.attr("native_id")) : nb::none();
    const nb::object noService = nb::none();
    auto emblem = std::make_shared<_TaskEmblem>();
    emblem->_Construct({.taskName = pyName,
                        .taskID = pyID,
                        .threadUID = threadUID,
                        .taskType = id_.taskType,
                        .trMask = id_.rights,
                        .threadNID = threadNID,
                        .fwsID = noService,
                        .bEnclHThrd = bEnclosing_,
                        .bEnclSThrd = bStartup_,
                        .bAEnclHThrd = bAutoEnclosed_});
    if (!emblem->isValid())
        return nullptr;
    auto task = std::make_shared<_CoreThread>();
    task->bEnclosing_ = bEnclosing_;
    task->uid_ = id_.uid;
    task->name_ = id_.name;
    task->thrdUID_ = CoreThrdUIDOf(hthrd_);
    task->thrdName_ = thrdName_ ? std::move(thrdName_) : std::optional(_PyText(hthrd_.attr("name")));
    {
        std::lock_guard lock(task->mtx_);
        task->emblem_ = std::move(emblem);
        task->hthrd_ = nb::borrow(hthrd_);
    }
    // An enclosed thread runs already: the task is running from its first moment.
    const _ETaskState phase = bEnclosing_ ? _ETaskState::eRunning : _ETaskState::eInitialized;
    task->phase_.store(static_cast<int>(phase), std::memory_order_release);
    task->valid_.store(true, std::memory_order_release);
    return task;
}

std::shared_ptr<_CoreThread> _CoreThread::_CreateThread(nb::handle enclHThrd_, bool bAEnclHThrd_, bool bASEnclHThrd_) {
    if (bASEnclHThrd_ || !_PyIsHostThread(enclHThrd_)) {
        vlogapi::_LogOEC(false, _EFwErrorCode::VUE_00013);
        return nullptr;
    }
    const bool startup = _PyIsStartupThread(enclHThrd_);
    const bool autoEnclosed = bAEnclHThrd_ && !startup;
    const _CompoundTUID tuid = _TaskKit::GetNextTaskID(false, startup, autoEnclosed);
    if (tuid.id == _TaskKit::GetInvalidTaskID())
        return nullptr;
    return Make(CoreIdentity(tuid.id), enclHThrd_, true, startup, autoEnclosed);
}

std::shared_ptr<_CoreThread> _CoreThread::_CreateTargetThread(nb::handle thrdTgtCIF_, nb::handle taskName_, nb::handle args_,
                                                              nb::handle kwargs_) {
    if (!PyCallable_Check(thrdTgtCIF_.ptr())) {
        vlogapi::_LogOEC(false, _EFwErrorCode::VUE_00013);
        return nullptr;
    }
    const _CompoundTUID tuid = _TaskKit::GetNextTaskID(false);
    if (tuid.id == _TaskKit::GetInvalidTaskID())
        return nullptr;
    auto holder = std::make_shared<std::weak_ptr<_CoreThread>>();
    const nb::object body = nb::cpp_function([holder] { RunOnHost(*holder); });
    const nb::object name =
        taskName_.is_valid() && !taskName_.is_none() ? nb::borrow(taskName_) : nb::object(nb::str(("CoreThrd_" + std::to_string(tuid.id)).c_str()));
    const nb::object hthrd = _PyMarkFwHostThread(nb::module_::import_("threading").attr("Thread")(nb::arg("target") = body, nb::arg("name") = name));
    std::shared_ptr<_CoreThread> task = Make(CoreIdentity(tuid.id), hthrd, false, false, false);
    if (!task)
        return nullptr;
    *holder = task;
    const nb::object args = args_.is_valid() && !args_.is_none() ? nb::object(nb::tuple(args_)) : nb::object(nb::tuple());
    // dict(kwargs_): a copy the caller cannot change behind the task's back.
    const nb::object kwargs = kwargs_.is_valid() && !kwargs_.is_none()
                                  ? _PyChecked(PyObject_CallOneArg(reinterpret_cast<PyObject*>(&PyDict_Type), kwargs_.ptr()))
                                  : nb::object(nb::dict());
    std::lock_guard lock(task->mtx_);
    task->target_ = nb::borrow(thrdTgtCIF_);
    task->args_ = args;
    task->kwargs_ = kwargs;
    return task;
}

bool _CoreThread::StartTask(const std::shared_ptr<_BinarySemaphore>& semStart_) {
    if (!isValid())
        return false;
    if (bXTask_)
        return StartXTask(semStart_);
    if (bEnclosing_) {
        if (semStart_) {
            vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00196);
            return false;
        }
        return true;
    }
    if (!semStart_) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00197);
        return false;
    }
    int expected = static_cast<int>(_ETaskState::eInitialized);
    if (!phase_.compare_exchange_strong(expected, static_cast<int>(_ETaskState::ePendingRun)))
        return false;  // started before: one start, one give
    if (StartHost(semStart_))
        return true;
    phase_.store(static_cast<int>(_ETaskState::eFailed), std::memory_order_release);
    return false;
}

bool _CoreThread::StartHost(const std::shared_ptr<_BinarySemaphore>& semStart_) {
    const nb::object thrd = dHThrd();
    {
        std::lock_guard lock(mtx_);
        this->semStart_ = semStart_;
    }
    try {
        // The task's own thread: the host's start refuses one started before, so no
        // liveness query runs first.
        (void)_PyCallNamed(thrd, "start");
        return true;
    } catch (const nb::python_error&) {
        // the host refused the thread: the task ends failed, the semaphore stays taken
    }
    std::lock_guard lock(mtx_);
    this->semStart_.reset();
    return false;
}

std::array<nb::object, 6> _CoreThread::TakeRefs() {
    std::lock_guard lock(mtx_);
    return {std::move(hthrd_), std::move(target_), std::move(args_), std::move(kwargs_), std::move(profile_), std::move(conn_)};
}

void _CoreThread::RunOnHost(const std::weak_ptr<_CoreThread>& self_) {
    const std::shared_ptr<_CoreThread> task = self_.lock();
    if (!task)
        return;
    if (task->bXTask_) {
        _RunAsHostRun([&task] {
            // From here the thread's own calls find their task without a look-up by the thread's id.
            std::optional<_CurHostTaskScope> current;
            if (const std::optional<long long> thread = task->dHThrdUID())  // as the task table keys it
                current.emplace(*task, *thread);
            task->RunXTask();
        });
        return;
    }
    std::shared_ptr<_BinarySemaphore> sem;
    nb::object target;
    nb::object args;
    nb::object kwargs;
    {
        std::lock_guard lock(task->mtx_);
        sem.swap(task->semStart_);
        target = task->target_;
        args = task->args_;
        kwargs = task->kwargs_;
    }
    task->phase_.store(static_cast<int>(_ETaskState::eRunning), std::memory_order_release);
    if (sem)
        (void)sem->Give();
    if (!target.is_valid())
        return;
    try {
        (void)_PyChecked(PyObject_Call(target.ptr(), args.ptr(), kwargs.ptr()));
    } catch (...) {
        // The host's thread reports the exception; the task ends failed.
        task->phase_.store(static_cast<int>(_ETaskState::eFailed), std::memory_order_release);
        throw;
    }
    task->phase_.store(static_cast<int>(_ETaskState::eDone), std::memory_order_release);
}

_CoreThread::~_CoreThread() {
    for (nb::object& obj : TakeRefs())
        _PyDropAttached(std::move(obj));
}

std::optional<long long> _CoreThread::dtaskUID() const {
    return isValid() ? uid_ : std::nullopt;
}

std::optional<std::string> _CoreThread::dtaskName() const {
    return isValid() ? name_ : std::nullopt;
}

std::optional<long long> _CoreThread::dHThrdUID() const {
    return isValid() ? thrdUID_ : std::nullopt;
}

std::optional<std::string> _CoreThread::dHThrdName() const {
    return isValid() ? thrdName_ : std::nullopt;
}

std::optional<_ETaskState> _CoreThread::dtaskPhaseID() {
    if (bXTask_)
        return isValid() ? _AbsCoreTask::dtaskPhaseID() : std::nullopt;
    const int phase = phase_.load(std::memory_order_acquire);
    if (!isValid() || phase < 0)
        return std::nullopt;
    return static_cast<_ETaskState>(phase);
}

std::optional<_ETaskState> _CoreThread::_SetGetTaskPhase(_ETaskState newSt_) {
    if (!isValid())
        return std::nullopt;
    if (bXTask_)
        return _AbsCoreTask::_SetGetTaskPhase(newSt_);
    phase_.store(static_cast<int>(newSt_), std::memory_order_release);
    return newSt_;
}

std::shared_ptr<_TaskEmblem> _CoreThread::taskEmblem() {
    std::lock_guard lock(mtx_);
    return emblem_;
}

nb::object _CoreThread::dHThrd() const {
    std::lock_guard lock(mtx_);
    return hthrd_.is_valid() ? hthrd_ : nb::none();
}

bool _CoreThread::_isHostAlive() const {
    _AttachScope attached;
    if (!attached.canRun())
        return false;
    const nb::object thrd = dHThrd();
    return !thrd.is_none() && _PyTruth(thrd.attr("is_alive")());
}

void _CoreThread::_ReleaseTask() {
    if (!valid_.exchange(false, std::memory_order_acq_rel))
        return;
    if (uid_)
        _TaskEndNotices::Note(*uid_);
    WakeXTask();
    std::shared_ptr<_TaskEmblem> emblem;
    {
        std::lock_guard lock(mtx_);
        emblem.swap(emblem_);
    }
    std::array<nb::object, 6> held = TakeRefs();
    GiveStart();  // a start whose host thread never took the semaphore over: its starter goes on
    if (bXTask_)
        _AbsCoreTask::CleanUp();  // the phase object and the state mutex; the link to the connection
    if (emblem)
        emblem->CleanUp();
    for (nb::object& obj : held)
        _PyDropAttached(std::move(obj));
}

// ---- The task operations.

_EATaskActCTID _CoreThread::_JudgeTaskOp(_EATaskActID taskOpID_, const std::shared_ptr<_ATaskActPreCheck>& given_) {
    if (given_)
        return given_->Update(std::nullopt, true);
    const std::optional<_ETaskState> phase = dtaskPhaseID();
    _AttachScope attached;
    if (!phase || !attached.canRun())
        return _EATaskActCTID::eNA;
    const nb::object thrd = dHThrd();
    _HostThreadFacts facts;
    facts.bOwn = !thrd.is_none() && CoreThrdUIDOf(_PyCurThread()) == thrdUID_;
    // thrd is the thread thrdUID_ names: unless it is the caller's own, the caller is not
    // thrd, which needs no second look-up of the current thread.
    facts.bJoinable = facts.bOwn || (!thrd.is_none() && _PyIsHostThread(thrd) && !_PyIsStartupThread(thrd));
    return _ATaskActRules(static_cast<int>(*phase), taskOpID_, facts);
}

bool _CoreThread::_StartTask(const std::shared_ptr<_BinarySemaphore>& semStart_, const std::shared_ptr<_ATaskActPreCheck>&,
                             const std::shared_ptr<_AbsCoreTask>&) {
    _AttachScope attached;
    return attached.canRun() && StartTask(semStart_);
}

bool _CoreThread::_StopTask(bool bCancel_, const std::shared_ptr<_BinarySemaphore>&, const std::shared_ptr<_ATaskActPreCheck>&,
                            const std::shared_ptr<_AbsCoreTask>&) {
    const _ETaskState request = bCancel_ ? _ETaskState::ePendingCancelRequest : _ETaskState::ePendingStopRequest;
    if (bXTask_) {
        // Written under the state mutex, so the host thread's own phase changes are not lost.
        if (!isValid() || !(isRunning() || isPendingRun()) || _CheckSetTaskPhase(request) != request)
            return false;
        WakeXTask();
        return true;
    }
    int running = static_cast<int>(_ETaskState::eRunning);
    return isValid() && phase_.compare_exchange_strong(running, static_cast<int>(request), std::memory_order_acq_rel);
}

bool _CoreThread::_JoinTask(std::shared_ptr<_Timeout> timeout_, std::shared_ptr<_ATaskActPreCheck> tskOpPCheck_,
                            std::shared_ptr<_AbsCoreTask> curTask_) {
    return _JoinTask(timeout_.get(), tskOpPCheck_, curTask_);
}

bool _CoreThread::_JoinTask(const _Timeout* timeout_, const std::shared_ptr<_ATaskActPreCheck>&, const std::shared_ptr<_AbsCoreTask>&) {
    _AttachScope attached;
    if (!attached.canRun() || bEnclosing_)
        return false;
    const nb::object thrd = dHThrd();
    if (thrd.is_none())
        return true;
    // In steps, so that a task that reads ended ends the join while its thread still
    // works: the failure handling marks a failing task failed on its own thread, then
    // waits there for the other tasks, its joiners among them.
    using Clock = std::chrono::steady_clock;
    const bool bLimited = timeout_ && !timeout_->isInfiniteTimeout();
    // Measured as time spent, not against a deadline: the longest timeout lies beyond
    // the clock's range when added to its reading.
    const Clock::time_point start = Clock::now();
    const std::chrono::nanoseconds limit(bLimited ? timeout_->toNSec() : 0);
    std::optional<nb::object> held;
    bool bTimedOut = false;
    try {
        // The end is looked at before each step, the limit after it: an end seen only once
        // the limit ran out is no end within it.
        while (_PyTruth(thrd.attr("is_alive")()) && !isTerminated()) {
            std::chrono::nanoseconds step = kCthrdJoinStep;
            if (bLimited)
                step = std::min(step, std::max(std::chrono::nanoseconds::zero(), limit - (Clock::now() - start)));
            (void)thrd.attr("join")(nb::float_(std::chrono::duration<double>(step).count()));
            if (bLimited && Clock::now() - start >= limit) {
                bTimedOut = true;  // reported below, as a framework task's join reports it
                break;
            }
        }
        if (!bTimedOut)
            return true;
    } catch (nb::python_error& e) {
        held = _SortJoinXcp(e, dtaskName().value_or("None"));
    }
    // Interrupted: the join ends unjoined, as a framework task's does, and never raises.
    if (held)
        _ReportJoinXcp(*held);
    vlogapi::_LogOEC(false, bLimited ? _EFwErrorCode::VUE_00018 : _EFwErrorCode::VUE_00019);
    return false;
}

_ETaskSelfCheckResultID _CoreThread::_SelfCheckTask() {
    const std::optional<_ETaskState> phase = dtaskPhaseID();
    return phase && IsRunning(*phase) ? _ETaskSelfCheckResultID::eScrOK : _ETaskSelfCheckResultID::eScrStop;
}

}  // namespace velmor
