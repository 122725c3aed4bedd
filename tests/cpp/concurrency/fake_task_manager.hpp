#pragma once
// A task manager the lock tests stand in, whose current task each thread binds for itself.
// Plain C++: the tests of this directory and those with the interpreter use it alike.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirector.hpp"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace velmor::test {

class FakeTask : public _AbsCoreTask {
public:
    explicit FakeTask(std::optional<long long> uid_) : uid_(uid_) {}
    [[nodiscard]] std::optional<long long> dtaskUID() const override { return uid_; }

private:
    std::optional<long long> uid_;
};

class FakeTaskManager : public _ITTMgr {
public:
    std::shared_ptr<_AbsCoreTask> _GetCurTask(bool /*bAutoEncl_*/) override {
        std::lock_guard lock(mtx_);
        const auto found = tasks_.find(std::this_thread::get_id());
        return found == tasks_.end() ? nullptr : found->second;
    }
    bool _HMDivCH() override { return bShutdown.load(); }

    // The calling thread belongs to a task with this id from now on.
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
