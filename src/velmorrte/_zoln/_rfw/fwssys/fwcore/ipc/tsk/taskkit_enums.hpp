/*
 * Defines the task enumerations from X-macro lists and answers questions about their members with
 * small functions that keep no state. Many of these compare the underlying numbers as ranges, so
 * the numeric order is part of the meaning: a member added between two bounds joins that category
 * without further change. Some enumerations take their values from another one, which lets a plain
 * cast convert between them. The right flags are the exception, being tested as bits of a mask.
 */
#pragma once
// The task vocabulary: task types, resources and rights, execution phases, API
// contexts, processing feasibility, API bookmarks, service ids and runnable types, with
// their queries. Immutable values; any thread.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcconsts.hpp"
#include "velmorrte/support/enum_table.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace velmor {

// The order of the numbers carries the queries below: 211 to 214 are the thread types that
// IsCoreThread accepts, and everything from 311 up counts for IsCoreTask. A new value has to be
// placed with these bounds in mind.
#define VELMOR_TASK_TYPES_(X)                                                                        \
    X(eCCoreThread, 111) X(eCoreThread, 211) X(eFwHubThread, 212) X(eXTaskThread, 213)               \
    X(eMainXTaskThread, 214) X(eCoreTask, 311) X(eFwHubTask, 312) X(eXTaskTask, 313) X(eMainXTaskTask, 314)
VELMOR_ENUM_CLASS(_ETaskType, int, VELMOR_TASK_TYPES_)
#undef VELMOR_TASK_TYPES_

// eNone takes the value of the bit-mask enumeration's eNone, which is 0.
#define VELMOR_TASK_RES_FLAGS_(X) X(eNone, 0) X(eTimer, 1)
VELMOR_ENUM_CLASS(_ETaskResFlag, int, VELMOR_TASK_RES_FLAGS_)
#undef VELMOR_TASK_RES_FLAGS_

#define VELMOR_TASK_RIGHT_FLAGS_(X)                                                                   \
    X(eNone, 0) X(eCoreTask, 0x8000) X(eAppTask, 0x4000) X(eXTaskTask, 0x0001) X(eUTTask, 0x0002)     \
    X(eErrorObserver, 0x0004) X(eDieXcpTarget, 0x0008) X(eDieXcpDelegateTarget, 0x0010)
VELMOR_ENUM_CLASS(_ETaskRightFlag, int, VELMOR_TASK_RIGHT_FLAGS_)
#undef VELMOR_TASK_RIGHT_FLAGS_

#define VELMOR_TASK_XPHASES_(X)                                                                       \
    X(eNA, 0) X(eDummyRunningAutoEnclThread, 11) X(eRunningNonDrivingXTaskSyncThread, 12)             \
    X(eRunningNonDrivingXTaskASyncThread, 13) X(eFwHandling, 21) X(eRblSetup, 31) X(eRblTeardown, 32) \
    X(eRblRun, 33) X(eRblProcIntMsg, 34) X(eRblProcIntQueue, 35) X(eRblProcExtMsg, 36)               \
    X(eRblProcExtQueue, 37) X(eRblMisc, 38) X(eXTaskSetup, 41) X(eXTaskTeardown, 42) X(eXTaskRun, 43) \
    X(eXTaskProcIntMsg, 44) X(eXTaskProcExtMsg, 45)
VELMOR_ENUM_CLASS(_ETaskXPhaseID, int, VELMOR_TASK_XPHASES_)
#undef VELMOR_TASK_XPHASES_

// Each context is the application phase of the same value.
#define VELMOR_PHASE_(m) static_cast<int>(_ETaskXPhaseID::m)
#define VELMOR_TASK_API_CONTEXTS_(X)                                                                \
    X(eDontCare, VELMOR_PHASE_(eNA)) X(eSetup, VELMOR_PHASE_(eXTaskSetup))                          \
    X(eTeardown, VELMOR_PHASE_(eXTaskTeardown)) X(eRun, VELMOR_PHASE_(eXTaskRun))                   \
    X(eProcIntQueue, VELMOR_PHASE_(eXTaskProcIntMsg)) X(eProcExtQueue, VELMOR_PHASE_(eXTaskProcExtMsg))
