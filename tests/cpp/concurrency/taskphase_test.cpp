// The task phase shared by threads that never touch the interpreter: queries and
// filtered changes under the shared mutex see only whole states, and a clean-up racing
// with readers frees nothing under them.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskphase.hpp"

#include "run_together.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_ETaskState;
using velmor::_Mutex;
using velmor::_TaskPhase;

constexpr int kThreads = 4;
constexpr int kRounds = 2000;

std::shared_ptr<_TaskPhase> MakePhase(_ETaskState state_) {
    auto phase = std::make_shared<_TaskPhase>();
    phase->_Construct({}, nullptr, _Mutex::Create(), state_);
    return phase;
}

TEST(TaskPhaseConcurrency, QueriesAndChangesSeeWholeStates) {
    const std::shared_ptr<_TaskPhase> phase = MakePhase(_ETaskState::eRunning);
    std::atomic<int> torn{0};
    velmor::test::RunTogether(kThreads, [&](int t_) {
        for (int i = 0; i < kRounds; ++i) {
            if (t_ == 0) {
                (void)phase->_SetGetStateID((i & 1) != 0 ? _ETaskState::eDone : _ETaskState::eRunning);
                continue;
            }
            const std::optional<_ETaskState> state = phase->_GetStateID();
            if (state != _ETaskState::eRunning && state != _ETaskState::eDone)
                torn.fetch_add(1);
        }
    });
    EXPECT_EQ(torn.load(), 0);
    phase->CleanUp();
}

// A step made of two writes under the state mutex, as a task makes one: ePendingRun
// first, then the step's outcome. Only the outcome is a state a reader may see.
constexpr _ETaskState kMidStep = _ETaskState::ePendingRun;
void TwoWriteStep(_TaskPhase& phase_, _Mutex& mtx_, _ETaskState outcome_, std::atomic<bool>* midStep_ = nullptr,
                  std::chrono::milliseconds hold_ = {}) {
    velmor::_MutexScope locked(mtx_);
    (void)phase_._SetGetStateID(kMidStep);
    if (midStep_ != nullptr)
        midStep_->store(true);
    std::this_thread::sleep_for(hold_);
    (void)phase_._SetGetStateID(outcome_);
}

// Long enough that a reader started once the first write is made reads within the step.
constexpr std::chrono::milliseconds kHeldStep{200};

TEST(TaskPhaseConcurrency, ReaderWaitsForTheStepOfTheMutexHolder) {
    const std::shared_ptr<_TaskPhase> phase = MakePhase(_ETaskState::eInitialized);
    const std::shared_ptr<_Mutex> mtx = phase->_stateMutex();
    std::atomic<bool> midStep{false};
    std::optional<_ETaskState> seen;
    velmor::test::RunTogether(2, [&](int t_) {
        if (t_ == 0) {
            TwoWriteStep(*phase, *mtx, _ETaskState::eFailed, &midStep, kHeldStep);
            return;
        }
        while (!midStep.load())
            std::this_thread::yield();
        seen = phase->_GetStateID();
    });
    EXPECT_EQ(seen, _ETaskState::eFailed);
    phase->CleanUp();
}

TEST(TaskPhaseConcurrency, ReadersNeverSeeAStepHalfMade) {
    const std::shared_ptr<_TaskPhase> phase = MakePhase(_ETaskState::eRunning);
    const std::shared_ptr<_Mutex> mtx = phase->_stateMutex();
    std::atomic<bool> done{false};
    std::atomic<int> halfMade{0};
    velmor::test::RunTogether(kThreads, [&](int t_) {
        if (t_ == 0) {
            for (int i = 0; i < kRounds; ++i)
                TwoWriteStep(*phase, *mtx, (i & 1) != 0 ? _ETaskState::eDone : _ETaskState::eRunning);
            done.store(true);
            return;
        }
        while (!done.load()) {
            if (phase->_GetStateID() == kMidStep)
                halfMade.fetch_add(1);
        }
    });
    EXPECT_EQ(halfMade.load(), 0);
    phase->CleanUp();
}

