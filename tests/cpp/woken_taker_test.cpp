// A taker woken by a lock's give takes it only once attached to the interpreter again.
#include <nanobind/nanobind.h>

#include "lock_test_support.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/hostlocks.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcreclock.hpp"
#include "velmorrte/support/detach_scope.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace VELMOR_TEST_FILE {

using namespace std::chrono_literals;
using velmor::test::StepThread;

constexpr auto kTakerParks = 30ms;          // for the taker to reach its wait
constexpr auto kWokenTakerSettles = 50ms;  // for a woken taker to take, were it to take detached

// A blocking take and its give, of one lock.
struct LockOps {
    std::function<void()> take;
    std::function<void()> give;
};
template <class Lock, class Take, class Give>
LockOps OpsOf(std::shared_ptr<Lock> lock_, Take take_, Give give_) {
    return {[lock_, take_] { take_(*lock_); }, [lock_, give_] { give_(*lock_); }};
}

struct WokenTakerCase {
    const char* name;
    std::function<LockOps()> make;
};
const WokenTakerCase kWokenTakerCases[] = {
    {"RLockAcquire",
     [] {
         return OpsOf(std::make_shared<velmor::_PyRLock>(), [](auto& l_) { EXPECT_TRUE(l_.Acquire(true, std::nullopt)); },
                      [](auto& l_) { EXPECT_TRUE(l_.Release()); });
     }},
    {"RLockForBookkeeping",  // the framework mutex's hold, as a send's dispatcher takes it
     [] {
         return OpsOf(std::make_shared<velmor::_PyRLock>(), [](auto& l_) { l_._AcquireForBookkeeping(); },
                      [](auto& l_) { EXPECT_TRUE(l_.Release()); });
     }},
    {"Semaphore",
     [] {
         return OpsOf(std::make_shared<velmor::_PySemaphore>(1), [](auto& l_) { EXPECT_TRUE(l_.Acquire(true, std::nullopt)); },
                      [](auto& l_) { EXPECT_TRUE(l_.Release()); });
     }},
    {"LcRecLock",
     [] {
         return OpsOf(std::make_shared<velmor::_LcRecLock>(), [](auto& l_) { l_._Take(); }, [](auto& l_) { EXPECT_TRUE(l_._Give()); });
     }},
    {"LockDetachedMutex",  // a queue's store lock
     [] {
         return OpsOf(std::make_shared<std::mutex>(), [](auto& m_) { velmor::_LockDetached(m_).release(); },
                      [](auto& m_) { m_.unlock(); });
     }},
    {"LockDetachedRecursiveMutex",  // the lifecycle guard's and state's, the log broker's
     [] {
         return OpsOf(std::make_shared<std::recursive_mutex>(), [](auto& m_) { velmor::_LockDetached(m_).release(); },
                      [](auto& m_) { m_.unlock(); });
     }},
};

class WokenTaker : public testing::TestWithParam<WokenTakerCase> {};

// Taken while its taker still waits for the interpreter, the lock would stop every attached
// thread that wants it, which would have to give the interpreter up to the taker: this
// thread, attached all along, takes the lock again first.
TEST_P(WokenTaker, LeavesTheLockFreeWhileItWaitsForTheInterpreter) {
#ifdef Py_GIL_DISABLED
    GTEST_SKIP() << "attached threads run together: the woken taker may take at once";
#endif
    ASSERT_NE(PyThreadState_GetUnchecked(), nullptr);
    const LockOps lock = GetParam().make();
    std::vector<std::string> takes;  // written under the lock
    lock.take();
    StepThread taker;
    taker.Post([&] {
        lock.take();
        takes.emplace_back("taker");
        lock.give();
    });
    EXPECT_FALSE(taker.Wait(kTakerParks));  // detached meanwhile: the taker attaches and waits
    lock.give();
    std::this_thread::sleep_for(kWokenTakerSettles);  // attached throughout: the taker cannot attach
    lock.take();
    takes.emplace_back("this thread");
    lock.give();
    ASSERT_TRUE(taker.Wait(velmor::test::kStepTimeout));
    EXPECT_EQ(takes, (std::vector<std::string>{"this thread", "taker"}));
}
INSTANTIATE_TEST_SUITE_P(Table, WokenTaker, testing::ValuesIn(kWokenTakerCases),
                         [](const testing::TestParamInfo<WokenTakerCase>& p_) { return std::string(p_.param.name); });

}  // namespace VELMOR_TEST_FILE
}  // namespace
