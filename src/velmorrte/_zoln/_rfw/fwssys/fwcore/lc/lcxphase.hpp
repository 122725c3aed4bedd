#pragma once
// The lifecycle's execution phases as bit flags and the KPI ids of its start-up time
// points; the marker base of the objects that may drive the phase history, and the
// process-wide history itself. The enumerations and their queries are pure; a history
// may be read and changed from any thread (its own lock guards the mask).
// Its locks in the one lock order: docs/lock-order.md.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2.hpp"
#include "velmorrte/support/annotations.hpp"
#include "velmorrte/support/enum_table.hpp"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

namespace velmor {

#define VELMOR_LC_XPHASES_(X)                                                                                 \
    X(eIdle, 0) X(ePreConfigPhase, 1) X(eConfigPhase, 2) X(eSemiBoostPhase, 4) X(eFullBoostPhase, 8)            \
    X(eCustomSetupPhase, 16) X(eRuntimePhase, 32) X(eMxtAutoStartPhase, 64) X(eMxtPostStartPhase, 128)          \
    X(eJoinPhase, 256) X(eStopPhase, 512) X(eShutdownPhase, 1024) X(eSetupPassed, 65536)                        \
    X(eMxtStartPassed, 131072) X(eShutdownPassed, 262144) X(eStopPassed, 524288) X(eJoinPassed, 1048576)        \
    X(eLcSetupFailure, 268435456) X(eLcRuntimeFailure, 536870912)
VELMOR_ENUM_CLASS(_ELcXPhase, std::uint32_t, VELMOR_LC_XPHASES_)
#undef VELMOR_LC_XPHASES_

#define VELMOR_LC_KPI_IDS_(X)                                                                                 \
    X(eFwStartRequest, 2411) X(eTextDBFirstFetch, 2412) X(eTextDBCreate, 2413) X(eLcConfigStart, 2414)          \
    X(eLcLogApiOperationalStart, 2415) X(eLcLogApiOperationalEnd, 2416) X(eLcConfigEnd, 2417)                   \
    X(eLcBoostStart, 2418) X(eLcBoostEnd, 2419) X(eLcCustomSetupStart, 2420) X(eLcCustomSetupEnd, 2421)         \
    X(eMxtStartStart, 2422) X(eMxtStartEnd, 2423) X(eMxtStopped, 2424) X(eLcShutdownStart, 2425)                \
    X(eLcShutdownEnd, 2426) X(eLogApiCreate, 2427) X(eLogApiDestroy, 2428) X(eTerminalModeStart, 2429)          \
    X(eTerminalModeEnd, 2430) X(eAutoStopEnabledStart, 2431) X(eAutoStopEnabledEnd, 2432)
VELMOR_ENUM_CLASS(_ELcKpiID, int, VELMOR_LC_KPI_IDS_)
#undef VELMOR_LC_KPI_IDS_

// ---- Phase masks: a value is any OR of phases.

[[nodiscard]] constexpr std::uint32_t _PhaseBits(_ELcXPhase e_) noexcept { return static_cast<std::uint32_t>(e_); }
[[nodiscard]] constexpr _ELcXPhase operator|(_ELcXPhase a_, _ELcXPhase b_) noexcept {
    return static_cast<_ELcXPhase>(_PhaseBits(a_) | _PhaseBits(b_));
}

// The band of the eight transitional phases, ePreConfigPhase to eMxtPostStartPhase.
inline constexpr std::uint32_t kLcTransitionalPhases = 0xFF;

// A phase query of a value: with bExclusively_ the value is that phase and nothing else,
// without it the value shares a bit with the phase (so eIdle is never set).
[[nodiscard]] constexpr bool _IsLcXPhase(std::uint32_t value_, _ELcXPhase phase_, bool bExclusively_ = false) noexcept {
    return bExclusively_ ? value_ == _PhaseBits(phase_) : (value_ & _PhaseBits(phase_)) != 0;
}
[[nodiscard]] constexpr bool _IsLcFailureFree(std::uint32_t value_) noexcept {
    return !_IsLcXPhase(value_, _ELcXPhase::eLcSetupFailure) && !_IsLcXPhase(value_, _ELcXPhase::eLcRuntimeFailure);
}
// Exactly one failure marker: the phases a history takes without a driver.
[[nodiscard]] constexpr bool _IsLcFailureState(std::uint32_t value_) noexcept {
    return _IsLcXPhase(value_, _ELcXPhase::eLcSetupFailure, true) ||
           _IsLcXPhase(value_, _ELcXPhase::eLcRuntimeFailure, true);
}
[[nodiscard]] constexpr bool _IsTransitionalMxtStartPhase(std::uint32_t value_) noexcept {
    return _IsLcXPhase(value_, _ELcXPhase::eMxtAutoStartPhase, true) ||
           _IsLcXPhase(value_, _ELcXPhase::eMxtPostStartPhase, true);
}

// ---- The drivers and the history.

// The marker base of the objects that may record phases other than the failure
// markers: the lifecycle manager and the lifecycle monitor. Released by its owner only.
class _LcXPhaseDriver : public _ProtAbsSlotsObject {
public:
    explicit _LcXPhaseDriver(long long ppass_) noexcept : _ProtAbsSlotsObject(ppass_) {}
};

// How far the framework's lifecycle has come: a new history holds ePreConfigPhase.
// Every query is neutral once the owner has released it (isFailureFree true, the rest
// false), and changes then do nothing. Refusals are reported as failed internal checks
// after the lock is released; the lock is a leaf.
class _LcXPhaseHistory : public _ProtAbsSlotsObject {
public:
    explicit _LcXPhaseHistory(long long ppass_) noexcept : _ProtAbsSlotsObject(ppass_) {}

