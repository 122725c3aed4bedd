// The framework task's operations: start with its hand-over to the host thread, stop
// and cancel as requests, the stepped join, and the two thread entries that run the
// runnable. Called on attached threads; every wait detaches.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretask.hpp"

#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifxtasks.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/gdeadline.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_queues.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_run.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockresb_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockresg.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/ataskact.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/curhosttask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskemblem.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskemblem_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskjoinguard.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_enums.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_thread.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskphase.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskstatescope.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskxsheet.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcconsts.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegateclient.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchtlb.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <chrono>

namespace nb = nanobind;

namespace velmor {
namespace {

constexpr long long kCtaskEnclosedJoinStepMS = 10;
constexpr long long kCtaskDefaultJoinStepMS = 100;

bool CtaskOpIsDone(const std::shared_ptr<_ATaskActPreCheck>& pc_) {
    return pc_->Is(_EATaskActCTID::eNA) || pc_->Is(_EATaskActCTID::eIgnore);
}

// On every way out of the host-thread entry: the starter is released unless the run
// loop was handed its semaphore (it gives it exactly once), and the task's holds of
// framework mutexes go back under the UID read before the run.
class CtaskEntryExit {
public:
    explicit CtaskEntryExit(std::optional<long long> uid_) : uid_(uid_) {}
    ~CtaskEntryExit() {
        if (sem_ && !handed_)
            (void)sem_->Give();
        if (const std::shared_ptr<_LockResGuard> guard = _LockResGuard::_GetInstance())
            guard->ReleaseAcquiredLockResources(uid_);
    }
    CtaskEntryExit(const CtaskEntryExit&) = delete;
    CtaskEntryExit& operator=(const CtaskEntryExit&) = delete;
    void Hold(std::shared_ptr<_BinarySemaphore> sem_) { this->sem_ = std::move(sem_); }
    void HandOver() noexcept { handed_ = true; }
    [[nodiscard]] const std::shared_ptr<_BinarySemaphore>& sem() const noexcept { return sem_; }

private:
    std::optional<long long> uid_;
    std::shared_ptr<_BinarySemaphore> sem_;
    bool handed_ = false;
};

}  // namespace

// ---- Shared steps.

std::shared_ptr<_ATaskActPreCheck> _CoreTask::PreCheck(_EATaskActID taskOpID_, const std::shared_ptr<_ATaskActPreCheck>& given_) {
    if (given_) {
        (void)given_->Update(taskOpID_, true);
        return given_;
    }
    auto pc = std::make_shared<_ATaskActPreCheck>();
    pc->_Construct(taskOpID_, _tskState(), _PyOfHostThread(dHThrd()), nb::bool_(isEnclosingPyThread()), true);
    return pc;
}

_EATaskActCTID _CoreTask::_JudgeTaskOp(_EATaskActID taskOpID_, const std::shared_ptr<_ATaskActPreCheck>& given_) {
    _AttachScope attached;
    if (!attached.canRun() || _isInvalid())
        return _EATaskActCTID::eNA;
    const std::shared_ptr<_ATaskActPreCheck> pc = PreCheck(taskOpID_, given_);
    const _EATaskActCTID verdict = pc->callType().value_or(_EATaskActCTID::eNA);
    if (!given_)
        pc->CleanUp();
    return verdict;
}

void _CoreTask::RefreshRuntimeIDs() {
    const std::shared_ptr<_Mutex> md = md_.load();
    const std::shared_ptr<_TaskEmblem> emblem = taskEmblem();
    const nb::object thrd = _PyOfHostThread(dHThrd());
    if (!md || !emblem || thrd.is_none())
        return;
    _MutexScope data(*md);
    const bool nidSupported = _TaskKit::IsNativeThreadIdSupported();
    const nb::object emb = _PyTaskEmblemOf(emblem);
    nb::object uid = emb.attr("threadUID");
    nb::object nid = emb.attr("threadNID");
    if (!uid.is_none() && (!nid.is_none() || !nidSupported))
        return;
    if (uid.is_none())
        uid = _PyThreadUID(thrd);
    if (nid.is_none() && nidSupported)
        nid = thrd.attr("native_id");
    emblem->_UpdateRuntimeIDs(uid, nid);
}

std::optional<_EFwApiBookmarkID> _CoreTask::SavedBookmark(const std::shared_ptr<_AbsCoreTask>& curTask_) {
    const std::shared_ptr<_TaskEmblem> emblem = taskEmblem();
    if (!curTask_ || !emblem || !emblem->isDrivingXTask())
        return std::nullopt;
    return curTask_->fwApiBookmarkID();
}

void _CoreTask::SetFinalPhase() {
    // A task the failure handling marked failed during its run stays failed.
    const _ETaskState final = isAborting() || isFailed() ? _ETaskState::eFailed
                              : isCanceling()             ? _ETaskState::eCanceled
                                                          : _ETaskState::eDone;
    (void)_CheckSetTaskPhase(final);
}

// ---- Start.

bool _CoreTask::StartGiven(bool bSemGiven_, std::shared_ptr<_SemaphoreBase> semStart_,
                           std::shared_ptr<_ATaskActPreCheck> tskOpPCheck_, std::shared_ptr<_AbsCoreTask> curTask_) {
    const std::shared_ptr<_Mutex> ma = ma_.load();
    _LcDelegateClient* client = _lcClient();
    if (_isInvalid() || !ma || client == nullptr || !client->_PcIsLcOperable())
        return false;
    const bool enclosing = isEnclosingPyThread();
    const std::shared_ptr<_BinarySemaphore> sem = std::dynamic_pointer_cast<_BinarySemaphore>(semStart_);
    {
        _MutexScope api(*ma);
        if (enclosing && bSemGiven_) {
            vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00196);
            return false;
        }
        if (!enclosing && !sem) {
            vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00197);
            return false;
        }
        const std::shared_ptr<_ATaskActPreCheck> pc = PreCheck(_EATaskActID::eStart, tskOpPCheck_);
        const bool done = CtaskOpIsDone(pc);
        const bool ignorable = pc->Is(_EATaskActCTID::eIgnore);
        if (!tskOpPCheck_)
            pc->CleanUp();
        if (done) {
            if (ignorable && semStart_)
                (void)semStart_->Give();
            return ignorable;
        }
        if (!enclosing) {
            const std::shared_ptr<_Mutex> tst = _tstMtx();
            _TaskStateScope::Hold([&] {
                _MutexScope state(*tst);
                s_.store(sem);
                (void)_CheckSetTaskPhase(_ETaskState::ePendingRun);
            });
        }
    }
    const std::optional<_EFwApiBookmarkID> saved = SavedBookmark(curTask_);
    if (saved)
        curTask_->_SetFwApiBookmark(_EFwApiBookmarkID::eXTaskApiBeginActionStart);
    if (enclosing) {
        _SyncStart();
        if (saved)
            curTask_->_SetFwApiBookmark(*saved);
        if (_isInvalid() || !rCpp_.load())
            return true;
    } else {
        _SetTaskXPhase(_ETaskXPhaseID::eFwHandling);
        (void)_PyStartHThread(_PyOfHostThread(dHThrd()));  // a refused start shows in the task's phase
        if (saved)
            curTask_->_SetFwApiBookmark(*saved);
        RefreshRuntimeIDs();
    }
    const std::shared_ptr<_AbsRunnable> rbl = rCpp_.load();
    const std::optional<_ERblType> type = rbl ? rbl->_rblType() : std::nullopt;
    if (!isDone() && !isCanceled() && type && IsMainXTaskRunnable(*type) && !client->_PcHasLcAnyFailureState())
        (void)client->_PcSetLcOperationalState(ToLcCompID(*type), true, shared_from_this());
    return true;
}

