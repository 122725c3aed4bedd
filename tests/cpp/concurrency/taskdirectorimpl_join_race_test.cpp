// The task manager's join racing the joined task's end and release: a task that ends and
// is released while the manager looks it up is joined, whichever side wins; one that ends
// and is released only as its join's limit runs out is not.
#include <gtest/gtest.h>

#include "run_together.hpp"
#include "tdir_fakes.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirector.hpp"

#include <atomic>
#include <thread>

namespace velmor::test {
namespace {
namespace VELMOR_TEST_FILE {

// Rounds enough that the release lands between the look-up and the task's own join in a
// good share of them (233 to 480 of 3,000 answered False before the mend).
constexpr int kRounds = 3000;
constexpr long long kFirstUID = 5002;
// Yields in the manager's judgement of the join, between its validity test and the
// task's own join: they widen the window the release has to hit.
constexpr int kWideningYields = 20;

class SlowJudgedTask : public TDirFakeTask {
public:
    using TDirFakeTask::TDirFakeTask;
    [[nodiscard]] _EATaskActCTID _JudgeTaskOp(_EATaskActID op_, const std::shared_ptr<_ATaskActPreCheck>& given_) override {
        for (int i = 0; i < kWideningYields; ++i)
            std::this_thread::yield();
        return TDirFakeTask::_JudgeTaskOp(op_, given_);
    }
};

// The task's own join as a framework task does it for the manager: a wait until the task
// has ended or been released, true at once for a task released before it looked.
bool JoinAsTheTaskDoes(TDirFakeTask& t_) {
    while (t_.valid.load() && t_.phase.load() != static_cast<int>(_ETaskState::eDone))
        std::this_thread::yield();
    return true;
}

TEST(TaskDirectorImplJoinRace, ATaskReleasedDuringTheJoinIsJoined) {
    const std::shared_ptr<_TaskDirectorImpl> mgr = TDirInjectedManager(101002);
    ASSERT_TRUE(mgr);
    int notJoined = 0;
    for (int round = 0; round < kRounds; ++round) {
        const long long uid = kFirstUID + round;
        auto task = std::make_shared<SlowJudgedTask>(uid, uid, "J" + std::to_string(uid));
        task->SetPhase(_ETaskState::eRunning);
        task->onJoin = JoinAsTheTaskDoes;
        ASSERT_TRUE(mgr->_AddToTable(task));
        std::atomic<bool> joined{false};
        RunTogether(2, [&](int i_) {
            if (i_ == 0) {
                joined = mgr->_JoinTask(uid);
                return;
            }
            // The task's end: its final phase, then its release by the clean-up.
            task->SetPhase(_ETaskState::eDone);
            task->_ReleaseTask();
        });
        if (!joined)
            ++notJoined;
        (void)mgr->_CleanUpTaskInstance(task);
    }
    EXPECT_EQ(notJoined, 0) << "of " << kRounds << " joins";
    ASSERT_TRUE(_TaskDirectorImpl::_ClsDepInjectionWith(_EDepInjCmd::eDeInject, nullptr));
}

TEST(TaskDirectorImplJoinRace, ATaskReleasedAsItsJoinGivesUpIsNotJoined) {
    auto host = std::make_shared<TDirFakeHost>();
    host->factory = TDirCountingFactory(102002);
    ASSERT_TRUE(_TaskDirectorImpl::_ClsDepInjectionWith(_EDepInjCmd::eInject, host));
    const std::shared_ptr<_TaskDirectorImpl> mgr = _TaskDirectorImpl::_theTMgrImpl();
    ASSERT_TRUE(mgr);
    ASSERT_TRUE(mgr->_InjectLcDelegate(std::make_shared<TDirNormalDelegate>()));
    auto task = std::make_shared<TDirFakeTask>(kFirstUID, kFirstUID, "Late");
    task->SetPhase(_ETaskState::eRunning);
    // The limit ran out: the join answers false as the task ends and releases itself.
    task->onJoin = [](TDirFakeTask& t_) {
        t_.SetPhase(_ETaskState::eDone);
        t_._ReleaseTask();
        return false;
    };
    ASSERT_TRUE(mgr->_AddToTable(task));
    const std::optional<_Timeout> limit = _Timeout::CreateTimeoutMS(20);
    ASSERT_TRUE(limit);
    EXPECT_FALSE(mgr->_JoinTask(kFirstUID, *limit));
    EXPECT_EQ(task->joins, 1);
    (void)mgr->_CleanUpTaskInstance(task);
    ASSERT_TRUE(_TaskDirectorImpl::_ClsDepInjectionWith(_EDepInjCmd::eDeInject, nullptr));
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
}  // namespace velmor::test
