#pragma once
// The callbacks of application tasks and runnables, the task self-check result, the
// run-progress points and execution steps of a runnable, and the execution phase each
// callback tag runs in. Immutable values; any thread.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_enums.hpp"

#include <cstdint>

namespace velmor {

#define VELMOR_UTASK_API_IDS_(X)                                                                   \
    X(eRunXTask, 0) X(eSetUpXTask, 1) X(eTearDownXTask, 2) X(eProcessInternalMessage, 3)          \
    X(eProcessExternalMessage, 4)
VELMOR_ENUM_CLASS(_EUTaskApiID, int, VELMOR_UTASK_API_IDS_)
#undef VELMOR_UTASK_API_IDS_

// One bit per phase callback, at the position of its callback id; the message callbacks have none.
#define VELMOR_UTAG_(m) (1 << static_cast<int>(_EUTaskApiID::m))
#define VELMOR_UTASK_API_TAGS_(X)                                                                  \
    X(eNone, 0) X(eXFTRunXTask, VELMOR_UTAG_(eRunXTask)) X(eXFTSetUpXTask, VELMOR_UTAG_(eSetUpXTask)) \
    X(eXFTTearDownXTask, VELMOR_UTAG_(eTearDownXTask))
VELMOR_ENUM_CLASS(_EUTaskApiFuncTag, int, VELMOR_UTASK_API_TAGS_)
#undef VELMOR_UTASK_API_TAGS_
#undef VELMOR_UTAG_

#define VELMOR_SELF_CHECK_RESULTS_(X) X(eScrNA, 0) X(eScrOK, 1) X(eScrStop, 2) X(eScrAbort, 3)
VELMOR_ENUM_CLASS(_ETaskSelfCheckResultID, int, VELMOR_SELF_CHECK_RESULTS_)
#undef VELMOR_SELF_CHECK_RESULTS_

#define VELMOR_RUN_PROGRESS_IDS_(X)                                                                \
    X(eReadyToRun, 220) X(eExecuteSetupDone, 221) X(eExecuteRunDone, 222) X(eExecuteTeardownDone, 223) \
    X(eRunDone, 224)
VELMOR_ENUM_CLASS(_ERunProgressID, int, VELMOR_RUN_PROGRESS_IDS_)
#undef VELMOR_RUN_PROGRESS_IDS_

#define VELMOR_RBL_EXEC_STEPS_(X)                                                                  \
    X(eSetUpExecutable, 3821) X(eTeardownExecutable, 3822) X(eRunExecutable, 3823)                 \
    X(eCustomManagedExternalQueue, 3824) X(eAutoManagedExternalQueue, 3825)                        \
    X(eAutoManagedExternalQueue_By_RunExecutable, 3826) X(eCustomManagedInternalQueue_By_RunExecutable, 3827) \
    X(eCustomManagedInternalQueue_By_AutoManagedExternalQueue, 3828)                               \
    X(eAutoManagedInternalQueue_By_RunExecutable, 3829)                                            \
    X(eAutoManagedInternalQueue_By_AutoManagedExternalQueue, 3830)
VELMOR_ENUM_CLASS(_ERblExecStepID, int, VELMOR_RBL_EXEC_STEPS_)
#undef VELMOR_RBL_EXEC_STEPS_

// The twelve hooks of a runnable; each is found under "_" and its compact name.
#define VELMOR_RBL_API_IDS_(X)                                                                     \
    X(eRunExecutable, 0) X(eSetUpExecutable, 1) X(eTearDownExecutable, 2) X(eProcessInternalMsg, 3) \
    X(eProcessExternalMsg, 4) X(eProcessInternalQueue, 5) X(eProcessExternalQueue, 6)              \
    X(eOnTimeoutExpired, 7) X(eOnRunProgressNotification, 8) X(ePrepareCeasing, 9)                 \
    X(eRunCeaseIteration, 10) X(eProcFwcErrorHandlerCallback, 11)
VELMOR_ENUM_CLASS(_ERblApiID, int, VELMOR_RBL_API_IDS_)
#undef VELMOR_RBL_API_IDS_

#define VELMOR_RTAG_(m) (1 << static_cast<int>(_ERblApiID::m))
#define VELMOR_RBL_API_TAGS_(X)                                                                    \
    X(eNone, 0) X(eRFTRunExecutable, VELMOR_RTAG_(eRunExecutable))                                 \
    X(eRFTSetUpExecutable, VELMOR_RTAG_(eSetUpExecutable))                                         \
    X(eRFTTearDownExecutable, VELMOR_RTAG_(eTearDownExecutable))                                   \
    X(eRFTProcessInternalMsg, VELMOR_RTAG_(eProcessInternalMsg))                                   \
    X(eRFTProcessExternalMsg, VELMOR_RTAG_(eProcessExternalMsg))                                   \
    X(eRFTProcessInternalQueue, VELMOR_RTAG_(eProcessInternalQueue))                               \
    X(eRFTProcessExternalQueue, VELMOR_RTAG_(eProcessExternalQueue))                               \
    X(eRFTOnTimeoutExpired, VELMOR_RTAG_(eOnTimeoutExpired))                                       \
    X(eRFTOnRunProgressNotification, VELMOR_RTAG_(eOnRunProgressNotification))                     \
    X(eRFTPrepareCeasing, VELMOR_RTAG_(ePrepareCeasing)) X(eRFTRunCeaseIteration, VELMOR_RTAG_(eRunCeaseIteration)) \
    X(eRFTProcFwcErrorHandlerCallback, VELMOR_RTAG_(eProcFwcErrorHandlerCallback))
VELMOR_ENUM_CLASS(_ERblApiFuncTag, int, VELMOR_RBL_API_TAGS_)
#undef VELMOR_RBL_API_TAGS_
#undef VELMOR_RTAG_

// ---- Queries of the self-check results and run-progress points.

[[nodiscard]] constexpr bool IsScrNOK(_ETaskSelfCheckResultID r_) {
    return static_cast<int>(r_) > static_cast<int>(_ETaskSelfCheckResultID::eScrOK);
}
[[nodiscard]] constexpr bool IsPostRunPhase(_ERunProgressID p_) {
    return static_cast<int>(p_) > static_cast<int>(_ERunProgressID::eExecuteRunDone);
}

// ---- Masks of callback tags, as bits (a combination is no member).

// Tags of the nine hooks an executor runs: below the three hooks of the main runnable.
[[nodiscard]] constexpr bool IsRunnableExecutionAPI(std::int64_t tagBits_) {
    return tagBits_ != 0 && tagBits_ < static_cast<std::int64_t>(_ERblApiFuncTag::eRFTPrepareCeasing);
}

// The execution phase in force while the callback of one tag runs: eNA for eNone, a
// combination or a tag without a phase of its own.
struct _TagPhase {
    std::int64_t tag;
    _ETaskXPhaseID xtaskPhase;  // the runnable drives an application task
    _ETaskXPhaseID rblPhase;
};

inline constexpr _TagPhase kRblTagPhases[] = {
    {static_cast<std::int64_t>(_ERblApiFuncTag::eRFTRunExecutable), _ETaskXPhaseID::eXTaskRun, _ETaskXPhaseID::eRblRun},
    {static_cast<std::int64_t>(_ERblApiFuncTag::eRFTSetUpExecutable), _ETaskXPhaseID::eXTaskSetup, _ETaskXPhaseID::eRblSetup},
    {static_cast<std::int64_t>(_ERblApiFuncTag::eRFTTearDownExecutable), _ETaskXPhaseID::eXTaskTeardown,
     _ETaskXPhaseID::eRblTeardown},
    {static_cast<std::int64_t>(_ERblApiFuncTag::eRFTOnTimeoutExpired), _ETaskXPhaseID::eRblMisc, _ETaskXPhaseID::eRblMisc},
    {static_cast<std::int64_t>(_ERblApiFuncTag::eRFTProcessExternalMsg), _ETaskXPhaseID::eXTaskProcExtMsg,
     _ETaskXPhaseID::eRblProcExtMsg},
    {static_cast<std::int64_t>(_ERblApiFuncTag::eRFTProcessInternalMsg), _ETaskXPhaseID::eXTaskProcIntMsg,
     _ETaskXPhaseID::eRblProcIntMsg},
    {static_cast<std::int64_t>(_ERblApiFuncTag::eRFTProcessExternalQueue), _ETaskXPhaseID::eRblProcExtQueue,
     _ETaskXPhaseID::eRblProcExtQueue},
    {static_cast<std::int64_t>(_ERblApiFuncTag::eRFTProcessInternalQueue), _ETaskXPhaseID::eRblProcIntQueue,
     _ETaskXPhaseID::eRblProcIntQueue},
    {static_cast<std::int64_t>(_ERblApiFuncTag::eRFTOnRunProgressNotification), _ETaskXPhaseID::eRblMisc,
     _ETaskXPhaseID::eRblMisc},
};

inline constexpr _TagPhase kUTaskTagPhases[] = {
    {static_cast<std::int64_t>(_EUTaskApiFuncTag::eXFTRunXTask), _ETaskXPhaseID::eXTaskRun, _ETaskXPhaseID::eXTaskRun},
    {static_cast<std::int64_t>(_EUTaskApiFuncTag::eXFTSetUpXTask), _ETaskXPhaseID::eXTaskSetup, _ETaskXPhaseID::eXTaskSetup},
    {static_cast<std::int64_t>(_EUTaskApiFuncTag::eXFTTearDownXTask), _ETaskXPhaseID::eXTaskTeardown,
     _ETaskXPhaseID::eXTaskTeardown},
};

template <std::size_t N>
[[nodiscard]] constexpr _ETaskXPhaseID MapTagToPhase(const _TagPhase (&table_)[N], std::int64_t tagBits_, bool bUTask_) {
    for (const _TagPhase& row : table_)
        if (row.tag == tagBits_)
            return bUTask_ ? row.xtaskPhase : row.rblPhase;
    return _ETaskXPhaseID::eNA;
}

[[nodiscard]] constexpr _ETaskXPhaseID MapToTaskExecutionPhaseID(_ERblApiFuncTag tag_, bool bUTask_ = false) {
    return MapTagToPhase(kRblTagPhases, static_cast<std::int64_t>(tag_), bUTask_);
}
[[nodiscard]] constexpr _ETaskXPhaseID MapToTaskExecutionPhaseID(_EUTaskApiFuncTag tag_) {
    return MapTagToPhase(kUTaskTagPhases, static_cast<std::int64_t>(tag_), true);
}

}  // namespace velmor
