#pragma once
// The states of a child process (_EPState) and the holder of one child's state with its
// host process object (_XProcessPhase). Reads and changes of the state run under the
// holder's re-entrant mutex, which is asked the host process's liveness with it held;
// validity, _UnsetHostProcess and the clean-up take no lock, so the owner cleans up only
// while no other thread is inside a read or change. Needs an attached thread.
// Its locks in the one lock order: docs/lock-order.md.
#include <nanobind/nanobind.h>

#include "velmorrte/support/annotations.hpp"
#include "velmorrte/support/enum_table.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace velmor {

#define VELMOR_EPSTATE_MEMBERS(X) X(ePInitialized, 30) X(ePRunning, 31) X(ePDone, 32) X(ePFailed, 33) X(ePTermByCmd, 34)

VELMOR_ENUM_CLASS(_EPState, int, VELMOR_EPSTATE_MEMBERS)

[[nodiscard]] constexpr bool _IsPStarted(_EPState s_) noexcept { return s_ > _EPState::ePInitialized; }
[[nodiscard]] constexpr bool _IsPTerminated(_EPState s_) noexcept { return s_ > _EPState::ePRunning; }

class _Mutex;

class _XProcessPhase final : public _AbsSlotsObject {
public:
    // mtx_ null: the holder makes its own mutex. hostProc_ may be None.
    _XProcessPhase(_EPState xpState_, nanobind::object hostProc_, std::shared_ptr<_Mutex> mtx_);
    // An holder refused at construction: invalid from the start.
    _XProcessPhase() noexcept = default;
    ~_XProcessPhase() override { _UnsetHostProcess(); }
    _XProcessPhase(const _XProcessPhase&) = delete;
    _XProcessPhase& operator=(const _XProcessPhase&) = delete;

    [[nodiscard]] bool isValid() const noexcept { return ma_.load(std::memory_order_acquire) != nullptr; }

    // The current state; none when invalid. Blocks on the mutex (detached).
    [[nodiscard]] std::optional<_EPState> GetPStateID();
    // Stores newState_ when it differs and answers the state afterwards; none when invalid.
    [[nodiscard]] std::optional<_EPState> SetGetPStateID(_EPState eNewStateID_);
    // Forgets the host process: later reads see it as not alive.
    void _UnsetHostProcess();

    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override { return hook_ == _EAOHook::eCleanUp; }
    void _CleanUp() override;

    // For tests: whether the liveness last observed differs from the state's, and
    // whether the holder made its mutex itself.
    [[nodiscard]] bool _isAliveMismatch() const noexcept { return bM_.load(std::memory_order_acquire); }
    [[nodiscard]] bool _ownsMutex() const noexcept { return bA_.load(std::memory_order_acquire); }
    [[nodiscard]] bool _hasHostProcess();

private:
    // The current state and the liveness observed; needs ma_ held.
    [[nodiscard]] std::pair<_EPState, bool> _ReadUnderMA();
    void _CheckAM(bool alive_, _EPState eCurState_) noexcept;
    [[nodiscard]] nanobind::object _HostProc();

    std::atomic<std::shared_ptr<_Mutex>> ma_;  // null: invalid; guards the state's read-compare-write
    std::atomic<int> st_{static_cast<int>(_EPState::ePInitialized)};  // written under ma_
    std::atomic<bool> bM_{false};  // recorded only
    std::atomic<bool> bA_{false};  // fixed at construction
    std::mutex hMtx_;              // guards h_ alone: _UnsetHostProcess takes no ma_
    nanobind::object h_ VELMOR_GUARDED_BY(hMtx_);
};

}  // namespace velmor
