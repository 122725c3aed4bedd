#pragma once
// What the tests of the lock resources with the interpreter share: a thread that runs
// the steps a test hands it, one at a time and attached to the interpreter (so its
// reports print where a ReportCapture sees them), and the task manager they stand in.
#include <nanobind/nanobind.h>

#include "concurrency/fake_task_manager.hpp"
#include "velmorrte/support/detach_scope.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

namespace velmor::test {

// How long a test waits for a step that must end: far beyond any step's real time.
inline constexpr auto kStepTimeout = std::chrono::seconds(10);

class StepThread {
public:
    StepThread() : thread_([this] { Loop(); }) {}
    ~StepThread() {
        if (!Wait(std::chrono::duration_cast<std::chrono::milliseconds>(kStepTimeout))) {
            // The step's frame references the test's: neither returning nor joining is safe.
            ADD_FAILURE() << "a step still runs after " << kStepTimeout.count() << " s";
            std::abort();
        }
        {
            std::lock_guard lock(mtx_);
            bStop_ = true;
        }
        changed_.notify_all();
        _DetachScope detached;  // a step still running may need the interpreter
        thread_.join();
    }
    StepThread(const StepThread&) = delete;
    StepThread& operator=(const StepThread&) = delete;

    // Runs step_ on the thread and waits for it (detached); false when it did not end in time.
    [[nodiscard]] bool Run(std::function<void()> step_) {
        Post(std::move(step_));
        return Wait(std::chrono::duration_cast<std::chrono::milliseconds>(kStepTimeout));
    }
    // Starts step_ without waiting; Wait tells when it has ended.
    void Post(std::function<void()> step_) {
        {
            std::lock_guard lock(mtx_);
            next_ = std::move(step_);
            bDone_ = false;
        }
        changed_.notify_all();
    }
    [[nodiscard]] bool Wait(std::chrono::milliseconds timeout_) {
        _DetachScope detached;
        std::unique_lock lock(mtx_);
        return changed_.wait_for(lock, timeout_, [this] { return bDone_; });
    }

private:
    void Loop() {
        std::unique_lock lock(mtx_);
        for (;;) {
            changed_.wait(lock, [this] { return bStop_ || next_; });
            if (bStop_ && !next_)
                return;
            std::function<void()> step = std::move(next_);
            next_ = nullptr;
            lock.unlock();
            {
                const PyGILState_STATE gil = PyGILState_Ensure();
                step();
                PyGILState_Release(gil);
            }
            lock.lock();
            bDone_ = true;
            changed_.notify_all();
        }
    }

    std::mutex mtx_;
    std::condition_variable changed_;
    std::function<void()> next_;
    bool bDone_ = true;
    bool bStop_ = false;
    std::thread thread_;  // last: starts once the members above exist
};

}  // namespace velmor::test
