#include "velmorrte/_zoln/_rfw/fwssys/fwmp/xprocessphase.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <utility>

namespace nb = nanobind;

namespace velmor {

_XProcessPhase::_XProcessPhase(_EPState xpState_, nb::object hostProc_, std::shared_ptr<_Mutex> mtx_) {
    {
        const std::lock_guard lock(hMtx_);
        h_ = hostProc_.is_none() ? nb::object() : std::move(hostProc_);
    }
    bA_.store(mtx_ == nullptr, std::memory_order_release);
    st_.store(static_cast<int>(xpState_), std::memory_order_release);
    ma_.store(mtx_ ? std::move(mtx_) : _Mutex::Create(), std::memory_order_release);
}

nb::object _XProcessPhase::_HostProc() {
    const std::lock_guard lock(hMtx_);
    return h_;
}

bool _XProcessPhase::_hasHostProcess() {
    return _HostProc().is_valid();
}

std::pair<_EPState, bool> _XProcessPhase::_ReadUnderMA() {
    const auto cur = static_cast<_EPState>(st_.load(std::memory_order_acquire));
    const nb::object h = _HostProc();
    const bool alive = h.is_valid() && _PyTruth(h.attr("is_alive")());
    _CheckAM(alive, cur);
    return {cur, alive};
}

void _XProcessPhase::_CheckAM(bool alive_, _EPState eCurState_) noexcept {
    const bool expected = _IsPStarted(eCurState_) && !_IsPTerminated(eCurState_);
    const bool mismatch = alive_ != expected;
    if (bM_.load(std::memory_order_acquire) != mismatch)
        bM_.store(mismatch, std::memory_order_release);
}

std::optional<_EPState> _XProcessPhase::GetPStateID() {
    const std::shared_ptr<_Mutex> ma = ma_.load(std::memory_order_acquire);
    if (!ma)
        return std::nullopt;
    const _MutexScope hold(*ma);
    return _ReadUnderMA().first;
}

std::optional<_EPState> _XProcessPhase::SetGetPStateID(_EPState eNewStateID_) {
    const std::shared_ptr<_Mutex> ma = ma_.load(std::memory_order_acquire);
    if (!ma)
        return std::nullopt;
    const _MutexScope hold(*ma);
    auto [cur, alive] = _ReadUnderMA();
    if (cur != eNewStateID_) {
        st_.store(static_cast<int>(eNewStateID_), std::memory_order_release);
        cur = static_cast<_EPState>(st_.load(std::memory_order_acquire));
    }
    _CheckAM(alive, cur);
    return cur;
}

void _XProcessPhase::_UnsetHostProcess() {
    nb::object dropped;
    {
        const std::lock_guard lock(hMtx_);
        dropped = std::move(h_);
    }
    _PyDropAttached(std::move(dropped));  // after the lock: a finalizer may run
}

void _XProcessPhase::_CleanUp() {
    const std::shared_ptr<_Mutex> ma = ma_.load(std::memory_order_acquire);
    if (!ma)
        return;
    if (bA_.load(std::memory_order_acquire))
        ma->CleanUp();
    _UnsetHostProcess();
    bA_.store(false, std::memory_order_release);
    bM_.store(false, std::memory_order_release);
    ma_.store(nullptr, std::memory_order_release);
}

}  // namespace velmor
