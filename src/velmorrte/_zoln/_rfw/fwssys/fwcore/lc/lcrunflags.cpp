/*
 * Keeps the process-wide run state as a bit mask that one writer path changes under the object's
 * lock and then publishes through atomics for lock-free queries. Flags within a pair move one way,
 * so a shutdown, once begun, stays visible. The first write that begins one also calls the
 * registered listener, after the lock is released.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcrunflags.hpp"

namespace velmor {

namespace {

// The registered run state: written once on the start-up path, read on hot paths.
std::mutex sgltnMtx;
std::shared_ptr<_HCLZ> sgltn VELMOR_GUARDED_BY(sgltnMtx);

std::atomic<void (*)()> shutdownListener{nullptr};

}  // namespace

std::shared_ptr<_HCLZ> _HCLZ::_Create() {
    auto rs = std::make_shared<_HCLZ>();
    std::lock_guard lock(sgltnMtx);
    if (!sgltn)
        sgltn = rs;
    // Returns the new object even when another one is registered already; such an object keeps a
    // state of its own.
    return rs;
}

std::shared_ptr<_HCLZ> _HCLZ::_HMLZBA() {
    {
        std::lock_guard lock(sgltnMtx);
        if (sgltn)
            return sgltn;
    }
    // Called after the block has released sgltnMtx, because _Create locks it again and the mutex
    // is not recursive.
    return _Create();
}

// The flag queries read the mask the last write call published: a whole call's state,
// without the lock (the queues and the message path ask them per operation).
bool _HCLZ::_HMLZAA() const {
    return PublishedIs(_HCLZK::eRStLcNormal);
}
bool _HCLZ::_HMLZAB() const {
    return PublishedIs(_HCLZK::eRStLcFailure);
}
bool _HCLZ::_HMLZAC() const {
    return sd_.load(std::memory_order_acquire);
}
bool _HCLZ::_HMLZAD() const {
    return PublishedIs(_HCLZK::eRStFwSSMRunning, _HCLZK::eRStFwSSMExpired);
}
bool _HCLZ::_HMLZAE() const {
    return PublishedIs(_HCLZK::eRStFwSSMRunning);
}
bool _HCLZ::_HMLZAF() const {
    return PublishedIs(_HCLZK::eRStFwSSMExpired);
}
bool _HCLZ::_HMLZAG() const {
    return PublishedIs(_HCLZK::eRStCsdsRnunning, _HCLZK::eRStCsdsStopped);
}
bool _HCLZ::_HMLZAH() const {
    return PublishedIs(_HCLZK::eRStCsdsRnunning);
}
bool _HCLZ::_HMLZAJ() const {
    return PublishedIs(_HCLZK::eRStCsdsStopped);
}
std::optional<_ELcSDRequest> _HCLZ::_HMLZAK() const {
    // The phase is not part of the published mask, so this query has to take the lock.
    std::lock_guard lock(l_);
    return cph_;
}
bool _HCLZ::_HMLZBB() const {
    return PublishedIs(_HCLZK::eRStFwSSMRunning, _HCLZK::eRStCsdsRnunning);
}

_HCLZK _HCLZ::_mask() const {
    std::lock_guard lock(l_);
    return bm_;
}
bool _HCLZ::_byMainRunner() const {
    std::lock_guard lock(l_);
    return bMR_;
}

void _HCLZ::_Set(_HCLZK f_) {
    if (!_IsSet(f_))
        bm_ = static_cast<_HCLZK>(static_cast<int>(bm_) | static_cast<int>(f_));
}
void _HCLZ::_Clear(_HCLZK f_) {
    if (_IsSet(f_))
        bm_ = static_cast<_HCLZK>(static_cast<int>(bm_) & ~static_cast<int>(f_));
}

void _HCLZ::_SetShutdownListener(void (*listener_)()) noexcept {
    shutdownListener.store(listener_, std::memory_order_release);
}

void _HCLZ::_HMLZBC(const _HCLZWrite& w_) { (void)WriteIf(w_, false); }

bool _HCLZ::_HMLZBCUnlessEngaged(const _HCLZWrite& w_) { return WriteIf(w_, true); }

bool _HCLZ::WriteIf(const _HCLZWrite& w_, bool bUnlessEngaged_) {
    bool started = false;
    {
        std::lock_guard lock(l_);
        using enum _HCLZK;
        // Refuses before anything is written, so mask, phase and sd_ stay untouched.
        if (bUnlessEngaged_ && (_IsSet(eRStFwSSMRunning) || _IsSet(eRStFwSSMExpired)))
            return false;
        // Relaxed is enough here, since sd_ is written only under l_, which this thread holds.
        const bool before = sd_.load(std::memory_order_relaxed);
        _Write(w_);
        const bool after = _IsSet(eRStFwSSMRunning) || _IsSet(eRStFwSSMExpired) || _IsSet(eRStCsdsRnunning) || _IsSet(eRStCsdsStopped);
        pm_.store(static_cast<int>(bm_), std::memory_order_release);
        sd_.store(after, std::memory_order_release);
        // True only for the step from no shutdown to shutdown. Example: mask 1 with bFwssmEnabled_
        // becomes 5 and starts one; a later bFwssmExpired_ gives 9, but before is already true, so
        // the listener is not called again.
        started = after && !before;
    }
    if (!started)
        return true;
    if (void (*listener)() = shutdownListener.load(std::memory_order_acquire))
        listener();
    return true;
}

void _HCLZ::_Write(const _HCLZWrite& w_) {
    using enum _HCLZK;
    // Failure is final: once set, normal never comes back.
    if (w_.bFailure_) {
        _Clear(eRStLcNormal);
        _Set(eRStLcFailure);
    } else if (!_IsSet(eRStLcFailure)) {
        _Set(eRStLcNormal);
    }
    // Each pair moves running -> final only; a final flag without running is ignored.
    if (w_.bFwssmEnabled_ && !_IsSet(eRStFwSSMExpired))
        _Set(eRStFwSSMRunning);
    // Tested after the enable step, so one call with both flags passes through running to expired:
    // 1 becomes 5, then 9.
    if (w_.bFwssmExpired_ && _IsSet(eRStFwSSMRunning)) {
        _Clear(eRStFwSSMRunning);
        _Set(eRStFwSSMExpired);
    }
    if (w_.bCsdsEnabled_ && !_IsSet(eRStCsdsStopped))
        _Set(eRStCsdsRnunning);
    if (w_.bCsdsStopped_ && _IsSet(eRStCsdsRnunning)) {
        _Clear(eRStCsdsRnunning);
        _Set(eRStCsdsStopped);
    }
    // The main-runner mark changes only together with a phase; without one, bSDByMR is ignored.
    if (w_.sdPhase_.has_value()) {
        cph_ = w_.sdPhase_;
        bMR_ = w_.bSDByMR;
    }
}

}  // namespace velmor