bool _CoreTask::_StartTask(const std::shared_ptr<_BinarySemaphore>& semStart_, const std::shared_ptr<_ATaskActPreCheck>& given_,
                           const std::shared_ptr<_AbsCoreTask>& curTask_) {
    _AttachScope attached;
    return attached.canRun() && StartTask(semStart_, given_, curTask_);
}

// ---- Stop and cancel.

bool _CoreTask::_StopTask(bool bCancel_, std::shared_ptr<_SemaphoreBase> semStop_, std::shared_ptr<_ATaskActPreCheck> tskOpPCheck_,
                          std::shared_ptr<_AbsCoreTask> curTask_) {
    (void)semStop_;  // accepted, neither given nor taken
    const std::shared_ptr<_Mutex> ma = ma_.load();
    if (_isInvalid() || !ma)
        return false;
    const _ETaskState request = bCancel_ ? _ETaskState::ePendingCancelRequest : _ETaskState::ePendingStopRequest;
    std::optional<_EFwApiBookmarkID> saved;
    {
        _MutexScope api(*ma);
        {
            // While the host thread has not taken the start over, the request waits for it:
            // the first one stands, and the host thread places it once the task runs.
            _MutexScope state(*_tstMtx());
            if (s_.load()) {
                int none = -1;
                (void)pendingReq_.compare_exchange_strong(none, static_cast<int>(request));
                return true;
            }
        }
        const std::shared_ptr<_ATaskActPreCheck> pc = PreCheck(bCancel_ ? _EATaskActID::eCancel : _EATaskActID::eStop, tskOpPCheck_);
        const bool done = CtaskOpIsDone(pc);
        const bool ignorable = pc->Is(_EATaskActCTID::eIgnore);
        if (!tskOpPCheck_)
            pc->CleanUp();
        if (done)
            return ignorable;
        saved = SavedBookmark(curTask_);
    }
    const std::shared_ptr<_Mutex> md = md_.load();
    if (saved && md) {
        _MutexScope data(*md);
        curTask_->_SetFwApiBookmark(_EFwApiBookmarkID::eXTaskApiBeginActionStop);
    }
    if (const std::shared_ptr<_Mutex> tst = _tstMtx()) {
        _TaskStateScope::Hold([&] {
            _MutexScope state(*tst);
            (void)_CheckSetTaskPhase(request);
        });
    }
    if (saved && md) {
        _MutexScope data(*md);
        curTask_->_SetFwApiBookmark(*saved);
    }
    // A message-driven run waits on its queue: woken, it sees the request at once.
    const nb::object rbl = _runnablePy();
    if (!rbl.is_none())
        _RblWakeQueueProcessing(rbl);
    return true;
}

