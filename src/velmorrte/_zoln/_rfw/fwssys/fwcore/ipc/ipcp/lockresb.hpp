#pragma once
// _LockResourceBase: the base of the framework's mutex and semaphores. It keeps the
// resource type, a counter, a re-entrant API lock and the host lock or semaphore on which
// takers block; its public Take, TakeWait, TakeNowait and Give check validity, run the
// subclass's hook and report every successful take and give of a semaphore to the
// lock-resource guard, or, while that cannot be reached, to the pending list.
// Lock resources are made by std::make_shared (their Create functions): the guard and
// the pending list know them by shared and weak ownership. Any thread may call any
// public operation. Lock order: a take waits on the resource lock holding nothing, then
// takes the API lock for its bookkeeping; a give holds the API lock while it releases
// the resource lock (a mutex's take and give keep their bookkeeping under the resource
// lock alone); the guard lock comes before any API lock; reports to the guard and to the
// logging interface happen with no lock of the resource held.
// Its locks in the one lock order: docs/lock-order.md.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/gdeadline.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/hostlocks.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmor {

#define VELMOR_LOCK_RES_TYPES(X) X(eMutex, 0) X(eSemaphore, 1) X(eBoundedSemaphore, 2)
VELMOR_ENUM_CLASS(_ELockResType, int, VELMOR_LOCK_RES_TYPES)

class _LockResourceBase;

// The peer of a take, which the guard records with it: none, a lock resource, or (from
// Python) something else, which the report to the guard refuses.
struct _SyncPeer {
    std::shared_ptr<_LockResourceBase> res;
    bool bForeign = false;
};

class _LockResourceBase : public _AbsSlotsObject, public std::enable_shared_from_this<_LockResourceBase> {
public:
    using _ELockResType = ::velmor::_ELockResType;

    _LockResourceBase(const _LockResourceBase&) = delete;
    _LockResourceBase& operator=(const _LockResourceBase&) = delete;

    // Public operations: false from an invalid object, which runs no hook. Take waits
    // without limit, TakeWait at most the timeout (0: without limit), TakeNowait not at
    // all; the waits detach, and an interrupted wait throws nanobind::python_error.
    [[nodiscard]] bool Take(const _SyncPeer& syncPeer_ = {});
    [[nodiscard]] bool TakeWait(const _Timeout& timeout_);
    [[nodiscard]] bool TakeNowait();
    [[nodiscard]] bool Give();

    [[nodiscard]] bool isMutex() const noexcept { return _type() == _ELockResType::eMutex; }
    [[nodiscard]] bool isSemaphore() const noexcept { return _type() == _ELockResType::eSemaphore; }
    [[nodiscard]] bool isBoundedSemaphore() const noexcept { return _type() == _ELockResType::eBoundedSemaphore; }
    [[nodiscard]] bool isBinarySemaphore() const { return isBoundedSemaphore() && _initialCount() == 1; }
    [[nodiscard]] std::optional<long long> initialCount() const;  // none when invalid
    [[nodiscard]] std::optional<long long> counter() const;       // none when invalid; under the API lock

    // ---- For the subclasses and the guard.

    // Inline, as the counter: every take and give of a mutex asks it.
    [[nodiscard]] bool _isValid() const noexcept { return type_.load(std::memory_order_acquire) != kNoType; }
    [[nodiscard]] std::optional<_ELockResType> _type() const noexcept {
        const int type = type_.load(std::memory_order_acquire);
        if (type == kNoType)
            return std::nullopt;
        return static_cast<_ELockResType>(type);
    }
    [[nodiscard]] virtual std::optional<long long> _initialCount() const { return 0; }
    // The counter field itself; the callers hold the API lock where it matters.
    // Inline: a mutex's every take and give reads and moves it.
    [[nodiscard]] std::optional<long long> _counter() const noexcept {
        if (!bCounter_.load(std::memory_order_acquire))
            return std::nullopt;
        return counter_.load(std::memory_order_acquire);
    }
    void _SetCounter(std::optional<long long> val_) noexcept;
    void _IncCounter() noexcept {  // nothing when the counter is none
        if (bCounter_.load(std::memory_order_acquire))
            counter_.fetch_add(1, std::memory_order_acq_rel);
    }
    void _DecCounter() noexcept {  // nothing when the counter is none; no lower bound
        if (bCounter_.load(std::memory_order_acquire))
            counter_.fetch_sub(1, std::memory_order_acq_rel);
    }
    // The counter moved by the one thread that moves it (a mutex's holder): a load and a
    // store, not a read-modify-write; nothing when the counter is none.
    void _StepCounterAsSoleWriter(long long by_) noexcept {
        if (bCounter_.load(std::memory_order_acquire))
            counter_.store(counter_.load(std::memory_order_relaxed) + by_, std::memory_order_release);
    }
    // The lock fields. A lock once stored lives as long as the resource, so a thread that
    // still holds or waits on it after its field was emptied keeps using it safely.
    [[nodiscard]] std::shared_ptr<_PyRLock> _apiLock() const;
    void _SetApiLock(std::shared_ptr<_PyRLock> val_);
    [[nodiscard]] std::shared_ptr<_HostLock> _resLock() const;
    // val_ must be of the kind the type asks for (a _PyRLock for a mutex, a semaphore of
    // the type's kind otherwise), or none.
    void _SetResLock(std::shared_ptr<_HostLock> val_);
    // The same fields without a reference: what the take and give hooks use.
    [[nodiscard]] _PyRLock* _apiLockRef() const noexcept { return apiLock_.load(std::memory_order_acquire); }
    [[nodiscard]] _HostLock* _resLockRef() const noexcept { return resLock_.load(std::memory_order_acquire); }