    [[nodiscard]] bool isValid() const VELMOR_EXCLUDES(l_);
    // Without l_: every send asks it, under the process failure state's leaf lock.
    [[nodiscard]] bool isFailureFree() const noexcept;
    [[nodiscard]] bool hasReachedRuntimePhase() const VELMOR_EXCLUDES(l_);
    [[nodiscard]] bool hasPassedConfigPhase() const VELMOR_EXCLUDES(l_);
    [[nodiscard]] bool hasPassedBoostPhase() const VELMOR_EXCLUDES(l_);
    [[nodiscard]] bool hasPassedCustomSetupPhase() const VELMOR_EXCLUDES(l_);
    [[nodiscard]] bool hasPassedSetupPhase() const VELMOR_EXCLUDES(l_);
    [[nodiscard]] bool hasPassedMxtStartPhase() const VELMOR_EXCLUDES(l_);
    [[nodiscard]] bool hasPassedTeardownPhase() const VELMOR_EXCLUDES(l_);
    [[nodiscard]] bool hasLcSetupFailure() const VELMOR_EXCLUDES(l_);
    [[nodiscard]] bool hasLcRuntimeFailure() const VELMOR_EXCLUDES(l_);
    // eExecState_ shares a bit with the mask (eIdle never does).
    [[nodiscard]] bool IsLcExecutionStateSet(_ELcXPhase eExecState_) const VELMOR_EXCLUDES(l_);
    // The mask, or nothing once released.
    [[nodiscard]] std::optional<_ELcXPhase> _mask() const VELMOR_EXCLUDES(l_);

    // Records or withdraws a phase. Any phase but a failure marker needs a driver, or
    // VFE_00325 (adding) or VFE_00326 (removing) is reported and nothing changes.
    void _AddExecutionState(_ELcXPhase eExecState_, const _LcXPhaseDriver* lcExecStateDriver_ = nullptr)
        VELMOR_EXCLUDES(l_);
    void _RemoveExecutionState(_ELcXPhase eExecState_, const _LcXPhaseDriver* lcExecStateDriver_ = nullptr)
        VELMOR_EXCLUDES(l_);
    // Whether a later transitional phase than eExecState_ (strictly between
    // ePreConfigPhase and eJoinPhase, else VFE_00327 and false) has been recorded; the
    // runtime phase counts as passed once reached, every phase once the set-up passed.
    [[nodiscard]] bool _HasPassedTransitionalExecutionState(_ELcXPhase eExecState_) const VELMOR_EXCLUDES(l_);

    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override {
        return hook_ == _EAOHook::eToString || hook_ == _EAOHook::eCleanUpByOwnerRequest;
    }
    [[nodiscard]] std::string _ToString() override { return {}; }
    void _CleanUpByOwnerRequest() override VELMOR_EXCLUDES(l_);

private:
    enum class _EChange { eAdd, eRemove };
    void _Change(_ELcXPhase eExecState_, const _LcXPhaseDriver* driver_, _EChange change_) VELMOR_EXCLUDES(l_);
    [[nodiscard]] bool _IsSet(_ELcXPhase phase_) const VELMOR_EXCLUDES(l_);

    // The mask's copy for the lock-free query, stored with every change under l_.
    void Mirror() VELMOR_REQUIRES(l_);

    static constexpr std::int64_t kNoMask = -1;
    mutable std::mutex l_;  // guards the mask
    std::optional<std::uint32_t> m_ VELMOR_GUARDED_BY(l_) = _PhaseBits(_ELcXPhase::ePreConfigPhase);
    std::atomic<std::int64_t> mirror_{_PhaseBits(_ELcXPhase::ePreConfigPhase)};  // m_, or kNoMask
};

}  // namespace velmor
