// The task manager under racing threads, without the interpreter: calls racing the
// de-injection answer neutrally and never reach a released table or mutex.
#include <gtest/gtest.h>

#include "run_together.hpp"
#include "tdir_fakes.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirector.hpp"

#include <atomic>
#include <vector>

namespace velmor::test {
namespace {
namespace VELMOR_TEST_FILE {

std::shared_ptr<TDirFakeHost> TDirRaceHost() {
    auto host = std::make_shared<TDirFakeHost>();
    host->factory = TDirCountingFactory(101002);
    return host;
}

TEST(TaskDirectorImplRace, CallsRacingTheDeInjectionAnswerNeutrally) {
    for (int round = 0; round < 20; ++round) {
        const auto host = TDirRaceHost();
        ASSERT_TRUE(_TaskDirectorImpl::_ClsDepInjectionWith(_EDepInjCmd::eInject, host));
        const std::shared_ptr<_TaskDirectorImpl> mgr = _TaskDirectorImpl::_theTMgrImpl();
        ASSERT_TRUE(mgr);
        std::atomic<long long> nextUID{1002 + round * 1000};
        RunTogether(5, [&](int i_) {
            if (i_ == 0) {
                EXPECT_TRUE(_TaskDirectorImpl::_ClsDepInjectionWith(_EDepInjCmd::eDeInject, nullptr));
                return;
            }
            for (int n = 0; n < 50; ++n) {
                const long long uid = nextUID.fetch_add(1);
                auto task = std::make_shared<TDirFakeTask>(uid, uid, "R" + std::to_string(uid));
                task->SetPhase(_ETaskState::eRunning);
                (void)mgr->_GetCurTask(i_ % 2 == 0);
                (void)mgr->_ProxyInfoReplacement();
                (void)mgr->_AddTaskEntryUID(task, false);
                (void)mgr->_RowByTaskID(uid, false);
                (void)mgr->_CleanUpTaskInstance(task);
                mgr->_HMPCU();
                (void)mgr->_PrecheckByTaskID(uid);
                (void)mgr->_SelectXTasks(true, true, std::nullopt);
            }
        });
        EXPECT_TRUE(mgr->_isInvalid());
        EXPECT_FALSE(_TTaskDirector());
        EXPECT_TRUE(mgr->_Rows().empty());
        EXPECT_FALSE(mgr->_GetCurTask(true));
        EXPECT_FALSE(mgr->_ProxyInfoReplacement());
        EXPECT_FALSE(mgr->_AddTaskEntryUID(std::make_shared<TDirFakeTask>(1, 1, "late"), false));
    }
    // The postponed clean-ups of the running tasks wait for a manager.
    ASSERT_TRUE(_TaskDirectorImpl::_ClsDepInjectionWith(_EDepInjCmd::eInject, TDirRaceHost()));
    ASSERT_TRUE(_TaskDirectorImpl::_ClsDepInjectionWith(_EDepInjCmd::eDeInject, nullptr));
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
}  // namespace velmor::test