VELMOR_ENUM_CLASS(_ETaskApiContextID, int, VELMOR_TASK_API_CONTEXTS_)
#undef VELMOR_TASK_API_CONTEXTS_
#undef VELMOR_PHASE_

#define VELMOR_PROC_FEASIBILITIES_(X)                                                           \
    X(eFeasible, 440) X(eUnfeasible, 441) X(eAborting, 442) X(eInCeaseMode, 443)                \
    X(eLcCoreInoperable, 444) X(eLcDelegateUnavailable, 445) X(eOwnLcCompFailureSet, 446)
VELMOR_ENUM_CLASS(_EProcessingFeasibilityID, int, VELMOR_PROC_FEASIBILITIES_)
#undef VELMOR_PROC_FEASIBILITIES_

#define VELMOR_API_BOOKMARKS_(X)                                                                     \
    X(eNA, 0) X(eXTaskApiRequestStart, 31) X(eXTaskApiRequestRestart, 32) X(eXTaskApiRequestStop, 33) \
    X(eXTaskApiRequestJoin, 34) X(eXTaskApiBeginActionStart, 74) X(eXTaskApiBeginActionRestart, 75)  \
    X(eXTaskApiBeginActionStop, 76) X(eXTaskApiBeginActionJoin, 77)
VELMOR_ENUM_CLASS(_EFwApiBookmarkID, int, VELMOR_API_BOOKMARKS_)
#undef VELMOR_API_BOOKMARKS_

#define VELMOR_FWS_IDS_(X) X(eSvcMain, 3750) X(eSvcLogRD, 3751) X(eSvcDisp, 3752) X(eSvcProcDirector, 3753) X(eFwsTmrMgr, 3754)
VELMOR_ENUM_CLASS(_EFwsID, int, VELMOR_FWS_IDS_)
#undef VELMOR_FWS_IDS_

// The service runnables take their service's id, so a type converts to it by value.
#define VELMOR_SVC_(m) static_cast<int>(_EFwsID::m)
#define VELMOR_RBL_TYPES_(X)                                                                         \
    X(eUserRbl, 2750) X(eUTRbl, 2751) X(eXTaskRbl, 2752) X(eMainXTaskRbl, 2753) X(eFwRbl, 2754)      \
    X(eFwHubRbl, VELMOR_SVC_(eSvcMain)) X(eFwDsprRbl, VELMOR_SVC_(eSvcDisp))                          \
    X(eFwProcMgrRbl, VELMOR_SVC_(eSvcProcDirector)) X(eFwLogRDRbl, VELMOR_SVC_(eSvcLogRD))           \
    X(eFwTmrMgrRbl, VELMOR_SVC_(eFwsTmrMgr))
VELMOR_ENUM_CLASS(_ERblType, int, VELMOR_RBL_TYPES_)
#undef VELMOR_RBL_TYPES_
#undef VELMOR_SVC_

namespace detail {
// Compares as int with both ends included. With the bounds 213 and 214, the value 212 fails the
// first test and 214 passes both.
template <class E>
[[nodiscard]] constexpr bool _InRange(E e_, E lo_, E hi_) {
    return static_cast<int>(e_) >= static_cast<int>(lo_) && static_cast<int>(e_) <= static_cast<int>(hi_);
}
// Has no upper bound, so a member added later with a higher number is accepted as well.
template <class E>
[[nodiscard]] constexpr bool _AtLeast(E e_, E lo_) {
    return static_cast<int>(e_) >= static_cast<int>(lo_);
}
}  // namespace detail

// ---- _ETaskType: bounds are members, both ends included.

