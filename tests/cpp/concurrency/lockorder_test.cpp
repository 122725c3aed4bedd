// The locks a task's life passes through, taken along the paths that once closed a
// cycle, on threads at once: the join under the lifecycle API lock asking the task
// manager, the start holding the manager's API mutex while the task steps its phase, the
// step into running asking the director under the task's state mutex, and the table
// reading its tasks under the manager's data mutex. Under ThreadSanitizer (which
// sees our own lock type) no order is inverted.
#include <gtest/gtest.h>

#include "run_together.hpp"
#include "tdir_fakes.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirector.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskstatescope.hpp"

#include <memory>

namespace velmor::test {
namespace {
namespace VELMOR_TEST_FILE {

constexpr int kRounds = 200;
constexpr long long kUID = 7002;

// The lifecycle's API lock comes first and the director's own lock last; the manager's
// mutexes and the task's state mutex lie between.
struct OuterLocks {
    std::shared_ptr<_Mutex> api = _Mutex::Create();
    std::shared_ptr<_Mutex> director = _Mutex::Create();
};

// A task whose phase lives under its state mutex, as a framework task's does. A step
// reports a line that looks the task up in the manager's table.
class StateTask : public TDirFakeTask {
public:
    StateTask(long long uid_, std::shared_ptr<_TaskDirectorImpl> mgr_, std::shared_ptr<_Mutex> director_)
        : TDirFakeTask(uid_, uid_, "L" + std::to_string(uid_)), mgr_(std::move(mgr_)), director_(std::move(director_)) {}

    // Read with the phase, as the manager's table reads it under its data mutex.
    [[nodiscard]] bool isValid() const override {
        _MutexScope locked(*state_);
        return TDirFakeTask::isValid();
    }
    [[nodiscard]] std::optional<_ETaskState> dtaskPhaseID() override {
        _MutexScope locked(*state_);
        return TDirFakeTask::dtaskPhaseID();
    }
    // The step: the phase written, the director asked, the line reported, all under the
    // state mutex.
    void Step(_ETaskState next_) {
        _TaskStateScope::Hold([&] {
            _MutexScope locked(*state_);
            (void)_SetGetTaskPhase(next_);
            { _MutexScope asked(*director_); }
            _TaskStateScope::Report([this] { (void)mgr_->_RowByTaskID(kUID, false); });
        });
    }

private:
    const std::shared_ptr<_TaskDirectorImpl> mgr_;
    const std::shared_ptr<_Mutex> director_;
    const std::shared_ptr<_Mutex> state_ = _Mutex::Create();
};

TEST(LockOrder, JoinStartStepAndFailureHandlingKeepOneOrder) {
    const std::shared_ptr<_TaskDirectorImpl> mgr = TDirInjectedManager(301002);
    ASSERT_TRUE(mgr);
    OuterLocks outer;
    const auto task = std::make_shared<StateTask>(kUID, mgr, outer.director);
    task->SetPhase(_ETaskState::eRunning);
    task->onJoin = [](TDirFakeTask&) { return true; };
    task->onStart = [](TDirFakeTask& t_, const std::shared_ptr<_BinarySemaphore>& sem_) {
        static_cast<StateTask&>(t_).Step(_ETaskState::ePendingRun);
        if (sem_)
            (void)sem_->Give();
        return true;
    };
    ASSERT_TRUE(mgr->_AddToTable(task));
    RunTogether(4, [&](int i_) {
        for (int n = 0; n < kRounds; ++n) {
            switch (i_) {
            case 0: {
                _MutexScope api(*outer.api);
                (void)mgr->_JoinTask(kUID);
                break;
            }
            case 1:
                (void)mgr->_StartTask(kUID, nullptr, true);
                break;
            case 2: task->Step(_ETaskState::eRunning); break;
            default: {
                // Each entry added reads the validity of those in the table under md_.
                const long long uid = kUID + 1 + n;
                const auto other = std::make_shared<TDirFakeTask>(uid, uid, "O" + std::to_string(uid));
                (void)mgr->_AddToTable(other);
                (void)mgr->_CleanUpTaskInstance(other);
                break;
            }
            }
        }
    });
    EXPECT_GT(task->starts.load(), 0);
    (void)mgr->_CleanUpTaskInstance(task);
    ASSERT_TRUE(_TaskDirectorImpl::_ClsDepInjectionWith(_EDepInjCmd::eDeInject, nullptr));
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
}  // namespace velmor::test
