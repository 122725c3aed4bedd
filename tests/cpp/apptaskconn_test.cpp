// The tables of an application task's link to its driver, as C++ code reads them: the
// execution state of each framework-task state, and the callbacks the app-task
// runnable leaves out of its API for each configuration.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptaskconn_data.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptaskrbl.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_ETaskState;
using velmor::_EUTaskXState;
using S = _ETaskState;
using X = _EUTaskXState;

struct MappingCase {
    const char* name;
    std::optional<S> state;
    X xstate;
};

constexpr MappingCase kMappingCases[] = {
    {"NoState", std::nullopt, X::eUTInitialized},
    {"Initialized", S::eInitialized, X::eUTInitialized},
    {"PendingRun", S::ePendingRun, X::eUTPendingRun},
    {"Running", S::eRunning, X::eUTRunning},
    {"Done", S::eDone, X::eUTDone},
    {"Canceled", S::eCanceled, X::eUTCanceled},
    {"Failed", S::eFailed, X::eUTFailed},
    {"PendingStopRequest", S::ePendingStopRequest, X::eUTStopping},
    {"PendingCancelRequest", S::ePendingCancelRequest, X::eUTCanceling},
    {"ProcessingCanceled", S::eProcessingCanceled, X::eUTCanceling},
    {"ProcessingStopped", S::eProcessingStopped, X::eUTStopping},
    {"FailedByXCmdReturn", S::eFailedByXCmdReturn, X::eUTAborting},
    {"RunProgressAborted", S::eRunProgressAborted, X::eUTAborting},
    {"PreRunAborted", S::ePreRunAborted, X::eUTAborting},
    {"SetupAborted", S::eSetupAborted, X::eUTAborting},
    {"ProcessingAborted", S::eProcessingAborted, X::eUTAborting},
    {"TeardownAborted", S::eTeardownAborted, X::eUTAborting},
    {"TimerProcessingAborted", S::eTimerProcessingAborted, X::eUTAborting},
};

class UTaskXStateMapping : public testing::TestWithParam<MappingCase> {};

TEST_P(UTaskXStateMapping, MapsEveryFrameworkTaskState) {
    const MappingCase& c = GetParam();
    EXPECT_EQ(velmor::_UTaskXStateOf(c.state), c.xstate);
}

INSTANTIATE_TEST_SUITE_P(Table, UTaskXStateMapping, testing::ValuesIn(kMappingCases),
                         [](const testing::TestParamInfo<MappingCase>& p_) { return std::string(p_.param.name); });

struct MaskCase {
    const char* name;
    velmor::_ITaskConfigFlags cfg;
    long long mask;
};

constexpr MaskCase kMaskCases[] = {
    {"ExternalQueue", {.isExternalQueueEnabled = true, .isSetupPhaseEnabled = true, .isTeardownPhaseEnabled = true}, 360},
    {"BlockingExternalQueue",
     {.isExternalQueueEnabled = true, .isExternalQueueBlocking = true, .isSetupPhaseEnabled = true, .isTeardownPhaseEnabled = true},
     361},
    {"NoSetUpNoTearDown", {.isExternalQueueEnabled = true}, 366},
    {"NoExternalQueue", {.isSetupPhaseEnabled = true, .isTeardownPhaseEnabled = true}, 376},
    {"InternalQueueOnly", {.isInternalQueueEnabled = true, .isSetupPhaseEnabled = true, .isTeardownPhaseEnabled = true}, 368},
};

class AppTaskRblMask : public testing::TestWithParam<MaskCase> {};

TEST_P(AppTaskRblMask, LeavesOutWhatTheConfigurationDoesNotEnable) {
    const MaskCase& c = GetParam();
    EXPECT_EQ(velmor::_AppTaskRblExclusionMask(c.cfg), c.mask);
}

INSTANTIATE_TEST_SUITE_P(Table, AppTaskRblMask, testing::ValuesIn(kMaskCases),
                         [](const testing::TestParamInfo<MaskCase>& p_) { return std::string(p_.param.name); });

}  // namespace VELMOR_TEST_FILE
}  // namespace
