// The locks a task's life passes through, the real ones, taken along the paths that once
// closed a cycle, on threads at once: the join under the lifecycle's API and stop locks
// asking the task manager, the start holding the manager's API mutex while the task
// steps its phase, the step into running asking the director under the task's state
// mutex, the table reading its tasks under the manager's data mutex, and an ended task
// handed back whose clean-up runs application code that calls the API. Under
// ThreadSanitizer, which sees every lock type here, no order is inverted (the order:
// docs/lock-order.md); and an inverted pair of any two of these lock types is reported.
#include <gtest/gtest.h>

#include "run_together.hpp"
#include "tdir_fakes.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirector.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskemblem.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskstatescope.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcreclock.hpp"
#include "velmorrte/support/tsan_lock.hpp"

#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace velmor::test {
namespace {
namespace VELMOR_TEST_FILE {

constexpr int kRounds = 200;
constexpr long long kUID = 7002;

// The lifecycle manager's API and stop locks come first and the director's own lock
// last; the manager's mutexes and the task's state mutex lie between.
struct OuterLocks {
    std::shared_ptr<_LcRecLock> api = std::make_shared<_LcRecLock>();
    std::shared_ptr<_LcRecLock> stop = std::make_shared<_LcRecLock>();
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

// An ended task whose clean-up runs application code (a Python clean-up or finalizer)
// that calls the API, which takes the lifecycle's API lock.
class EndedTask : public TDirFakeTask {
public:
    EndedTask(long long uid_, std::shared_ptr<_LcRecLock> api_)
        : TDirFakeTask(uid_, uid_, "E" + std::to_string(uid_)), api_(std::move(api_)) {
        SetEmblem(std::make_shared<_TaskEmblem>());
    }
    void _ReleaseTask() override {
        { const _LcRecLockHold called(api_); }
        TDirFakeTask::_ReleaseTask();
    }

private:
    const std::shared_ptr<_LcRecLock> api_;
};

// An ended task leaves the manager as it does at the end of its own thread (n_ even), or
// from the pending list, once a clean-up found it still running (n_ odd).
void HandBack(_TaskDirectorImpl& mgr_, const std::shared_ptr<_LcRecLock>& api_, long long uid_, int n_) {
    const auto ended = std::make_shared<EndedTask>(uid_, api_);
    if (!mgr_._AddToTable(ended))
        return;
    if (n_ % 2 == 0) {
        mgr_._DetachTask(ended);
        return;
    }
    ended->SetPhase(_ETaskState::eRunning);
    (void)mgr_._CleanUpTaskInstance(ended);  // still running: postponed
    ended->SetPhase(_ETaskState::eDone);
    mgr_._HMPCU();
}

TEST(LockOrder, JoinStartStepTableAndEndedTasksKeepOneOrder) {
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
    RunTogether(5, [&](int i_) {
        for (int n = 0; n < kRounds; ++n) {
            switch (i_) {
            case 0: {
                const _LcRecLockHold api(outer.api);
                const _LcRecLockHold stop(outer.stop);
                (void)mgr->_JoinTask(kUID);
                break;
            }
            case 1:
                (void)mgr->_StartTask(kUID, nullptr, true);
                break;
            case 2: task->Step(_ETaskState::eRunning); break;
            case 3: {
                // Each entry added reads the validity of those in the table under md_.
                const long long uid = kUID + 1 + n;
                const auto other = std::make_shared<TDirFakeTask>(uid, uid, "O" + std::to_string(uid));
                (void)mgr->_AddToTable(other);
                (void)mgr->_CleanUpTaskInstance(other);
                break;
            }
            default: HandBack(*mgr, outer.api, kUID + 1 + kRounds + n, n); break;
            }
        }
    });
    EXPECT_GT(task->starts.load(), 0);
    (void)mgr->_CleanUpTaskInstance(task);
    ASSERT_TRUE(_TaskDirectorImpl::_ClsDepInjectionWith(_EDepInjCmd::eDeInject, nullptr));
}

// The same two paths one after the other, so that the detector sees both orders
// whatever the threads' timing: a join under the API lock, then ended tasks handed back
// both ways.
TEST(LockOrder, EndedTaskCleanUpRunsAfterTheManagersDataMutex) {
    const std::shared_ptr<_TaskDirectorImpl> mgr = TDirInjectedManager(302002);
    ASSERT_TRUE(mgr);
    OuterLocks outer;
    const auto task = std::make_shared<TDirFakeTask>(kUID, kUID, "J");
    task->SetPhase(_ETaskState::eRunning);
    ASSERT_TRUE(mgr->_AddToTable(task));
    {
        const _LcRecLockHold api(outer.api);
        (void)mgr->_JoinTask(kUID);
    }
    for (int n = 0; n < 2; ++n)
        HandBack(*mgr, outer.api, kUID + 1 + n, n);
    (void)mgr->_CleanUpTaskInstance(task);
    ASSERT_TRUE(_TaskDirectorImpl::_ClsDepInjectionWith(_EDepInjCmd::eDeInject, nullptr));
}

// ---- An inverted pair is seen.

// A lock as the pair takes it: take_ blocks until held, give_ gives it back.
struct PairLock {
    std::function<void()> take;
    std::function<void()> give;
};

PairLock LcRecLockOf(const std::shared_ptr<_LcRecLock>& lock_) {
    return {[lock_] { lock_->_Take(); }, [lock_] { (void)lock_->_Give(); }};
}

PairLock MutexOf(const std::shared_ptr<_Mutex>& mutex_) {
    return {[mutex_] { (void)mutex_->Take(); }, [mutex_] { (void)mutex_->Give(); }};
}

struct InversionCase {
    const char* name;
    std::function<PairLock()> first;
    std::function<PairLock()> second;
};

void PrintTo(const InversionCase& c_, std::ostream* os_) { *os_ << c_.name; }

const InversionCase kInversionCases[] = {
    {"ApiLockThenStopLock", [] { return LcRecLockOf(std::make_shared<_LcRecLock>()); },
     [] { return LcRecLockOf(std::make_shared<_LcRecLock>()); }},
    {"ApiLockThenManagerMutex", [] { return LcRecLockOf(std::make_shared<_LcRecLock>()); },
     [] { return MutexOf(_Mutex::Create()); }},
    {"ManagerMutexThenStateMutex", [] { return MutexOf(_Mutex::Create()); }, [] { return MutexOf(_Mutex::Create()); }},
};

// One thread is enough: the detector keeps the order each pair was taken in.
[[noreturn]] void TakeInverted(const InversionCase& c_) {
    const PairLock a = c_.first();
    const PairLock b = c_.second();
    a.take();
    b.take();
    b.give();
    a.give();
    b.take();
    a.take();
    a.give();
    b.give();
    std::_Exit(0);
}

class LockOrderInversion : public testing::TestWithParam<InversionCase> {};

TEST_P(LockOrderInversion, IsReported) {
#ifndef VELMOR_TSAN_LOCKS
    GTEST_SKIP() << "only a ThreadSanitizer build sees lock orders";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: no order seen before
    EXPECT_EXIT(TakeInverted(GetParam()), [](int) { return true; }, "lock-order-inversion");
}

INSTANTIATE_TEST_SUITE_P(RealLocks, LockOrderInversion, testing::ValuesIn(kInversionCases),
                         [](const testing::TestParamInfo<InversionCase>& p_) { return std::string(p_.param.name); });

}  // namespace VELMOR_TEST_FILE
}  // namespace
}  // namespace velmor::test