bool _CoreTask::_StopTask(bool bCancel_, const std::shared_ptr<_BinarySemaphore>& semStop_, const std::shared_ptr<_ATaskActPreCheck>& given_,
                          const std::shared_ptr<_AbsCoreTask>& curTask_) {
    _AttachScope attached;
    return attached.canRun() && StopTask(bCancel_, semStop_, given_, curTask_);
}

// ---- Join.

bool _CoreTask::_JoinTask(std::shared_ptr<_Timeout> timeout_, std::shared_ptr<_ATaskActPreCheck> tskOpPCheck_,
                          std::shared_ptr<_AbsCoreTask> curTask_) {
    return Join(std::move(timeout_), std::move(tskOpPCheck_), std::move(curTask_)) == JoinEnd::eJoined;
}

_CoreTask::JoinEnd _CoreTask::Join(std::shared_ptr<_Timeout> timeout_, std::shared_ptr<_ATaskActPreCheck> tskOpPCheck_,
                                   std::shared_ptr<_AbsCoreTask> curTask_) {
    const std::shared_ptr<_Mutex> ma = ma_.load();
    if (_isInvalid() || !ma || !dHThrd())
        return JoinEnd::eReleased;  // its clean-up drops the host thread first, the mutexes last
    std::optional<_Timeout> tout;
    if (timeout_ && !timeout_->isInfiniteTimeout())
        tout = *timeout_;
    const std::string name = dtaskName().value_or("None");
    if (IsEndLeftToShutdown())
        return JoinEnd::eNotJoined;
    {
        _MutexScope api(*ma);
        const std::shared_ptr<_ATaskActPreCheck> pc = PreCheck(_EATaskActID::eJoin, tskOpPCheck_);
        const bool done = CtaskOpIsDone(pc);
        const bool ignorable = pc->Is(_EATaskActCTID::eIgnore);
        if (!tskOpPCheck_)
            pc->CleanUp();
        if (done)
            return ignorable ? JoinEnd::eJoined : JoinEnd::eNotJoined;
    }
    const nb::object prf = _profilePy();
    const nb::object timer = prf.is_none() ? nb::none() : nb::object(prf.attr("timerResource"));
    if (!timer.is_none()) {
        try {
            (void)timer.attr("Stop")();
        } catch (const nb::python_error&) {
            vlogapi::_LogOEC(false, _EFwErrorCode::VUE_00017);
        }
    }
    const std::optional<_EFwApiBookmarkID> saved = SavedBookmark(curTask_);
    bool joined = false;
    bool shutdown = false;
    std::optional<nb::object> held;
    try {
        if (saved)
            curTask_->_SetFwApiBookmark(_EFwApiBookmarkID::eXTaskApiBeginActionJoin);
        joined = JoinWait(tout);
        shutdown = !joined && IsEndLeftToShutdown();
    } catch (nb::python_error& e) {
        held = _SortJoinXcp(e, name);
    }
    if (saved)
        curTask_->_SetFwApiBookmark(*saved);
    if (held)
        _ReportJoinXcp(*held);
    if (!joined && !shutdown)
        vlogapi::_LogOEC(false, tout ? _EFwErrorCode::VUE_00018 : _EFwErrorCode::VUE_00019);
    return joined ? JoinEnd::eJoined : JoinEnd::eNotJoined;
}

