#pragma once
// What the tests of the lock resources share: a thread that runs the steps a test hands
// it, one at a time and attached to the interpreter (so its reports print where a
// ReportCapture sees them), and a task manager the test stands in, whose current task
// is set per thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirector.hpp"
#include "velmorrte/support/detach_scope.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace velmor::test {

// How long a test waits for a step that must end: far beyond any step's real time.
inline constexpr auto kStepTimeout = std::chrono::seconds(10);

class StepThread {
public:
    StepThread() : thread_([this] { Loop(); }) {}
    ~StepThread() {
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
        return Wait(kStepTimeout);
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

class FakeTask : public _AbsCoreTask {
public:
    explicit FakeTask(std::optional<long long> uid_) : uid_(uid_) {}
    [[nodiscard]] std::optional<long long> dtaskUID() const override { return uid_; }

private:
    std::optional<long long> uid_;
};

// A task manager whose current task is what the test binds to each thread.
class FakeTaskManager : public _ITTMgr {
public:
    std::shared_ptr<_AbsCoreTask> _GetCurTask() override {
        std::lock_guard lock(mtx_);
        const auto found = tasks_.find(std::this_thread::get_id());
        return found == tasks_.end() ? nullptr : found->second;
    }
    bool _HMDivCH() override { return bShutdown.load(); }

    void BindTask(std::optional<long long> uid_) {
        std::lock_guard lock(mtx_);
        tasks_[std::this_thread::get_id()] = std::make_shared<FakeTask>(uid_);
    }

    std::atomic<bool> bShutdown{false};

private:
    std::mutex mtx_;
    std::map<std::thread::id, std::shared_ptr<_AbsCoreTask>> tasks_;
};

// Publishes a fake task manager for the scope.
class TaskManagerScope {
public:
    TaskManagerScope() : mgr(std::make_shared<FakeTaskManager>()) { _SetTTaskDirector(mgr); }
    ~TaskManagerScope() { _SetTTaskDirector(nullptr); }
    TaskManagerScope(const TaskManagerScope&) = delete;
    TaskManagerScope& operator=(const TaskManagerScope&) = delete;

    std::shared_ptr<FakeTaskManager> mgr;
};

}  // namespace velmor::test