[[nodiscard]] constexpr bool IsCCoreThread(_ETaskType t_) { return t_ == _ETaskType::eCCoreThread; }
// Covers 211 to 214, the hub and XTask threads included. eCCoreThread (111) lies below the range
// and has its own query.
[[nodiscard]] constexpr bool IsCoreThread(_ETaskType t_) {
    return detail::_InRange(t_, _ETaskType::eCoreThread, _ETaskType::eMainXTaskThread);
}
// Holds for all four task types, 311 to 314, so a true answer does not rule out IsXTaskTask.
[[nodiscard]] constexpr bool IsCoreTask(_ETaskType t_) { return detail::_AtLeast(t_, _ETaskType::eCoreTask); }
[[nodiscard]] constexpr bool IsFwHubThread(_ETaskType t_) { return t_ == _ETaskType::eFwHubThread; }
[[nodiscard]] constexpr bool IsFwHubTask(_ETaskType t_) { return t_ == _ETaskType::eFwHubTask; }
[[nodiscard]] constexpr bool IsFwHub(_ETaskType t_) { return IsFwHubTask(t_) || IsFwHubThread(t_); }
// The main thread type counts too: 213 and 214 both pass, while IsMainXTaskThread accepts only
// 214.
[[nodiscard]] constexpr bool IsXTaskThread(_ETaskType t_) {
    return detail::_InRange(t_, _ETaskType::eXTaskThread, _ETaskType::eMainXTaskThread);
}
[[nodiscard]] constexpr bool IsMainXTaskThread(_ETaskType t_) { return t_ == _ETaskType::eMainXTaskThread; }
// The same pairing as for the threads, with 313 and 314.
[[nodiscard]] constexpr bool IsXTaskTask(_ETaskType t_) {
    return detail::_InRange(t_, _ETaskType::eXTaskTask, _ETaskType::eMainXTaskTask);
}
[[nodiscard]] constexpr bool IsMainXTaskTask(_ETaskType t_) { return t_ == _ETaskType::eMainXTaskTask; }

// ---- _ETaskRightFlag over a mask's bits (a mask may hold bits no member names).

[[nodiscard]] constexpr bool IsTaskRightSet(std::uint64_t mask_, _ETaskRightFlag flag_) {
    // Made for flags of one bit; for a flag with several bits, one shared bit would be enough. For
    // eNone the answer is always false, since a mask combined with 0 gives 0.
    return (mask_ & static_cast<std::uint64_t>(flag_)) != 0;
}
// HasAppTaskRight is the negation of this, so exactly one of the two holds for a given mask. An
// empty mask 0 therefore counts as having the application right, and 0xC000 does not.
[[nodiscard]] constexpr bool HasCoreTaskRight(std::uint64_t m_) { return IsTaskRightSet(m_, _ETaskRightFlag::eCoreTask); }
// The application-task bit is not examined: what is no framework task counts as one.
[[nodiscard]] constexpr bool HasAppTaskRight(std::uint64_t m_) { return !HasCoreTaskRight(m_); }
[[nodiscard]] constexpr bool HasXTaskTaskRight(std::uint64_t m_) { return IsTaskRightSet(m_, _ETaskRightFlag::eXTaskTask); }
[[nodiscard]] constexpr bool HasErrorObserverTaskRight(std::uint64_t m_) {
    return IsTaskRightSet(m_, _ETaskRightFlag::eErrorObserver);
}
[[nodiscard]] constexpr bool HasDieXcpTargetTaskRight(std::uint64_t m_) {
    return IsTaskRightSet(m_, _ETaskRightFlag::eDieXcpTarget);
}
[[nodiscard]] constexpr bool HasDieExceptionDelegateTargetTaskRight(std::uint64_t m_) {
    return IsTaskRightSet(m_, _ETaskRightFlag::eDieXcpDelegateTarget);
}
// Either of the two bits is enough: 0x0008 and 0x0010 both give true, 0x0004 gives false.
[[nodiscard]] constexpr bool HasForeignErrorListnerTaskRight(std::uint64_t m_) {
    return HasDieXcpTargetTaskRight(m_) || HasDieExceptionDelegateTargetTaskRight(m_);
}

