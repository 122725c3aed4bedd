// A framework task queried and advanced by several threads while another cleans it up:
// every answer is a live value or the neutral one, the API-context pair is never seen
// torn, and no reader touches a released object.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_enums.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskphase.hpp"

#include "run_together.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_ETaskApiContextID;
using velmor::_ETaskState;
using velmor::_ETaskXPhaseID;
using velmor::_Mutex;

// The clean-up test runs one more thread than this, for the writer. The other two tests use it as
// the whole thread count, so the context-pair test has two writers and two readers.
constexpr int kReaders = 4;
constexpr int kRounds = 3000;

// Invalid once its data mutex is gone, as a concrete task is after its clean-up.
class RaceTask final : public velmor::_AbsCoreTask {
public:
    RaceTask() : md_(_Mutex::Create()) {}
    bool _isInvalid() override { return md_.load() == nullptr; }
    // Hands out a shared owner, so a caller that loaded the mutex just before it was retired still
    // holds a live object.
    std::shared_ptr<_Mutex> _tdMtx() override { return md_.load(); }
    void Retire() {
        // The exchange empties the field before any clean-up starts, so the task already reports
        // itself invalid while the mutex and then the base are torn down. A repeated call gets
        // null here and skips the mutex's own clean-up.
        if (const std::shared_ptr<_Mutex> m = md_.exchange(nullptr))
            m->CleanUp();
        CleanUp();
    }

private:
    std::atomic<std::shared_ptr<_Mutex>> md_;
};

std::shared_ptr<RaceTask> MakeRunningTask() {
    auto task = std::make_shared<RaceTask>();
    const std::shared_ptr<_Mutex> mtx = _Mutex::Create();
    task->_tstMtx(mtx);
    auto phase = std::make_shared<velmor::_TaskPhase>();
    // The phase gets the same mutex as the task, so both are guarded by one lock.
    phase->_Construct({}, nullptr, mtx, _ETaskState::eRunning);
    task->_tskState(phase);
    return task;
}

bool IsContext(_ETaskApiContextID c_) {
    return c_ == _ETaskApiContextID::eDontCare || c_ == _ETaskApiContextID::eSetup || c_ == _ETaskApiContextID::eRun;
}

TEST(AbsCoreTaskConcurrency, QueriesRacingTheCleanUpSeeLiveOrNeutralValues) {
    const std::shared_ptr<RaceTask> task = MakeRunningTask();
    std::atomic<int> odd{0};
    std::atomic<bool> retired{false};
    velmor::test::RunTogether(kReaders + 1, [&](int t_) {
        for (int i = 0; i < kRounds; ++i) {
            if (t_ == 0) {
                task->_SetTaskApiContext((i & 1) != 0 ? _ETaskApiContextID::eSetup : _ETaskApiContextID::eRun);
                task->_SetTaskXPhase(_ETaskXPhaseID::eFwHandling);
                (void)task->_IncEuRNumber();
                // With 3000 rounds this is round 1500. The 1499 rounds after it keep calling the
                // setters and the increment on a task already cleaned up.
                if (i == kRounds / 2) {
                    task->Retire();
                    // Set only after the clean-up has returned, so a reader that loads true can
                    // demand neutral answers. Set earlier, it would count answers that are still
                    // legitimately live.
                    retired = true;
                }
                continue;
            }
            const bool running = task->isRunning();
            if (running && task->isTerminated())
                odd.fetch_add(1);  // one phase cannot be both
            if (!IsContext(task->_GetTaskApiContext()))
                odd.fetch_add(1);
            const _ETaskXPhaseID x = task->_GetTaskXPhase();
            if (x != _ETaskXPhaseID::eNA && x != _ETaskXPhaseID::eFwHandling)
                odd.fetch_add(1);
            // The flag must be read before the queries: the other way round, a live answer could
            // be followed by a true flag and be counted wrongly.
            if (retired.load() && (task->isRunning() || task->isStarted() || task->isErrorFree()))
                odd.fetch_add(1);
            (void)task->dtaskPhaseID();
            (void)task->isInLcCeaseMode();
        }
    });
    EXPECT_EQ(odd.load(), 0);
    EXPECT_FALSE(task->isValid());
    EXPECT_EQ(task->_IncEuRNumber(), -1);
    EXPECT_EQ(task->_GetTaskApiContext(), _ETaskApiContextID::eDontCare);
    EXPECT_EQ(task->_tskState(), nullptr);
}

TEST(AbsCoreTaskConcurrency, ContextPairMovesAsOneUnit) {
    const std::shared_ptr<RaceTask> task = MakeRunningTask();
    std::atomic<int> torn{0};
    velmor::test::RunTogether(kReaders, [&](int t_) {
        for (int i = 0; i < kRounds; ++i) {
            if (t_ < 2) {
                // Writers only ever pair eSetup with eDontCare: a reader sees one of the two.
                task->_SetTaskApiContext(t_ == 0 ? _ETaskApiContextID::eSetup : _ETaskApiContextID::eDontCare);
                continue;
            }
            const std::optional<_ETaskApiContextID> c = task->_tskApiCtx();
            // An empty optional differs from both values, so it counts as torn too, even before
            // the first write.
            if (c != _ETaskApiContextID::eSetup && c != _ETaskApiContextID::eDontCare)
                torn.fetch_add(1);
        }
    });
    EXPECT_EQ(torn.load(), 0);
    task->Retire();
}

TEST(AbsCoreTaskConcurrency, RunNumberCountsEveryIncrementOnce) {
    const std::shared_ptr<RaceTask> task = MakeRunningTask();
    velmor::test::RunTogether(kReaders, [&](int) {
        for (int i = 0; i < kRounds; ++i)
            (void)task->_IncEuRNumber();
    });
    // Four threads of 3000 increments give 12000, and the expected number is 11999, one less than
    // the count of increments. A lost or doubled increment would shift it.
    EXPECT_EQ(task->_xrNum(), static_cast<long long>(kReaders) * kRounds - 1);
    task->Retire();
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
