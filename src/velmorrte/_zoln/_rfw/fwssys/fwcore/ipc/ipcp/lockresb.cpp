/*
 * Turns a type and a count into a usable lock resource, and wraps each subclass hook in a validity
 * check before it and a guard report after it. The type field decides validity: the constructor
 * sets it once the host lock and the counter are in place, and the clean-up empties it before
 * them. Reports carry the current task's id; when the guard, the task manager or a current task is
 * absent, a process-wide list of weak references is updated instead. Mutexes are not reported from
 * the public operations.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockresb.hpp"

#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/basekit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockresg.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirector.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/support/detach_scope.hpp"

#include <algorithm>
#include <mutex>

namespace nb = nanobind;

namespace velmor {

// One switch for all lock resources, on from the start; while it is false neither takes nor gives
// are reported.
std::atomic<bool> _LockResourceBase::bGuardEnabled_{true};

namespace {

// The pending list. Its lock is held for the list's own steps only, so one update
// (look up, then add or remove) stays apart from another thread's.
std::mutex pendingMtx;
std::vector<std::weak_ptr<_LockResourceBase>>& Pending() {
    // Never deleted, so a report made while static objects are being destroyed still finds a live
    // vector.
    static auto* pending = new std::vector<std::weak_ptr<_LockResourceBase>>();  // lives to the end
    return *pending;
}

// Adds (bAdding_) the resource once, or removes it; entries whose resource is gone go too.
void UpdatePending(const std::shared_ptr<_LockResourceBase>& sres_, bool bAdding_) {
    std::lock_guard lock(pendingMtx);
    auto& pending = Pending();
    // Each update also sweeps the list, so entries of dead resources do not pile up, and the
    // search below meets no entry that had already expired.
    std::erase_if(pending, [](const std::weak_ptr<_LockResourceBase>& entry) { return entry.expired(); });
    const auto found = std::ranges::find_if(pending, [&](const auto& entry) { return entry.lock() == sres_; });
    if (bAdding_) {
        // The list tells which resources are pending, not how often they were taken: two takes in
        // a row leave one entry, and the next give removes it.
        if (found == pending.end())
            pending.emplace_back(sres_);
        return;
    }
    // A give whose take went to the guard finds no entry here, and nothing happens.
    if (found != pending.end())
        pending.erase(found);
}

// The bad-use report of a count outside the type's range, as the range checks of the
// common helpers make it. Without an interpreter there is no one to report to.
void ReportCountRange(_ELockResType type_, long long count_) {
    _AttachScope attached;
    if (!attached.canRun())
        return;
    const nb::int_ count(count_);
    // The results are dropped because the constructor has already refused the count; the helpers
    // are called for their report alone, for instance on 2 for a mutex or 0 for a bounded
    // semaphore.
    if (type_ == _ELockResType::eMutex)
        (void)_BaseKit::_CheckRange(count, nb::int_(0), nb::int_(1));
    else
        (void)_BaseKit::_CheckMinRange(count, nb::int_(1));
}

}  // namespace

_LockResourceBase::_LockResourceBase(std::optional<_ELockResType> eLockResType_, std::optional<long long> initialCount_) {
    if (!eLockResType_ || !initialCount_)
        return;
    const _ELockResType type = *eLockResType_;
    const long long count = *initialCount_;
    // A negative eSemaphore count passes this test on purpose of the switch below, which sets
    // bNegativeCount_ instead of making a bad-use report.
    if ((type == _ELockResType::eMutex && (count < 0 || count > 1)) ||
        (type == _ELockResType::eBoundedSemaphore && count < 1)) {
        ReportCountRange(type, count);
        return;
    }
    std::shared_ptr<_HostLock> resLock;
    switch (type) {
    case _ELockResType::eMutex: resLock = std::make_shared<_PyRLock>(); break;
    case _ELockResType::eSemaphore:
        if (count < 0) {
            bNegativeCount_ = true;
            return;
        }
        resLock = std::make_shared<_PySemaphore>(count);
        break;
    case _ELockResType::eBoundedSemaphore: resLock = std::make_shared<_PyBoundedSemaphore>(count); break;
    }
    // Still empty only when the type holds a value outside the three enumerators, which a cast can
    // produce.
    if (!resLock) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00172);
        return;
    }
    // The lock and the counter go in before the type's release store, so a thread that reads a
    // valid type also sees both.
    _SetResLock(std::move(resLock));
    _SetCounter(count);
    type_.store(static_cast<int>(type), std::memory_order_release);
    _SetApiLock(std::make_shared<_PyRLock>());
}

namespace {

// The kept lock that a field names, as a shared reference.
std::shared_ptr<_HostLock> KeptLock(const std::vector<std::shared_ptr<_HostLock>>& kept_, const _HostLock* lock_) {
    if (lock_ == nullptr)
        return nullptr;
    // The fields hold raw pointers; the owning reference is found by address among the kept locks.
    for (const std::shared_ptr<_HostLock>& kept : kept_)
        if (kept.get() == lock_)
            return kept;
    return nullptr;
}

}  // namespace

std::shared_ptr<_PyRLock> _LockResourceBase::_apiLock() const {
    std::lock_guard lock(keptMtx_);
    // The field is read under keptMtx_, so it and the kept list agree. The cast holds because
    // _SetApiLock accepts nothing but a _PyRLock.
    return std::static_pointer_cast<_PyRLock>(KeptLock(kept_, _apiLockRef()));
}

std::shared_ptr<_HostLock> _LockResourceBase::_resLock() const {
    std::lock_guard lock(keptMtx_);
    return KeptLock(kept_, _resLockRef());
}

void _LockResourceBase::_SetApiLock(std::shared_ptr<_PyRLock> val_) {
    std::lock_guard lock(keptMtx_);
    apiLock_.store(val_.get(), std::memory_order_release);
    // Setting a lock again that was stored before adds no second entry, so switching between two
    // locks keeps the list at two.
    if (val_ && !KeptLock(kept_, val_.get()))
        kept_.push_back(std::move(val_));
}

void _LockResourceBase::_SetResLock(std::shared_ptr<_HostLock> val_) {
    std::lock_guard lock(keptMtx_);
    resLock_.store(val_.get(), std::memory_order_release);
    if (val_ && !KeptLock(kept_, val_.get()))
        kept_.push_back(std::move(val_));
}

void _LockResourceBase::_SetCounter(std::optional<long long> val_) noexcept {
    if (!val_) {
        // Only the flag is cleared and the old number stays in counter_, so readers must ask the
        // flag first, as _counter() does.
        bCounter_.store(false, std::memory_order_release);
        return;
    }
    // Number before flag: a reader that sees the flag go from false to true also sees the new
    // number.
    counter_.store(*val_, std::memory_order_release);
    bCounter_.store(true, std::memory_order_release);
}

std::optional<long long> _LockResourceBase::initialCount() const {
    if (!_isValid())
        return std::nullopt;
    return _initialCount();
}

std::optional<long long> _LockResourceBase::counter() const {
    if (!_isValid())
        return std::nullopt;
    _PyRLock* const api = _apiLockRef();
    // A clean-up may empty the API lock after the validity check. It empties the counter first, so
    // this unlocked read then gives none rather than an old number.
    if (api == nullptr)
        return _counter();
    _RLockHold hold(*api);
    return _counter();
}

bool _LockResourceBase::_HelperA() noexcept {
    const std::shared_ptr<_ITTMgr> ttMgr = _TTaskDirector();
    return ttMgr && !ttMgr->_HMDivCH();
}

void _LockResourceBase::_DepInjection(_EDepInjCmd dinjCmd_, bool bEnabled_) noexcept {
    (void)dinjCmd_;
    bGuardEnabled_.store(bEnabled_, std::memory_order_release);
}

std::vector<std::shared_ptr<_LockResourceBase>> _LockResourceBase::_PendingResources() {
    std::lock_guard lock(pendingMtx);
    std::vector<std::shared_ptr<_LockResourceBase>> resources;
    // Expired entries are skipped but stay until the next update; the references returned keep
    // their resources alive as long as the caller holds them.
    for (const auto& entry : Pending())
        if (auto sres = entry.lock())
            resources.push_back(std::move(sres));
    return resources;
}

long long _LockResourceBase::_TryRelease(long long maxTryNum_) {
    (void)maxTryNum_;
    // The base has no takes of its own to give back; a subclass that can do so overrides this.
    return 0;
}

bool _LockResourceBase::Take(const _SyncPeer& syncPeer_) {
    if (!_isValid())
        return false;
    const bool res = _Take();
    if (isMutex() || !res)
        return res;
    if (_IsLockResGuardEnabled())
        _NotifyLockResGuard(true, syncPeer_);
    return res;
}

bool _LockResourceBase::TakeWait(const _Timeout& timeout_) {
    if (!_isValid())
        return false;
    const bool res = _TakeWait(timeout_);
    if (isMutex() || !res)
        return res;
    // No peer is passed here or in TakeNowait, so the guard gets an empty one.
    if (_IsLockResGuardEnabled())
        _NotifyLockResGuard(true);
    return res;
}

bool _LockResourceBase::TakeNowait() {
    if (!_isValid())
        return false;
    const bool res = _TakeNowait();
    if (isMutex() || !res)
        return res;
    if (_IsLockResGuardEnabled())
        _NotifyLockResGuard(true);
    return res;
}

bool _LockResourceBase::Give() {
    if (!_isValid())
        return false;
    const bool isMutexNow = isMutex();  // read before the hook: a clean-up may follow it
    const std::optional<bool> res = _Give();
    // The caller gets false both for a refused give and for a failed host release; res still tells
    // them apart for the report below.
    const bool result = res.value_or(false);
    if (isMutexNow)
        return result;
    if (res && !*res)
        return false;
    // A give whose host release failed is still reported as a give.
    if (_IsLockResGuardEnabled())
        _NotifyLockResGuard(false);
    return result;
}

void _LockResourceBase::_NotifyLockResGuard(bool bAdding_, const _SyncPeer& syncPeer_) {
    // Asked again because a clean-up or a switch-off may have come between the hook and this
    // report.
    if (!_isValid() || !_IsLockResGuardEnabled())
        return;
    // The take itself has already succeeded and stays so; only its report is dropped.
    if (syncPeer_.bForeign) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00173);
        return;
    }
    // Unlike shared_from_this(), this gives null instead of throwing when no shared_ptr owns the
    // object.
    const std::shared_ptr<_LockResourceBase> self = weak_from_this().lock();
    if (!self)
        return;  // not shared-owned: no one else can ever give it back
    const std::shared_ptr<_LockResGuard> guard = _LockResGuard::_GetInstance();
    const std::shared_ptr<_ITTMgr> ttMgr = _TTaskDirector();
    std::optional<long long> taskID;
    if (guard && ttMgr) {
        if (const std::shared_ptr<_AbsCoreTask> task = ttMgr->_GetCurTask())
            taskID = task->dtaskUID();
    }
    // A set taskID implies a non-null guard, since it is filled only when both guard and manager
    // exist; the calls below rely on that.
    if (!taskID) {
        UpdatePending(self, bAdding_);
        return;
    }
    if (bAdding_)
        guard->GuardLockResource(self, taskID, syncPeer_.res);
    else
        guard->DisregardLockResource(self, taskID);
}

void _LockResourceBase::_CleanUp() {
    if (!_isValid())
        return;
    // Emptied first, so new public operations turn back at their validity check, and a second
    // clean-up returns at once.
    type_.store(kNoType, std::memory_order_release);
    _PyRLock* const api = _apiLockRef();
    std::optional<_RLockHold> hold;
    if (api != nullptr)
        hold.emplace(*api);  // the lock object stays alive for this hold although its field empties
    _SetCounter(std::nullopt);
    _SetApiLock(nullptr);
    _SetResLock(nullptr);
}

}  // namespace velmor