    [[nodiscard]] static bool _IsLockResGuardEnabled() noexcept { return bGuardEnabled_.load(std::memory_order_acquire); }
    // True while the task manager exists and no shutdown is under way: the subclasses
    // report their errors only then.
    [[nodiscard]] static bool _HelperA() noexcept;
    // The class's injection entry: switches the guard reports on or off; dinjCmd_ is not
    // looked at.
    static void _DepInjection(_EDepInjCmd dinjCmd_, bool bEnabled_) noexcept;

    // The semaphores whose takes could not be reported, known weakly: a resource no one
    // holds any more leaves the list by itself. For diagnosis and tests.
    [[nodiscard]] static std::vector<std::shared_ptr<_LockResourceBase>> _PendingResources();

    // ---- Hooks.

    [[nodiscard]] virtual bool _Take() = 0;
    [[nodiscard]] virtual bool _TakeWait(const _Timeout& timeout_) = 0;
    [[nodiscard]] virtual bool _TakeNowait() = 0;
    // True given, false refused, none when the host refused the release.
    [[nodiscard]] virtual std::optional<bool> _Give() = 0;
    // Gives back at most maxTryNum_ takes of an ended task; the number given back.
    [[nodiscard]] virtual long long _TryRelease(long long maxTryNum_ = 1);

    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override {
        return hook_ == _EAOHook::eCleanUp || hook_ == _EAOHook::eToString;
    }
    void _CleanUp() override;
    [[nodiscard]] std::string _ToString() override { return _Text(_ClassName()).value_or(std::string()); }
    // The string form with the given class name, or none (the base has no text).
    [[nodiscard]] virtual std::optional<std::string> _Text(std::string_view className_) {
        (void)className_;
        return std::nullopt;
    }
    // The class name of the string form when C++ asks for it.
    [[nodiscard]] virtual std::string_view _ClassName() const noexcept { return "_LockResourceBase"; }

    // Whether a negative count of a counting semaphore stopped the construction: the
    // host refuses such a semaphore with its value error, which the Python face raises.
    [[nodiscard]] bool _isNegativeCountRefused() const noexcept { return bNegativeCount_; }

protected:
    // A none type or count: the caller's own checks refused the argument (and reported
    // it); the object stays invalid. Otherwise the count is checked for the type (0 or
    // 1 for a mutex, at least 1 for a bounded semaphore; reported as bad use) and the
    // host lock and the API lock are made.
    _LockResourceBase(std::optional<_ELockResType> eLockResType_, std::optional<long long> initialCount_);

    // A lock resource for the reports of a subclass, known while it is shared-owned.
    void _NotifyLockResGuard(bool bAdding_, const _SyncPeer& syncPeer_ = {});

private:
    static constexpr int kNoType = -1;
    static std::atomic<bool> bGuardEnabled_;  // defined once in the core library

    std::atomic<int> type_{kNoType};  // a _ELockResType value; kNoType: invalid
    std::atomic<bool> bCounter_{false};
    std::atomic<long long> counter_{0};
    std::atomic<_PyRLock*> apiLock_{nullptr};
    std::atomic<_HostLock*> resLock_{nullptr};
    // Every lock ever stored in a field; held for bookkeeping only.
    mutable std::mutex keptMtx_;
    std::vector<std::shared_ptr<_HostLock>> kept_ VELMOR_GUARDED_BY(keptMtx_);
    bool bNegativeCount_ = false;  // set by the constructor only
};

}  // namespace velmor