bool _CoreTask::_JoinTask(const _Timeout* timeout_, const std::shared_ptr<_ATaskActPreCheck>& given_,
                          const std::shared_ptr<_AbsCoreTask>& curTask_) {
    _AttachScope attached;
    // The manager found the task valid just before: one released since then has ended.
    return attached.canRun() &&
           Join(timeout_ ? std::make_shared<_Timeout>(*timeout_) : nullptr, given_, curTask_) != JoinEnd::eNotJoined;
}

// Steps until the task has ended (true) or a step's end finds the shutdown running, the
// time-out spent on the monotonic clock, or the host thread gone without a final phase.
// After a step the time-out is looked at first: a task seen ended only in the step in
// which the time-out ran out is not joined, so a true answer means an end within it.
bool _CoreTask::JoinWait(std::optional<_Timeout> tout_) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const bool enclosing = isEnclosingPyThread();
    long long stepMS = enclosing ? kCtaskEnclosedJoinStepMS
                                 : _TaskXSheet::_GetLcMonitorCyclicRunPauseTimespanMS().value_or(kCtaskDefaultJoinStepMS);
    const long long toutMS = tout_ ? tout_->toMSec() : 0;
    if (!enclosing && toutMS > 0 && toutMS < stepMS)
        stepMS = toutMS;
    const nb::object stepSec = nb::float_(static_cast<double>(stepMS) / 1000.0);
    const auto timedOut = [&] { return tout_ && Clock::now() - start >= std::chrono::nanoseconds(tout_->toNSec()); };
    if (_isInvalid() || isTerminated())
        return true;
    while (true) {
        if (IsEndLeftToShutdown() || timedOut())
            return false;
        nb::object thrd;
        if (enclosing) {
            _TaskKit::SleepMS(stepMS);
        } else {
            thrd = _PyOfHostThread(dHThrd());
            if (thrd.is_none())
                return false;
            _PyJoinThread(thrd, stepSec);
        }
        if (timedOut())
            return false;
        if (_isInvalid() || isTerminated())
            return true;
        // A host thread that ended without a final phase (a run that raised) ends nothing more.
        if (!enclosing && !_PyTruth(thrd.attr("is_alive")()))
            return false;
    }
}

