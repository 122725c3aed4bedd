// The task manager under racing threads, without the interpreter: calls racing the
// de-injection answer neutrally and never reach a released table or mutex; the
// publication's generation moves with every change of the published manager.
#include <gtest/gtest.h>

#include "fake_task_manager.hpp"
#include "run_together.hpp"
#include "tdir_fakes.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirector.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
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

// A cache kept with the generation trusts the manager it read while the value stands:
// every change must move it, and a refused one must not.
TEST(TaskDirectorPublication, GenerationMovesWithEveryChangeOnly) {
    const auto a = std::make_shared<FakeTaskManager>();
    const auto b = std::make_shared<FakeTaskManager>();
    enum class Op { ePublish, eWithdraw, eSet };
    struct Step {
        const char* name;
        Op op;
        std::shared_ptr<_ITTMgr> mgr;
        bool bMoves;
        _ITTMgr* published;
    };
    _SetTTaskDirector(nullptr);
    const Step steps[] = {
        {"PublishFirst", Op::ePublish, a, true, a.get()},   {"PublishRefused", Op::ePublish, b, false, a.get()},
        {"WithdrawOther", Op::eWithdraw, b, false, a.get()}, {"WithdrawOwn", Op::eWithdraw, a, true, nullptr},
        {"WithdrawNone", Op::eWithdraw, a, false, nullptr},  {"SetOther", Op::eSet, b, true, b.get()},
        {"SetNone", Op::eSet, nullptr, true, nullptr},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const std::uint64_t before = _TTaskDirectorGeneration();
        switch (step.op) {
        case Op::ePublish: (void)_PublishTTaskDirector(step.mgr); break;
        case Op::eWithdraw: _WithdrawTTaskDirector(step.mgr.get()); break;
        case Op::eSet: _SetTTaskDirector(step.mgr); break;
        }
        EXPECT_EQ(_TTaskDirectorGeneration() != before, step.bMoves);
        EXPECT_EQ(_TTaskDirector().get(), step.published);
        EXPECT_EQ(_TTaskDirectorPublished(), step.published != nullptr);
    }
}

// The presence test, read without a reference, ends as the last change left the
// publication, whichever of racing publications and withdrawals came last.
TEST(TaskDirectorPublication, PresenceFollowsRacingChanges) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    _SetTTaskDirector(nullptr);
    std::vector<std::shared_ptr<FakeTaskManager>> mgrs;
    for (int i = 0; i < kThreads; ++i)
        mgrs.push_back(std::make_shared<FakeTaskManager>());
    RunTogether(kThreads, [&mgrs](int i) {
        for (int round = 0; round < kRounds; ++round) {
            if (_PublishTTaskDirector(mgrs[static_cast<std::size_t>(i)]))
                _WithdrawTTaskDirector(mgrs[static_cast<std::size_t>(i)].get());
        }
        if (i == 0)
            (void)_PublishTTaskDirector(mgrs[0]);
    });
    EXPECT_EQ(_TTaskDirectorPublished(), _TTaskDirector() != nullptr);
    _SetTTaskDirector(nullptr);
    EXPECT_FALSE(_TTaskDirectorPublished());
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
}  // namespace velmor::test
