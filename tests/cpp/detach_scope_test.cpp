// Waits on C++ locks leave the interpreter to other threads.
#include <nanobind/nanobind.h>

#include "embedded_python.hpp"
#include "velmorrte/support/detach_scope.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

namespace nb = nanobind;

namespace {
namespace VELMOR_TEST_FILE {

using namespace std::chrono_literals;

constexpr auto kParkSettle = 50ms;    // for the waiter to reach its wait
constexpr auto kPythonDeadline = 5s;  // far above the probe's run time: a miss means blocked, not slow
constexpr auto kEndDeadline = 10s;    // for the threads to finish once the lock is free

// A thread that misses this deadline still references the test's frame: end the process.
void AwaitOrAbort(std::future<void>& done_, const char* what_) {
    if (done_.wait_for(kEndDeadline) == std::future_status::ready)
        return;
    ADD_FAILURE() << what_ << " did not finish";
    std::abort();
}

TEST(LockDetached, ParkedWaiterLetsPythonRun) {
    std::mutex contended;
    std::unique_lock held(contended);
    velmor::_DetachScope detached;  // the test thread holds the lock, not the interpreter
    std::promise<void> waiterDone, probeDone;
    std::future<void> waiterEnd = waiterDone.get_future(), probeEnd = probeDone.get_future();

    std::thread waiter([&] {
        const PyGILState_STATE gil = PyGILState_Ensure();
        { const auto lock = velmor::_LockDetached(contended); }
        PyGILState_Release(gil);
        waiterDone.set_value();
    });
    std::this_thread::sleep_for(kParkSettle);
    long long total = 0;
    std::thread probe([&] {
        const PyGILState_STATE gil = PyGILState_Ensure();
        total = nb::cast<long long>(velmor::test::RunPython("total = sum(range(1000))")["total"]);
        PyGILState_Release(gil);
        probeDone.set_value();
    });

    const bool ranWhileParked = probeEnd.wait_for(kPythonDeadline) == std::future_status::ready;
    held.unlock();
    AwaitOrAbort(waiterEnd, "the waiter");
    AwaitOrAbort(probeEnd, "the probe");
    waiter.join();
    probe.join();
    EXPECT_TRUE(ranWhileParked) << "Python waited for the lock's waiter";
    EXPECT_EQ(total, 499500);
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