TEST(TaskPhaseConcurrency, LateStopAndCancelRequestsNeverReplaceEachOther) {
    const std::shared_ptr<_TaskPhase> phase = MakePhase(_ETaskState::eRunning);
    const std::shared_ptr<_Mutex> mtx = phase->_stateMutex();
    velmor::test::RunTogether(kThreads, [&](int t_) {
        const _ETaskState request = (t_ & 1) != 0 ? _ETaskState::ePendingStopRequest : _ETaskState::ePendingCancelRequest;
        velmor::_MutexScope locked(*mtx);  // the test and the write as one step, as the task holds it
        (void)phase->_SetGetStateID(request);
    });
    const std::optional<_ETaskState> state = phase->_GetStateID();
    EXPECT_TRUE(state == _ETaskState::ePendingStopRequest || state == _ETaskState::ePendingCancelRequest);
    EXPECT_EQ(phase->_SetGetStateID(_ETaskState::ePendingStopRequest), *state);
    EXPECT_EQ(phase->_SetGetStateID(_ETaskState::ePendingCancelRequest), *state);
    phase->CleanUp();
}

TEST(TaskPhaseConcurrency, CleanUpRacingWithReaders) {
    const std::shared_ptr<_TaskPhase> phase = MakePhase(_ETaskState::eRunning);
    const std::shared_ptr<_Mutex> mtx = phase->_stateMutex();
    std::atomic<int> wrong{0};
    velmor::test::RunTogether(kThreads, [&](int t_) {
        for (int i = 0; i < kRounds; ++i) {
            if (t_ == 0 && i == kRounds / 2)
                phase->CleanUp();
            const std::optional<_ETaskState> state = phase->_GetStateID();
            if (state && state != _ETaskState::eRunning)
                wrong.fetch_add(1);
        }
    });
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_FALSE(phase->isValid());
    EXPECT_FALSE(phase->_GetStateID().has_value());
    EXPECT_TRUE(mtx->Take());  // left to its owner, usable
    EXPECT_TRUE(mtx->Give());
}

// An owner of C++ whose emblem a test swaps. It drives an execution unit, so a phase that
// learns it encloses a host thread corrects nothing (no interpreter here); what it asks
// is counted.
class SwappableOwner final : public velmor::_ITaskPhaseOwner {
public:
    nanobind::object dHThrd() override { return {}; }
    std::shared_ptr<velmor::_TaskEmblem> taskEmblem() override { return nullptr; }
    bool isEnclosingPyThread() override {
        asked.fetch_add(1);
        return enclosing.load();
    }
    bool hasDXUnit() override { return true; }
    bool neverEncloses() override { return !enclosing.load(); }

    std::atomic<bool> enclosing{false};
    std::atomic<int> asked{0};
};

TEST(TaskPhaseConcurrency, OwnerThatNeverEnclosesIsAskedAgainOnlyAfterItsEmblemChanged) {
    const auto owner = std::make_shared<SwappableOwner>();
    auto phase = std::make_shared<_TaskPhase>();
    phase->_Construct(owner, owner, _Mutex::Create(), _ETaskState::eRunning);
    velmor::test::RunTogether(kThreads, [&](int) {
        for (int i = 0; i < kRounds; ++i)
            (void)phase->_GetStateID();
    });
    // Only the reads that came before the first answer was kept asked.
    EXPECT_GE(owner->asked.load(), 1);
    EXPECT_LE(owner->asked.load(), kThreads);
    const int settled = owner->asked.load();
    owner->enclosing.store(true);
    phase->_OwnerEmblemChanged();
    EXPECT_EQ(phase->_GetStateID(), _ETaskState::eRunning);
    EXPECT_EQ(phase->_GetStateID(), _ETaskState::eRunning);
    // An enclosing owner is asked at every read: its thread may end at any time.
    EXPECT_EQ(owner->asked.load(), settled + 2);
    phase->CleanUp();
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
