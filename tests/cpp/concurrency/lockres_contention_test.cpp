// The lock resources under contention, on threads that never touch the interpreter: the
// mutex excludes, re-entered or not; semaphore units are neither lost nor made up; the
// guard keeps its record straight while many tasks take and give at once.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockresg.hpp"

#include "fake_task_manager.hpp"
#include "run_together.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_BoundedSemaphore;
using velmor::_EDepInjCmd;
using velmor::_LockResGuard;
using velmor::_Mutex;
using velmor::_Semaphore;
using velmor::_Timeout;

constexpr int kThreads = 4;
constexpr int kRounds = 2000;

void RunTogether(const std::function<void(int)>& body_) {
    velmor::test::RunTogether(kThreads, body_);
}

TEST(LockResContention, MutexExcludesNestedHolders) {
    const std::shared_ptr<_Mutex> mutex = _Mutex::Create();
    long long shared = 0;  // guarded by the mutex alone
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    RunTogether([&](int) {
        for (int i = 0; i < kRounds; ++i) {
            ASSERT_TRUE(mutex->Take());
            ASSERT_TRUE(mutex->TakeNowait());  // the owner passes its own lock
            if (inside.fetch_add(1) != 0)
                overlaps.fetch_add(1);
            ++shared;
            inside.fetch_sub(1);
            ASSERT_TRUE(mutex->Give());
            ASSERT_TRUE(mutex->Give());
        }
    });
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(shared, static_cast<long long>(kThreads) * kRounds);
    EXPECT_EQ(mutex->counter(), 0);
}

TEST(LockResContention, TimedTakesOfAMutexEitherHoldOrLeaveNoTrace) {
    const std::shared_ptr<_Mutex> mutex = _Mutex::Create();
    const _Timeout wait = *_Timeout::CreateTimeoutUS(std::int64_t{50});
    std::atomic<int> taken{0};
    RunTogether([&](int) {
        for (int i = 0; i < kRounds; ++i) {
            if (!mutex->TakeWait(wait))
                continue;
            taken.fetch_add(1);
            ASSERT_TRUE(mutex->Give());
        }
    });
    EXPECT_GT(taken.load(), 0);
    EXPECT_EQ(mutex->counter(), 0);
    EXPECT_TRUE(mutex->TakeNowait());
}

// The holders' takes and gives move the owner without the API lock: a clean-up by another
// thread in the middle of them must still leave the mutex without owner, and the host lock free.
TEST(LockResContention, CleanUpAmidHoldersLeavesNoOwnerBehind) {
    const std::shared_ptr<_Mutex> mutex = _Mutex::Create();
    const std::shared_ptr<velmor::_HostLock> host = mutex->_resLock();
    std::atomic<int> holds{0};
    RunTogether([&](int index_) {
        if (index_ == 0) {
            while (holds.load() < kRounds / 4)
                std::this_thread::yield();
            mutex->CleanUp();
            return;
        }
        for (int i = 0; i < kRounds; ++i) {
            velmor::_MutexScope scope(*mutex);
            holds.fetch_add(1);
        }
    });
    EXPECT_FALSE(mutex->_isValid());
    EXPECT_EQ(mutex->_owner(), std::nullopt);
    EXPECT_FALSE(mutex->_IsHeldByOther());
    EXPECT_EQ(mutex->counter(), std::nullopt);
    ASSERT_TRUE(host->Acquire(false, std::nullopt)) << "a hold was not given back";
    EXPECT_TRUE(host->Release());
}

TEST(LockResContention, SemaphoreUnitsAreNeitherLostNorMadeUp) {
    constexpr long long kUnits = 2;
    const std::shared_ptr<_BoundedSemaphore> sem = _BoundedSemaphore::Create(kUnits);
    std::atomic<int> holders{0};
    std::atomic<int> tooMany{0};
    std::atomic<int> refusedGives{0};
    RunTogether([&](int) {
        for (int i = 0; i < kRounds; ++i) {
            ASSERT_TRUE(sem->Take());
            if (holders.fetch_add(1) >= kUnits)
                tooMany.fetch_add(1);
            holders.fetch_sub(1);
            if (!sem->Give())
                refusedGives.fetch_add(1);
        }
    });
    EXPECT_EQ(tooMany.load(), 0);
    EXPECT_EQ(refusedGives.load(), 0);
    EXPECT_EQ(sem->counter(), kUnits);
    EXPECT_EQ(std::static_pointer_cast<velmor::_PySemaphore>(sem->_resLock())->_value(), kUnits);
}

TEST(LockResContention, GuardRecordsManyTasksAtOnce) {
    ASSERT_TRUE(_LockResGuard::_ClsDepInjection(_EDepInjCmd::eInject));
    velmor::test::TaskManagerScope manager;
    const std::shared_ptr<_Semaphore> sem = _Semaphore::Create(kThreads);
    RunTogether([&](int i) {
        manager.mgr->BindTask(100 + i);
        for (int round = 0; round < kRounds / 4; ++round) {
            ASSERT_TRUE(sem->Take());
            ASSERT_TRUE(sem->Give());
        }
        ASSERT_TRUE(sem->Take());  // each task ends holding one unit
    });
    const std::shared_ptr<_LockResGuard> guard = _LockResGuard::_GetInstance();
    ASSERT_EQ(guard->numResources(), 1);
    EXPECT_EQ(guard->_Table()[0]->numTasks(), kThreads);
    EXPECT_EQ(sem->counter(), 0);
    RunTogether([&](int i) { guard->ReleaseAcquiredLockResources(100 + i); });
    EXPECT_EQ(guard->numResources(), 0);
    EXPECT_EQ(sem->counter(), kThreads);
    EXPECT_TRUE(_LockResGuard::_ClsDepInjection(_EDepInjCmd::eDeInject));
}

// A mutex cleaned up by a thread that does not hold it, while a scope holds it and
// another thread waits: the waiter goes on once the scope ends, not never.
TEST(LockResContention, AScopeEndingAfterItsMutexWasCleanedUpLetsTheWaiterGo) {
    const std::shared_ptr<_Mutex> mutex = _Mutex::Create();
    std::atomic<bool> waiterDone{false};
    std::thread waiter;
    {
        velmor::_MutexScope scope(*mutex);
        waiter = std::thread([&] {
            velmor::_MutexScope waiting(*mutex);
            waiterDone.store(true);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the waiter blocks on the host lock
        std::thread([&] { mutex->CleanUp(); }).join();
        EXPECT_FALSE(waiterDone.load());
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!waiterDone.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(waiterDone.load());
    waiter.join();
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
