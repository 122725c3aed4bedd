#pragma once
// A task and a host for the task manager's tests: identity, phase and the manager's
// extra questions set by the test; the calling thread and the enclosing factory under
// the test's control. Plain C++: the tests with the interpreter give the tasks emblems.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirectorimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskphase.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace velmor::test {

class TDirFakeTask : public _AbsCoreTask, public _TaskInstHooks {
public:
    TDirFakeTask(long long uid_, std::optional<long long> thread_, std::string name_)
        : uid_(uid_), thread_(thread_), name_(std::move(name_)) {}

    [[nodiscard]] std::optional<long long> dtaskUID() const override { return valid ? std::optional(uid_) : std::nullopt; }
    [[nodiscard]] std::optional<std::string> dtaskName() const override { return valid ? std::optional(name_) : std::nullopt; }
    [[nodiscard]] bool isValid() const override { return valid.load(); }
    [[nodiscard]] std::optional<long long> dHThrdUID() const override { return valid ? thread_ : std::nullopt; }
    [[nodiscard]] std::optional<std::string> dHThrdName() const override { return "thrd"; }
    [[nodiscard]] std::optional<_ETaskState> dtaskPhaseID() override {
        const int p = phase.load();
        return p < 0 ? std::nullopt : std::optional(static_cast<_ETaskState>(p));
    }
    [[nodiscard]] std::optional<_ETaskState> _SetGetTaskPhase(_ETaskState newSt_) override {
        phase.store(static_cast<int>(newSt_));
        return newSt_;
    }
    [[nodiscard]] std::shared_ptr<_TaskEmblem> taskEmblem() override {
        std::lock_guard lock(mtx_);
        return emblem_;
    }
    [[nodiscard]] bool isInLcCeaseMode() override { return bCeaseMode; }

    [[nodiscard]] bool _isHostAlive() const override { return true; }
    [[nodiscard]] std::optional<_EFwApiBookmarkID> _fwApiBookmark() const override { return bookmark; }
    [[nodiscard]] bool _hasSupervisedTLB() const override { return bSupervised; }
    [[nodiscard]] bool _isCeaseBlockNone() const override { return bCeaseNone; }
    [[nodiscard]] bool _isUTConnected() const override { return bConnected; }
    void _ReleaseTask() override {
        ++released;
        valid.store(false);
    }
    void _ReleaseExecUnit() override { ++unitReleased; }
    void _ReleaseUTConn() override { ++connReleased; }

    void SetEmblem(std::shared_ptr<_TaskEmblem> emblem_) {
        std::lock_guard lock(mtx_);
        this->emblem_ = std::move(emblem_);
    }
    void SetPhase(_ETaskState st_) { phase.store(static_cast<int>(st_)); }

    std::atomic<bool> valid{true};
    std::atomic<int> phase{static_cast<int>(_ETaskState::eInitialized)};
    std::optional<_EFwApiBookmarkID> bookmark;
    bool bSupervised = false;
    bool bCeaseMode = false;
    bool bCeaseNone = true;
    bool bConnected = true;
    std::atomic<int> released{0};
    std::atomic<int> unitReleased{0};
    std::atomic<int> connReleased{0};

private:
    long long uid_;
    std::optional<long long> thread_;
    std::string name_;
    std::mutex mtx_;
    std::shared_ptr<_TaskEmblem> emblem_;
};

// Each thread is its own host thread, numbered by the host; the enclosing factory and
// the sorting of exceptions are the test's.
class TDirFakeHost : public _TDirHost {
public:
    using Factory = std::function<std::shared_ptr<_AbsCoreTask>(long long threadUID_, bool bAEnclosed_)>;

    [[nodiscard]] std::optional<long long> CurThreadUID() override {
        const long long as = asThread.load();
        return as != 0 ? as : ThreadUID();
    }
    [[nodiscard]] std::optional<long long> StartupThreadUID() override { return startupThread; }
    [[nodiscard]] std::string CurThreadName() override { return "T" + std::to_string(*CurThreadUID()); }
    [[nodiscard]] bool IsEnclosingCurThread() override {
        std::lock_guard lock(mtx_);
        return bag_.contains(*CurThreadUID());
    }
    void EnterEnclosing() override {
        std::lock_guard lock(mtx_);
        bag_.insert(*CurThreadUID());
    }
    void LeaveEnclosing() override {
        std::lock_guard lock(mtx_);
        bag_.erase(*CurThreadUID());
    }
    [[nodiscard]] std::shared_ptr<_AbsCoreTask> CreateEnclosingTask(bool bAEnclosed_) override {
        ++enclosings;
        return factory ? factory(*CurThreadUID(), bAEnclosed_) : nullptr;
    }
    [[nodiscard]] std::optional<_TDirForeignXcp> WrapCurrentXcp() override {
        try {
            throw;
        } catch (const std::runtime_error& e_) {
            _TDirForeignXcp xcp;
            xcp.isVmoBaseXcp = true;
            xcp.text = e_.what();
            return xcp;
        } catch (...) {
            return std::nullopt;  // anything else stands for a framework exception
        }
    }

    // The calling thread's UID: the first host thread is 1, then 2, 3, ...
    [[nodiscard]] static long long ThreadUID() {
        static std::atomic<long long> next{1};
        thread_local const long long uid = next.fetch_add(1);
        return uid;
    }

    [[nodiscard]] bool InBag(long long thread_) {
        std::lock_guard lock(mtx_);
        return bag_.contains(thread_);
    }

    Factory factory;
    std::atomic<long long> asThread{0};  // not 0: every thread acts as this host thread
    std::optional<long long> startupThread;
    std::atomic<int> enclosings{0};

private:
    std::mutex mtx_;
    std::set<long long> bag_;
};

// A factory that encloses each thread as a task with a fresh UID from first_ on.
inline TDirFakeHost::Factory TDirCountingFactory(long long first_) {
    auto next = std::make_shared<std::atomic<long long>>(first_);
    return [next](long long threadUID_, bool) {
        const long long uid = next->fetch_add(1);
        auto task = std::make_shared<TDirFakeTask>(uid, threadUID_, "Thrd_" + std::to_string(uid));
        task->SetPhase(_ETaskState::eRunning);
        return task;
    };
}

}  // namespace velmor::test