// The bits of the low 16 that no member names; a mask holding one is invalid (0x3FE0).
[[nodiscard]] constexpr std::uint64_t AllInvalidTaskRightBits() {
    // Starts with all low 16 bits and clears those of each member. The members together cover
    // 0xC01F, which leaves 0x3FE0; eNone clears nothing. Because the table is walked, a new flag
    // becomes valid here without an edit.
    std::uint64_t bits = 0xFFFF;
    for (const _EnumEntry& entry : _EnumTable<_ETaskRightFlag>::entries)
        bits &= ~static_cast<std::uint64_t>(entry.value);
    return bits;
}
// For example 0x4001 gives true, and 0x4020 gives false because 0x0020 belongs to no member. The
// empty mask passes, and bits above the low 16 are not examined.
[[nodiscard]] constexpr bool IsValidTaskRightBits(std::uint64_t m_) { return (m_ & AllInvalidTaskRightBits()) == 0; }

// ---- _ETaskXPhaseID, _ETaskApiContextID, _EProcessingFeasibilityID, _EFwApiBookmarkID.

[[nodiscard]] constexpr bool IsNA(_ETaskXPhaseID p_) { return p_ == _ETaskXPhaseID::eNA; }
[[nodiscard]] constexpr bool IsFwHandling(_ETaskXPhaseID p_) { return p_ == _ETaskXPhaseID::eFwHandling; }
// Covers 31 to 38, from eRblSetup to eRblMisc. eFwHandling (21) and the XTask phases from 41 on
// lie outside.
[[nodiscard]] constexpr bool IsRunnableExecution(_ETaskXPhaseID p_) {
    return detail::_InRange(p_, _ETaskXPhaseID::eRblSetup, _ETaskXPhaseID::eRblMisc);
}
// Open upwards from eXTaskSetup (41), so a phase numbered above 45 would count as XTask execution
// too.
[[nodiscard]] constexpr bool IsXTaskExecution(_ETaskXPhaseID p_) { return detail::_AtLeast(p_, _ETaskXPhaseID::eXTaskSetup); }

[[nodiscard]] constexpr bool IsDontCare(_ETaskApiContextID c_) { return c_ == _ETaskApiContextID::eDontCare; }
[[nodiscard]] constexpr bool IsSetup(_ETaskApiContextID c_) { return c_ == _ETaskApiContextID::eSetup; }
[[nodiscard]] constexpr bool IsRun(_ETaskApiContextID c_) { return c_ == _ETaskApiContextID::eRun; }
[[nodiscard]] constexpr bool IsTeardown(_ETaskApiContextID c_) { return c_ == _ETaskApiContextID::eTeardown; }
// Strictly above eRun (43), which leaves eProcIntQueue (44) and eProcExtQueue (45). It depends on
// the phase numbers from which the contexts take their values.
[[nodiscard]] constexpr bool IsProcessingQueue(_ETaskApiContextID c_) {
    return static_cast<int>(c_) > static_cast<int>(_ETaskApiContextID::eRun);
}
// The context as reports name it: its compact name with the first letter lowered ("setup").
[[nodiscard]] inline std::string _ContextReportName(_ETaskApiContextID c_) {
    // Works on its own copy of the name. Only a leading letter from A to Z is changed, without
    // regard to the locale; an empty name is returned as it is.
    std::string name(_CompactName(c_));
    if (!name.empty() && name[0] >= 'A' && name[0] <= 'Z')
        name[0] = static_cast<char>(name[0] - 'A' + 'a');
    return name;
}

