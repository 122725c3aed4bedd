#pragma once
// The Python face of lcphase: the flags, the transition requests, the reporter kinds,
// the pre-check record and the lifecycle state. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcphase.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/enums.hpp"

VELMOR_PY_ENUM_CASTER(velmor::_ELcPhaseFlag)
VELMOR_PY_ENUM_CASTER(velmor::_ELcPhaseTransReq)
VELMOR_PY_ENUM_CASTER(velmor::_EFrcRecTaskType)

namespace velmor {

inline constexpr const char* kLcPhaseModule = modpath::lcphase;

// The lifecycle state's Boolean queries as Python properties, once for the state and the
// guard; bGuardReads marks those the guard also answers by reading through.
struct _LcPhaseQuery {
    const char* name;
    bool (_LcPhase::*query)() const;
    bool bGuardReads;
};
inline constexpr _LcPhaseQuery kLcPhaseQueries[] = {
    {"isLcOperable", &_LcPhase::isLcOperable, true},
    {"isLcCoreOperable", &_LcPhase::isLcCoreOperable, true},
    {"isLcStarted", &_LcPhase::isLcStarted, true},
    {"isTaskManagerStarted", &_LcPhase::isTaskManagerStarted, true},
    {"isFwHubStarted", &_LcPhase::isFwHubStarted, true},
    {"isMainXTaskStarted", &_LcPhase::isMainXTaskStarted, true},
    {"isLcStopped", &_LcPhase::isLcStopped, true},
    {"isTaskManagerStopped", &_LcPhase::isTaskManagerStopped, true},
    {"isFwHubStopped", &_LcPhase::isFwHubStopped, true},
    {"isMainXTaskStopped", &_LcPhase::isMainXTaskStopped, true},
    {"isLcFailed", &_LcPhase::isLcFailed, true},
    {"isTaskManagerFailed", &_LcPhase::isTaskManagerFailed, true},
    {"isFwCompFailed", &_LcPhase::isFwCompFailed, true},
    {"isFwHubFailed", &_LcPhase::isFwHubFailed, true},
    {"isUThreadFailed", &_LcPhase::isUThreadFailed, false},
    {"isXTaskFailed", &_LcPhase::isXTaskFailed, true},
    {"isMainXTaskFailed", &_LcPhase::isMainXTaskFailed, true},
    {"isMiscCompFailed", &_LcPhase::isMiscCompFailed, true},
    {"isLcStartedExclusive", &_LcPhase::isLcStartedExclusive, false},
    {"hasLcAnyFailureState", &_LcPhase::hasLcAnyFailureState, true},
    {"_isLcIdle", &_LcPhase::_isLcIdle, false}};

// The task an argument names, when it is an instance of the host's framework task
// class; null for None and for anything else.
[[nodiscard]] std::shared_ptr<_AbsCoreTask> _LcPhaseTaskOf(nanobind::handle atask_);

// The set-up of the module lcphase, in its load order.
void _BindLcPhaseEnums(nanobind::module_& m_);    // _ELcPhaseFlag, _ELcPhaseTransReq, _EFrcRecTaskType
void _BindFrcRecords(nanobind::module_& m_);      // _FrcRecord, _FrcRecMgr
void _BindLcPhaseState(nanobind::module_& m_);    // _TransReqPreCheckResult, _LcPhase

}  // namespace velmor
