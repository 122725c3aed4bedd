#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcreclock_py.hpp"

#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {

namespace {

// The host lock waits and detaches itself (its acquire lets other threads run), so a
// take only has to be attached to call it.
class _LcRecHostLock final : public _ILcHostLock {
public:
    explicit _LcRecHostLock(nb::handle lock_) : lock_(nb::borrow(lock_)) {}
    ~_LcRecHostLock() override { _PyDropAttached(std::move(lock_)); }

    void _HostTake() override {
        const _AttachScope attached;
        if (attached.canRun())  // else the host is gone, and its lock with it
            (void)lock_.attr("acquire")();
    }
    // A refused release (a lock not held) is reported as unraisable: a give may run
    // where nothing can receive an exception.
    bool _HostGive() override {
        const _AttachScope attached;
        if (!attached.canRun())
            return false;
        try {
            (void)lock_.attr("release")();
            return true;
        } catch (nb::python_error& e) {
            e.discard_as_unraisable(lock_);
            return false;
        }
    }
    // Asked of a lock that can tell (threading.RLock can); any other says no.
    bool _HostIsOwnedByCaller() const override {
        const _AttachScope attached;
        if (!attached.canRun())
            return false;
        const nb::object isOwned = nb::getattr(lock_, "_is_owned", nb::none());
        return !isOwned.is_none() && _PyTruth(isOwned());
    }

    [[nodiscard]] nb::handle _object() const noexcept { return lock_; }

private:
    nb::object lock_;
};

}  // namespace

std::shared_ptr<_LcRecLock> _LcRecLockOfPy(nb::handle lock_) {
    if (lock_.is_none())
        return nullptr;
    return std::make_shared<_LcRecLock>(std::make_unique<_LcRecHostLock>(lock_));
}

nb::object _LcRecLockHostObject(const std::shared_ptr<_LcRecLock>& lock_) {
    const auto* host = lock_ ? dynamic_cast<const _LcRecHostLock*>(lock_->_hostLock()) : nullptr;
    return host ? nb::borrow(host->_object()) : nb::none();
}

}  // namespace velmor