// Covers the request bookmarks 31 to 34. The matching begin-action bookmarks are 74 to 77 and have
// the query below, so no bookmark satisfies both.
[[nodiscard]] constexpr bool IsXTaskApiRequest(_EFwApiBookmarkID b_) {
    return detail::_InRange(b_, _EFwApiBookmarkID::eXTaskApiRequestStart, _EFwApiBookmarkID::eXTaskApiRequestJoin);
}
[[nodiscard]] constexpr bool IsXTaskApiBeginAction(_EFwApiBookmarkID b_) {
    return detail::_InRange(b_, _EFwApiBookmarkID::eXTaskApiBeginActionStart, _EFwApiBookmarkID::eXTaskApiBeginActionJoin);
}

// ---- _ERblType.

[[nodiscard]] constexpr bool IsXTaskRunnable(_ERblType r_) {
    // Tests the two members by name instead of a range, so a new runnable type does not slip in
    // through its number.
    return r_ == _ERblType::eXTaskRbl || r_ == _ERblType::eMainXTaskRbl;
}
[[nodiscard]] constexpr bool IsMainXTaskRunnable(_ERblType r_) { return r_ == _ERblType::eMainXTaskRbl; }
// Accepts eFwRbl (2754) and everything above it, which takes in the service runnables, as their
// ids start at 3750.
[[nodiscard]] constexpr bool IsFwRunnable(_ERblType r_) { return detail::_AtLeast(r_, _ERblType::eFwRbl); }
[[nodiscard]] constexpr bool IsFwHubRunnable(_ERblType r_) { return r_ == _ERblType::eFwHubRbl; }
[[nodiscard]] constexpr bool IsFwDispatcherRunnable(_ERblType r_) { return r_ == _ERblType::eFwDsprRbl; }
[[nodiscard]] constexpr bool IsFwProcessMgrRunnable(_ERblType r_) { return r_ == _ERblType::eFwProcMgrRbl; }
[[nodiscard]] constexpr bool IsFwLogRDRunnable(_ERblType r_) { return r_ == _ERblType::eFwLogRDRbl; }
[[nodiscard]] constexpr bool IsFwTickerMgrRunnable(_ERblType r_) { return r_ == _ERblType::eFwTmrMgrRbl; }

// The service of a service runnable; nothing for the others.
[[nodiscard]] constexpr std::optional<_EFwsID> ToFwcID(_ERblType r_) {
    // eFwHubRbl has the lowest service id, 3750, so this bound separates the service runnables
    // from the rest. eFwRbl (2754) is a framework runnable but falls below it and gives nothing.
    if (!detail::_AtLeast(r_, _ERblType::eFwHubRbl))
        return std::nullopt;
    // The cast needs no table because both enumerations share the number: eFwDsprRbl is 3752,
    // which is eSvcDisp. A service runnable added with a number of its own would break this.
    return static_cast<_EFwsID>(static_cast<int>(r_));
}

// The component under which failures of the runnable's task are reported. The order of
// the tests matters: the main application runnable is an application runnable too, and
// every service runnable a framework runnable.
[[nodiscard]] constexpr _ELcCompID ToLcCompID(_ERblType r_) {
    using enum _ELcCompID;
    // eMainXTaskRbl also satisfies IsXTaskRunnable, so with the two tests swapped it would be
    // reported as eXTask.
    if (IsMainXTaskRunnable(r_))
        return eMainXTask;
    if (IsXTaskRunnable(r_))
        return eXTask;
    if (IsFwHubRunnable(r_))
        return eFwHub;
    if (IsFwDispatcherRunnable(r_))
        return eFwDspr;
    if (IsFwProcessMgrRunnable(r_))
        return eProcMgr;
    if (IsFwLogRDRunnable(r_))
        return eFwLogRD;
    if (IsFwTickerMgrRunnable(r_))
        return eTmrMgr;
    // The five service runnables have returned by now, so among the present members only eFwRbl
    // gets here. Placed earlier, this test would claim them all for eFwSrv.
    if (IsFwRunnable(r_))
        return eFwSrv;
    // Reached by eUserRbl (2750) and eUTRbl (2751), which none of the tests above accepts.
    return eMiscComp;
}

}  // namespace velmor
