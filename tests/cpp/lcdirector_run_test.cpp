// The lifecycle manager from start to end with a fake framework main task: the stop
// and join requests, the join's waiting phase and the final stop on the guard thread.
#include <nanobind/nanobind.h>

#include "lcdirector_run_kit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"

#include <gtest/gtest.h>

namespace {
namespace VELMOR_TEST_FILE {

using namespace velmor;
using namespace velmor::test;

TEST_F(LcManagerRun, StartStopJoinEndsTheFrameworkErrorFree) {
    const std::shared_ptr<_LcManager> mgr = Start();
    ASSERT_TRUE(mgr) << _LcFailure::AsStr() << (_LcFailure::_GetLcXPhaseHistory() ? _LcFailure::_GetLcXPhaseHistory()->_ToString() : std::string());
    ASSERT_EQ(mgr->_ts(), _ELcScope::eFullIPC);
    ReportCapture capture;
    EXPECT_TRUE(nb::cast<bool>(mgr->_StopFW()));
    EXPECT_TRUE(mgr->_sdh()->_isStopRequestSubmitted());
    EXPECT_FALSE(mgr->_sdh()->_isInternalStopRequestSubmitted());
    EXPECT_TRUE(nb::cast<bool>(mgr->_JoinFW()));
    EXPECT_EQ(_LcManager::_sgltn(), nullptr);
    EXPECT_EQ(mgr->_gi(), nullptr);
    const std::string text = capture.Text();
    EXPECT_NE(text.find(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_LcManager_TID_012)), std::string::npos) << "[" << text << "]";
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
