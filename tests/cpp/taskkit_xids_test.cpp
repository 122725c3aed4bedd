// The callback tags as C++ executors use them: the phase each tag runs in, for runnables
// of framework and of application tasks, and the tags an executor runs at all.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_xids.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_ERblApiFuncTag;
using velmor::_ETaskXPhaseID;
using velmor::_EUTaskApiFuncTag;
using T = _ERblApiFuncTag;
using P = _ETaskXPhaseID;

struct PhaseCase {
    const char* name;
    long long tagBits;
    P rblPhase;
    P xtaskPhase;
};

constexpr long long Bits(T t_) { return static_cast<long long>(t_); }

constexpr PhaseCase kPhaseCases[] = {
    {"Run", Bits(T::eRFTRunExecutable), P::eRblRun, P::eXTaskRun},
    {"SetUp", Bits(T::eRFTSetUpExecutable), P::eRblSetup, P::eXTaskSetup},
    {"TearDown", Bits(T::eRFTTearDownExecutable), P::eRblTeardown, P::eXTaskTeardown},
    {"Timeout", Bits(T::eRFTOnTimeoutExpired), P::eRblMisc, P::eRblMisc},
    {"ExternalMsg", Bits(T::eRFTProcessExternalMsg), P::eRblProcExtMsg, P::eXTaskProcExtMsg},
    {"InternalMsg", Bits(T::eRFTProcessInternalMsg), P::eRblProcIntMsg, P::eXTaskProcIntMsg},
    {"ExternalQueue", Bits(T::eRFTProcessExternalQueue), P::eRblProcExtQueue, P::eRblProcExtQueue},
    {"InternalQueue", Bits(T::eRFTProcessInternalQueue), P::eRblProcIntQueue, P::eRblProcIntQueue},
    {"RunProgress", Bits(T::eRFTOnRunProgressNotification), P::eRblMisc, P::eRblMisc},
    {"None", 0, P::eNA, P::eNA},
    {"PrepareCeasing", Bits(T::eRFTPrepareCeasing), P::eNA, P::eNA},
    {"CeaseIteration", Bits(T::eRFTRunCeaseIteration), P::eNA, P::eNA},
    {"ErrorCallback", Bits(T::eRFTProcFwcErrorHandlerCallback), P::eNA, P::eNA},
    {"Combination", Bits(T::eRFTSetUpExecutable) | Bits(T::eRFTTearDownExecutable), P::eNA, P::eNA},
};

class RblTagPhase : public testing::TestWithParam<PhaseCase> {};

TEST_P(RblTagPhase, MapsByRunnableKind) {
    const PhaseCase& c = GetParam();
    EXPECT_EQ(velmor::MapTagToPhase(velmor::kRblTagPhases, c.tagBits, false), c.rblPhase);
    EXPECT_EQ(velmor::MapTagToPhase(velmor::kRblTagPhases, c.tagBits, true), c.xtaskPhase);
}

INSTANTIATE_TEST_SUITE_P(Table, RblTagPhase, testing::ValuesIn(kPhaseCases),
                         [](const testing::TestParamInfo<PhaseCase>& p) { return std::string(p.param.name); });

TEST(UTaskTagPhase, EachPhaseTagHasItsPhase) {
    EXPECT_EQ(velmor::MapToTaskExecutionPhaseID(_EUTaskApiFuncTag::eXFTRunXTask), P::eXTaskRun);
    EXPECT_EQ(velmor::MapToTaskExecutionPhaseID(_EUTaskApiFuncTag::eXFTSetUpXTask), P::eXTaskSetup);
    EXPECT_EQ(velmor::MapToTaskExecutionPhaseID(_EUTaskApiFuncTag::eXFTTearDownXTask), P::eXTaskTeardown);
    EXPECT_EQ(velmor::MapToTaskExecutionPhaseID(_EUTaskApiFuncTag::eNone), P::eNA);
}

TEST(RblTag, ExecutorsRunTheNineLowTagsOnly) {
    EXPECT_FALSE(velmor::IsRunnableExecutionAPI(0));
    EXPECT_TRUE(velmor::IsRunnableExecutionAPI(Bits(T::eRFTOnRunProgressNotification)));
    EXPECT_FALSE(velmor::IsRunnableExecutionAPI(Bits(T::eRFTRunExecutable) | Bits(T::eRFTPrepareCeasing)));
    EXPECT_EQ(velmor::RightMostBitPosition(0), -1);
    EXPECT_EQ(velmor::RightMostBitPosition(0x6), 1);
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
