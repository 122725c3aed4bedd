/*
 * Builds, registers and releases the process's lifecycle guard, and carries recordings and queries
 * from other threads to the lifecycle state it owns. A guard answers only while valid_ is set,
 * which _Create does last and the release undoes. Calls into the state take one path: test valid_,
 * take the guard lock, then look at st_ again, because a release may have emptied it during the
 * wait. Reports and the lifecycle manager's callback come after the lock is given back. The guard
 * thread's own state lives apart in mst_, which _GStop, the rests and the join read without the
 * guard lock.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcwarden.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_thread.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcfailure.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcphase.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/lcfrcpanel.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/fatallog.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/text_format.hpp"

namespace velmor {
namespace {

// The one registered guard. Weak: a guard nobody holds any more registers nothing.
std::mutex lcwardenRegistryMtx;
std::weak_ptr<_LcWarden> lcwardenRegistered VELMOR_GUARDED_BY(lcwardenRegistryMtx);

// A guard destroyed without a release leaves an expired entry, which counts as free here, so a new
// guard can still be made.
bool LcwardenIsRegistered() {
    std::lock_guard lock(lcwardenRegistryMtx);
    return !lcwardenRegistered.expired();
}

void LcwardenRegister(const std::shared_ptr<_LcWarden>& obj_) {
    std::lock_guard lock(lcwardenRegistryMtx);
    lcwardenRegistered = obj_;
}

// Clears the registration when it still names obj_; false when it named another guard.
bool LcwardenUnregister(const _LcWarden* obj_) {
    std::lock_guard lock(lcwardenRegistryMtx);
    const std::shared_ptr<_LcWarden> cur = lcwardenRegistered.lock();
    // An expired entry locks to null, which differs from a living guard's address, so it answers
    // false as well.
    if (cur.get() != obj_)
        return false;
    lcwardenRegistered.reset();
    return true;
}

// Atomic because a host may install the hook on one thread while another releases a guard; null
// means nobody is told.
std::atomic<_LcWardenReleaseHook> lcwardenReleaseHook{nullptr};

}  // namespace

void _SetLcWardenReleaseHook(_LcWardenReleaseHook hook_) noexcept {
    lcwardenReleaseHook.store(hook_);
}

void _LcWarden::_Refuse(_EFwErrorCode code_) {
    // Recorded before the report, which raises in the system-exit mode.
    _LcFailure::CheckSetLcSetupFailure(code_);
    vlogapi::_LogOEC(true, code_);
}

// Hands out a strong pointer, so the guard outlives the caller's use of it. _Create registers
// before it sets valid_, so a guard found here may still answer isValid() with false.
std::shared_ptr<_LcWarden> _LcWarden::_sgltn() {
    std::lock_guard lock(lcwardenRegistryMtx);
    return lcwardenRegistered.lock();
}

// Runs its checks in a fixed order and hands the object back on each refusal, so callers test
// isValid() and not the pointer. The first two refusals come before registration and leave the
// registry alone; the later ones have to undo it.
std::shared_ptr<_LcWarden> _LcWarden::_Create(std::optional<long long> ppass_, std::shared_ptr<_ILcWardenMgr> lcDirectorTIF_,
                                              bool bOtherRegistered_,
                                              const std::function<void(const std::shared_ptr<_LcWarden>&)>& made_) {
    auto obj = std::make_shared<_LcWarden>(_Token{}, ppass_.value_or(0));
    if (made_)
        made_(obj);
    if (bOtherRegistered_ || LcwardenIsRegistered()) {
        // Never valid, it holds nothing to release: its end goes unreported.
        obj->_DropOwnerPass();
        obj->_SetCleanedUpFlag(true);
        _Refuse(_EFwErrorCode::FE_LCSF_039);
        return obj;
    }
    if (!ppass_) {
        // The object base's answer to a pass that is no integer: released at once.
        obj->_DropOwnerPass();
        obj->_SetCleanedUpFlag(true);
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00486);
        return obj;
    }
    // From here on a refusal must unregister by hand: CleanUpByOwnerRequest cannot do it, since
    // _CleanUpByOwnerRequest returns at once while valid_ is false.
    LcwardenRegister(obj);
    // A refused guard gives its registration back, so the process can try again.
    if (!lcDirectorTIF_) {
        obj->CleanUpByOwnerRequest(ppass_);
        (void)LcwardenUnregister(obj.get());
        _Refuse(_EFwErrorCode::FE_LCSF_040);
        return obj;
    }
    // Made with the guard's own pass, so that the same pass releases it, here on a refusal or
    // later in _CleanUpByOwnerRequest.
    auto state = std::make_shared<_LcPhase>(*ppass_);
    if (!state->_isLcIdle() || !_LcFailure::IsLcErrorFree()) {
        state->CleanUpByOwnerRequest(ppass_);
        obj->CleanUpByOwnerRequest(ppass_);
        (void)LcwardenUnregister(obj.get());
        // With a failure already recorded, the guard is refused silently and the earlier failure
        // stands; a state that is not idle in an error-free process is what gets recorded as
        // FE_LCSF_041.
        if (_LcFailure::IsLcErrorFree())
            _Refuse(_EFwErrorCode::FE_LCSF_041);
        return obj;
    }
    obj->f_.store(kDefaultRunCycleLoopTimespanMS);
    obj->st_.store(std::move(state));
    obj->mi_.store(std::move(lcDirectorTIF_));
    obj->_mst(_ELcWardenState::eInitialized);
    obj->md_.store(std::make_shared<_LcMonData>(kLcMonAliveAlarmCounterThreshold));
    // Must stay the last store. Its release order pairs with the acquire in isValid(), so a thread
    // that sees true also sees the state, manager and record stored above.
    obj->valid_.store(true, std::memory_order_release);
    return obj;
}

std::shared_ptr<_LcPhase> _LcWarden::_GGetLcPhase(bool bBypassApiLock_) {
    if (!isValid())
        return nullptr;
    if (bBypassApiLock_)
        return st_.load();
    // The lock only waits out a recording in progress. The pointer is used after it is given back,
    // so the caller's later calls rest on the state's own lock.
    const auto lock = _LockDetached(l_);
    return st_.load();
}

// ---- Recording

bool _LcWarden::_GSetLcOperationalState(std::optional<_ELcCompID> lcCID_, std::optional<bool> bStartStopFlag_,
                                        const _LcWardenTaskArg& atask_) {
    if (!isValid())
        return false;
    if (!lcCID_) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00348);
        return false;
    }
    if (!bStartStopFlag_) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00349);
        return false;
    }
    if (atask_.bRefused) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00350);
        return false;
    }
    std::optional<bool> ok;  // none: released while this call waited for the lock
    {
        const auto lock = _LockDetached(l_);
        // The second look that the validity test above cannot replace: the release empties st_
        // under this same lock, and ok then stays empty. A start or stop passes the flag and a
        // null entry; _GSetLcFailure passes the entry and no flag.
        if (const std::shared_ptr<_LcPhase> state = st_.load())
            ok = state->_SetLcPhase(_LcPhaseRequest::Of(*lcCID_, *bStartStopFlag_, nullptr, atask_.task));
    }
    // Empty and false differ: a released guard answers false quietly, while a refusal by the state
    // is also reported as VUE_00030.
    if (!ok)
        return false;
    // Reported after the guard lock: a report may call into the host.
    if (!*ok)
        vlogapi::_LogOEC(false, _EFwErrorCode::VUE_00030);
    return *ok;
}

bool _LcWarden::_GSetLcFailure(std::optional<_ELcCompID> failedCompID_, std::shared_ptr<_FatalLog> frcError_,
                               const _LcWardenTaskArg& atask_, bool bSkipReply_, bool bInternalCall_) {
    if (!isValid())
        return false;
    if (!failedCompID_) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00351);
        return false;
    }
    if (!frcError_) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00352);
        return false;
    }
    if (atask_.bRefused) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00353);
        return false;
    }
    std::optional<bool> ok;  // none: released while this call waited for the lock
    {
        const auto lock = _LockDetached(l_);
        if (const std::shared_ptr<_LcPhase> state = st_.load())
            ok = state->_SetLcPhase(_LcPhaseRequest::Of(*failedCompID_, std::nullopt, frcError_, atask_.task));
    }
    if (!ok)
        return false;
    // A refused failure ends here, so the manager hears only of failures the state has accepted.
    if (!*ok) {
        vlogapi::_LogOEC(false, _EFwErrorCode::VUE_00031);
        return false;
    }
    if (bSkipReply_)
        return true;
    // The local pointer keeps the manager alive through the callback even if a release empties mi_
    // meanwhile.
    const std::shared_ptr<_ILcWardenMgr> mgr = mi_.load();
    if (!mgr)
        return true;  // released meanwhile: nobody left to tell
    // The caller's task goes first; without one, the task instance the entry itself carries is
    // passed as bound.
    _LcWardenReportTask task{atask_.task, {}};
    if (!task.task)
        task.bound = frcError_->_taskInstance();
    // The last argument is the inverse of bInternalCall_: the alive supervision passes true, so
    // the manager receives false.
    mgr->_TIFOnLcFailure(*failedCompID_, frcError_, task, !bInternalCall_);
    return true;
}

// ---- Read-through queries

bool _LcWarden::_ReadThrough(bool (_LcPhase::*query_)() const) const {
    if (!isValid())
        return false;
    const auto lock = _LockDetached(l_);
    const std::shared_ptr<_LcPhase> state = st_.load();
    return state ? ((*state).*query_)() : false;
}

bool _LcWarden::isLcOperable() const { return _ReadThrough(&_LcPhase::isLcOperable); }
bool _LcWarden::isLcCoreOperable() const { return _ReadThrough(&_LcPhase::isLcCoreOperable); }
bool _LcWarden::isLcStarted() const { return _ReadThrough(&_LcPhase::isLcStarted); }
bool _LcWarden::isTaskManagerStarted() const { return _ReadThrough(&_LcPhase::isTaskManagerStarted); }
bool _LcWarden::isFwHubStarted() const { return _ReadThrough(&_LcPhase::isFwHubStarted); }
bool _LcWarden::isMainXTaskStarted() const { return _ReadThrough(&_LcPhase::isMainXTaskStarted); }
bool _LcWarden::isLcStopped() const { return _ReadThrough(&_LcPhase::isLcStopped); }
bool _LcWarden::isTaskManagerStopped() const { return _ReadThrough(&_LcPhase::isTaskManagerStopped); }
bool _LcWarden::isFwHubStopped() const { return _ReadThrough(&_LcPhase::isFwHubStopped); }
bool _LcWarden::isMainXTaskStopped() const { return _ReadThrough(&_LcPhase::isMainXTaskStopped); }
bool _LcWarden::isLcFailed() const { return _ReadThrough(&_LcPhase::isLcFailed); }
bool _LcWarden::isTaskManagerFailed() const { return _ReadThrough(&_LcPhase::isTaskManagerFailed); }
bool _LcWarden::isFwCompFailed() const { return _ReadThrough(&_LcPhase::isFwCompFailed); }
bool _LcWarden::isFwHubFailed() const { return _ReadThrough(&_LcPhase::isFwHubFailed); }
bool _LcWarden::isXTaskFailed() const { return _ReadThrough(&_LcPhase::isXTaskFailed); }
bool _LcWarden::isMainXTaskFailed() const { return _ReadThrough(&_LcPhase::isMainXTaskFailed); }
bool _LcWarden::isMiscCompFailed() const { return _ReadThrough(&_LcPhase::isMiscCompFailed); }
bool _LcWarden::hasLcAnyFailureState() const {
    if (!isValid())
        return false;
    // The shortcut may answer only false. A failure, or a transition under way, falls through to
    // the locked read, which waits for the recording to finish.
    if (const _LcPhase* state = st_.get(); state != nullptr && state->_isSettledFailureFree())
        return false;
    return _ReadThrough(&_LcPhase::hasLcAnyFailureState);
}
bool _LcWarden::_hasLcAnyFailureStateNow() const {
    if (!isValid())
        return false;
    const _LcPhase* state = st_.get();  // kept alive by st_ for the guard's life
    return state != nullptr && state->_hasLcAnyFailureStateNow();
}

// Repeats the steps of _ReadThrough, whose member pointer type fits only Boolean queries without
// arguments; HasLcCompFRC and GetLcCompFrcView do so for the same reason.
std::shared_ptr<_LcFrcPanel> _LcWarden::lcFrcPanel() const {
    if (!isValid())
        return nullptr;
    const auto lock = _LockDetached(l_);
    const std::shared_ptr<_LcPhase> state = st_.load();
    return state ? state->lcFrcPanel() : nullptr;
}

bool _LcWarden::HasLcCompFRC(std::optional<_ELcCompID> lcCID_, const _AbsCoreTask* atask_) {
    if (!isValid())
        return false;
    const auto lock = _LockDetached(l_);
    const std::shared_ptr<_LcPhase> state = st_.load();
    return state ? state->HasLcCompFRC(lcCID_, atask_) : false;
}

std::shared_ptr<_LcFrcPanel> _LcWarden::GetLcCompFrcView(std::optional<_ELcCompID> lcCID_, const _AbsCoreTask* atask_) {
    if (!isValid())
        return nullptr;
    const auto lock = _LockDetached(l_);
    const std::shared_ptr<_LcPhase> state = st_.load();
    return state ? state->GetLcCompFrcView(lcCID_, atask_) : nullptr;
}

// ---- Settings, stop, join, text, release

void _LcWarden::_mst(_ELcWardenState s_) noexcept {
    mst_.store(static_cast<int>(s_), std::memory_order_release);
    { std::lock_guard lock(mstMtx_); }  // orders the store before a resting reader's next look
    // Without the empty lock above, the store and this signal could both fall between a rester's
    // look at the state and its wait; the rester would miss the signal and sleep to its deadline.
    mstChanged_.notify_all();
}

bool _LcWarden::_isThreadRunning() const noexcept {
    const std::optional<_ELcWardenState> st = _threadState();
    // Once the guard is invalid st is empty, which equals none of the three states, so the answer
    // is false.
    return st == _ELcWardenState::ePendingRun || st == _ELcWardenState::eRunning || st == _ELcWardenState::ePendingStop;
}

bool _LcWarden::_RestWhileThreadRuns(long long ms_) const {
    return _TaskKit::SleepMSUntil(ms_, [&](std::chrono::steady_clock::time_point until_) {
        std::unique_lock lock(mstMtx_);
        // Returns the predicate's value, not whether a signal came: a spurious wake-up goes on
        // waiting, and a thread found ended just at the deadline still counts as an early end.
        return mstChanged_.wait_until(lock, until_, [&] { return !_isThreadRunning(); });
    });
}

std::optional<_ELcWardenState> _LcWarden::_threadState() const noexcept {
    if (!isValid())
        return std::nullopt;
    return _mst();
}

bool _LcWarden::_isGStarted() const noexcept {
    return isValid() && static_cast<int>(_mst()) >= static_cast<int>(_ELcWardenState::ePendingRun);
}

void _LcWarden::_GSetLcMonitorImpl(const std::shared_ptr<_LcMonitorImpl>& lcWatchImpl_) {
    if (!lcWatchImpl_)
        return;
    // The gates maker is read now and handed to the view, so a host has to install it before the
    // monitor is set.
    std::shared_ptr<_ILcWardenMon> view = _LcWardenMonOf(lcWatchImpl_, _LcWardenGatesMakerGet());
    if (view)
        m_.store(std::move(view));
}

void _LcWarden::_GUpdateRunCycleLoopTimespanMS(std::optional<long long> rclTSMS_) {
    if (!rclTSMS_ || *rclTSMS_ <= 0) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00347);
        return;
    }
    // Relaxed is enough: the number stands alone and publishes no other data. A refused value
    // leaves the previous period in force.
    f_.store(*rclTSMS_, std::memory_order_relaxed);
}

void _LcWarden::_GStop(std::shared_ptr<_ILcWardenSem> semStartStop_) {
    if (!h_.load() || !_isGRunning() || s_.load())
        return;
    _ILcWardenSem* const mine = semStartStop_.get();
    // Stored before the state changes: a loop that sees ePendingStop and ends at once must already
    // find the semaphore in s_, or its releasing step would pass by and leave the stopper waiting.
    s_.store(std::move(semStartStop_));
    int running = static_cast<int>(_ELcWardenState::eRunning);
    // An exchange and not a plain store, so that a thread which has just reached eDone or eFailed
    // is not set back to ePendingStop. No signal is needed, since a pending stop still counts as
    // running for a rest.
    if (mst_.compare_exchange_strong(running, static_cast<int>(_ELcWardenState::ePendingStop)))
        return;
    // The loop ended meanwhile: take the semaphore back unless the thread took it.
    std::shared_ptr<_ILcWardenSem> held = s_.load();
    // Compared by address, so a semaphore put there by another caller stays. If the thread takes
    // ours between the load and the exchange, the exchange fails and changes nothing.
    if (held.get() == mine)
        (void)s_.compare_exchange_strong(held, nullptr);
}

void _LcWarden::_GJoin() {
    if (!isValid() || !_isGStarted())
        return;
    // A done or failed guard may still be on its way out of its host thread; joining it
    // then costs nothing, and the framework's join answers only once the thread has ended.
    if (const std::shared_ptr<_ILcWardenThread> thread = h_.load())
        thread->Join();
}

void _LcWarden::_ReleaseHeldSem() {
    // Emptying s_ in one exchange lets a single taker release the semaphore, however many threads
    // get here, and makes room for the next _GStop.
    const std::shared_ptr<_ILcWardenSem> sem = s_.exchange(nullptr);
    if (!sem)
        return;
    try {
        sem->release();
    } catch (...) {
        _ReportLcWardenEscape(std::current_exception());
    }
}

std::optional<std::string> _LcWarden::_Render() const {
    if (!isValid())
        return std::nullopt;
    const auto lock = _LockDetached(l_);
    // The name shown is that of the thread state in mst_, not of the lifecycle phase kept in st_.
    return _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLcWarden_ToString_001), _CompactName(_mst()));
}

void _LcWarden::_CleanUpByOwnerRequest() {
    // Unregistering doubles as the claim to the release: of two overlapping calls only one gets
    // true and goes on. A guard refused by _Create never became valid, so it stops here and the
    // hook is not told of it.
    if (!isValid() || !LcwardenUnregister(this))
        return;
    if (const std::shared_ptr<_LcMonData> md = md_.load())
        md->CleanUp();
    if (const std::shared_ptr<_LcPhase> state = st_.load())
        state->CleanUpByOwnerRequest(_myPPass());
    if (const std::shared_ptr<_ILcWardenRunner> runner = msr_.load())
        runner->CleanUp();
    // Turned off before the fields are emptied, so new calls get the neutral answers. Calls
    // already past their test have to cope with null members, as the recordings and queries above
    // do.
    valid_.store(false, std::memory_order_release);
    // A supervision step that overlaps the release may read this 0; LcwardenOffsetOnce tests for
    // it before dividing.
    f_.store(0);
    // Drops the handle only. A later _GJoin returns at once because the guard is invalid, so a
    // caller that needs the thread's end has to join before releasing.
    h_.store(nullptr);
    m_.store(nullptr);
    s_.store(nullptr);
    mi_.store(nullptr);
    md_.store(nullptr);
    {
        // A query that passed its validity test before still finishes on the state it
        // took under the lock; the next one finds none.
        const auto lock = _LockDetached(l_);
        st_.store(nullptr);
    }
    msr_.store(nullptr);
    if (const _LcWardenReleaseHook hook = lcwardenReleaseHook.load())
        hook(*this);
}

}  // namespace velmor