bool _CoreTask::IsEndLeftToShutdown() {
    const std::shared_ptr<_LcDynamicTLB> tlb = _lcDynTLB();
    if (!tlb || !tlb->_isCsdsRunning())
        return false;
    // An aborting application task ends by itself, whatever the gates: its join waits for
    // that end, so that it answers alike however the end and the shutdown's start
    // interleave (a failing task's own failure starts the shutdown).
    const std::shared_ptr<_TaskEmblem> emblem = taskEmblem();
    return !(isAborting() && emblem && emblem->isDrivingXTask());
}

// ---- The thread entries.

void _CoreTask::_HostThreadEntry() {
    CtaskEntryExit exit(dtaskUID());
    const auto takeOverStart = [&] {
        const std::shared_ptr<_Mutex> tst = _tstMtx();
        if (!tst)
            return;
        _TaskStateScope::Hold([&] {
            _MutexScope state(*tst);
            exit.Hold(s_.exchange(nullptr));
            const int request = pendingReq_.exchange(-1);
            if (request >= 0)
                (void)_CheckSetTaskPhase(static_cast<_ETaskState>(request));
        });
    };
    if (!isStarted()) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00203);
        takeOverStart();
        return;
    }
    if (isEnclosingPyThread()) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00204);
        takeOverStart();
        return;
    }
    if (!md_.load())
        return;  // cleaned up before its thread ran: the clean-up released the starter
    // The data mutex guards the runtime ids only, and the refresh takes it itself: the
    // phase step asks the lifecycle and the block's creation waits for the lifecycle
    // monitor, neither of which may run under a task's data mutex.
    RefreshRuntimeIDs();
    // From here the thread's own calls find their task without a look-up by the thread's id.
    std::optional<_CurHostTaskScope> current;
    if (const std::optional<long long> thread = threadUID())
        current.emplace(*this, *thread);
    (void)_CheckSetTaskPhase(_ETaskState::eRunning);
    (void)CreateLcTLB();  // only for a running task: after the phase
    takeOverStart();
    const nb::object rbl = _runnablePy();
    if (rbl.is_none())
        return;
    exit.HandOver();
    const std::shared_ptr<_BinarySemaphore> sem = exit.sem();
    _RblRun(rbl, sem ? _PyLockResFace(sem) : nb::none());
    if (!taskEmblem()) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00205);
        return;
    }
    SetFinalPhase();
    // The final phase let the application task go, and with it every use of its driver.
    // Handed to the task manager now, the driver leaves the table and is cleaned up here
    // with its runnable, queues and callbacks; its host thread's object goes with it, so
    // this thread's stack and thread-local blocks are given back as it ends. Left to the
    // lifecycle monitor's aging store, it stayed for eleven main-service passes, which
    // while tasks churn held hundreds of ended tasks and let the heap's high-water mark
    // creep up.
    if (!IsEndedXTaskDriver())
        return;
    _LcDelegateClient* client = _lcClient();
    if (const std::shared_ptr<_ITTMgr> mgr = client ? client->_PcGetTTaskDirector() : nullptr)
        mgr->_DetachTask(shared_from_this());
}

void _CoreTask::_SyncStart() {
    const std::shared_ptr<_IHostThread> thrd = dHThrd();
    if (!thrd || !thrd->isAlive()) {
        vlogapi::_LogOEC(false, _EFwErrorCode::VUE_00020);
        return;
    }
    if (!thrd->isCurrent()) {
        vlogapi::_LogOEC(false, _EFwErrorCode::VUE_00021);
        return;
    }
    (void)_CheckSetTaskPhase(_ETaskState::eRunning);
    (void)CreateLcTLB();
    _SetTaskXPhase(_ETaskXPhaseID::eFwHandling);
    const nb::object rbl = _runnablePy();
    if (!rbl.is_none())
        _RblRun(rbl, nb::none());
    if (!taskEmblem()) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00206);
        return;
    }
    SetFinalPhase();
}

}  // namespace velmor
