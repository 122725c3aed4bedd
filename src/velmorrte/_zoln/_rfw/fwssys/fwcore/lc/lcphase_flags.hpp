#pragma once
// The lifecycle state's vocabulary: the state mask's flags, the transition requests a
// component's start, stop or failure turns into, the kinds of failure reporter, and the
// table that maps a component and a request to its flags. Immutable values; any thread.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcconsts.hpp"
#include "velmorrte/support/enum_table.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace velmor {

// Started bits in group order, stopped bits in reverse group order, failed bits in
// group order: every failed bit is above every started and stopped bit.
#define VELMOR_LC_PHASE_FLAGS_(X)                                                                           \
    X(ebfIdle, 0) X(ebfLcStarted, 1) X(ebfTMgrStarted, 2) X(ebfFwCompStarted, 4) X(ebfFwHubStarted, 8)        \
    X(ebfUThreadStarted, 16) X(ebfXTaskStarted, 32) X(ebfMainXTaskStarted, 64) X(ebfMiscCompStarted, 128)     \
    X(ebfMiscCompStopped, 256) X(ebfMainXTaskStopped, 512) X(ebfXTaskStopped, 1024)                          \
    X(ebfUThreadStopped, 2048) X(ebfFwHubStopped, 4096) X(ebfFwCompStopped, 8192) X(ebfTMgrStopped, 16384)   \
    X(ebfLcStopped, 32768) X(ebfLcFailed, 65536) X(ebfTMgrFailed, 131072) X(ebfFwCompFailed, 262144)         \
    X(ebfFwHubFailed, 524288) X(ebfUThreadFailed, 1048576) X(ebfXTaskFailed, 2097152)                        \
    X(ebfMainXTaskFailed, 4194304) X(ebfMiscCompFailed, 8388608)
VELMOR_ENUM_CLASS(_ELcPhaseFlag, std::uint32_t, VELMOR_LC_PHASE_FLAGS_)
#undef VELMOR_LC_PHASE_FLAGS_

// A request's value follows its group leader's: Failed is the leader's (negative),
// Started its negation, Stopped one less; so Started ends in 1 and Stopped in 0.
[[nodiscard]] constexpr int _TrFailed(_ELcCompID leader_) { return static_cast<int>(leader_); }
[[nodiscard]] constexpr int _TrStarted(_ELcCompID leader_) { return -_TrFailed(leader_); }
[[nodiscard]] constexpr int _TrStopped(_ELcCompID leader_) { return _TrStarted(leader_) - 1; }

#define VELMOR_LC_TRANS_REQ_GROUP_(X, G, L) \
    X(e##G##Failed, _TrFailed(_ELcCompID::L)) X(e##G##Started, _TrStarted(_ELcCompID::L)) X(e##G##Stopped, _TrStopped(_ELcCompID::L))
#define VELMOR_LC_TRANS_REQS_(X)                                                                           \
    VELMOR_LC_TRANS_REQ_GROUP_(X, Lc, eLcDirector) VELMOR_LC_TRANS_REQ_GROUP_(X, TMgr, eTMgr)                \
    VELMOR_LC_TRANS_REQ_GROUP_(X, FwSrv, eFwSrv) VELMOR_LC_TRANS_REQ_GROUP_(X, XTask, eXTask)               \
    VELMOR_LC_TRANS_REQ_GROUP_(X, MiscComp, eMiscComp)
VELMOR_ENUM_CLASS(_ELcPhaseTransReq, int, VELMOR_LC_TRANS_REQS_)
#undef VELMOR_LC_TRANS_REQS_
#undef VELMOR_LC_TRANS_REQ_GROUP_

#define VELMOR_FRC_REC_TASK_TYPES_(X) X(eByHThrd, 0) X(eByThrd, 1) X(eByTsk, 2)
VELMOR_ENUM_CLASS(_EFrcRecTaskType, int, VELMOR_FRC_REC_TASK_TYPES_)
#undef VELMOR_FRC_REC_TASK_TYPES_

// ---- Masks: any OR of flags.

[[nodiscard]] constexpr std::uint32_t _LcBits(_ELcPhaseFlag f_) noexcept { return static_cast<std::uint32_t>(f_); }
[[nodiscard]] constexpr _ELcPhaseFlag operator|(_ELcPhaseFlag a_, _ELcPhaseFlag b_) noexcept {
    return static_cast<_ELcPhaseFlag>(_LcBits(a_) | _LcBits(b_));
}

[[nodiscard]] constexpr bool IsLcIdle(_ELcPhaseFlag m_) noexcept { return _LcBits(m_) == 0; }
// Overlap: a combined flag counts as set when any one of its bits is.
[[nodiscard]] constexpr bool IsLcBitFlagSet(_ELcPhaseFlag m_, _ELcPhaseFlag f_) noexcept {
    return (_LcBits(m_) & _LcBits(f_)) != 0;
}
[[nodiscard]] constexpr _ELcPhaseFlag AddLcBitFlag(_ELcPhaseFlag m_, _ELcPhaseFlag f_) noexcept { return m_ | f_; }
[[nodiscard]] constexpr _ELcPhaseFlag RemoveLcBitFlag(_ELcPhaseFlag m_, _ELcPhaseFlag f_) noexcept {
    return static_cast<_ELcPhaseFlag>(_LcBits(m_) & ~_LcBits(f_));
}
// 0 or exactly one member's value.
[[nodiscard]] constexpr bool IsLcBitMaskExclusive(long long m_) noexcept {
    for (const _EnumEntry& e : _EnumTable<_ELcPhaseFlag>::entries)
        if (e.value == m_)
            return true;
    return false;
}
[[nodiscard]] constexpr bool IsAnyFailedBitFlagSet(long long m_) noexcept {
    return m_ >= static_cast<long long>(_ELcPhaseFlag::ebfLcFailed);
}

// ---- Transition requests.

[[nodiscard]] constexpr bool IsStartTransitionRequest(_ELcPhaseTransReq r_) noexcept {
    return static_cast<int>(r_) > 0 && static_cast<int>(r_) % 10 == 1;
}
[[nodiscard]] constexpr bool IsStopTransitionRequest(_ELcPhaseTransReq r_) noexcept {
    return static_cast<int>(r_) > 0 && static_cast<int>(r_) % 10 == 0;
}
[[nodiscard]] constexpr bool IsFailureTransitionRequest(_ELcPhaseTransReq r_) noexcept {
    return static_cast<int>(r_) < 0;
}

// The start/stop/fail flag of a request: none for a failure.
enum class _ELcTransKind { eFailed, eStarted, eStopped };

// The request of the component's group: Failed, Started or Stopped.
[[nodiscard]] _ELcPhaseTransReq ConvertFromLcCompID(_ELcCompID lcCID_, _ELcTransKind kind_) noexcept;
// The display name from the text database ("" when it holds no text).
[[nodiscard]] std::string TransReqCompactName(_ELcPhaseTransReq r_);

// The flags of a component: started (none for eLcDMgr and eLcPxy, which the state does
// not track), stopped and failed.
struct _LcCompFlags {
    std::optional<_ELcPhaseFlag> started;
    _ELcPhaseFlag stopped;
    _ELcPhaseFlag failed;
};
[[nodiscard]] _LcCompFlags LcCompFlags(_ELcCompID lcCID_) noexcept;

}  // namespace velmor
