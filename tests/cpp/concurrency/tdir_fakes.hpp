#pragma once
// A task and a host for the task manager's tests: identity, phase and the manager's
// extra questions set by the test; the calling thread and the enclosing factory under
// the test's control. Plain C++: the tests with the interpreter give the tasks emblems.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/ataskact.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirectorimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_enums.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_xids.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskphase.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcifs.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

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

    ~TDirFakeTask() override {
        for (std::thread& t : hostThreads_)
            if (t.joinable())
                t.join();
    }

    [[nodiscard]] bool _isHostAlive() const override { return hostAlive.load(); }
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

    // ---- The task's operations: judged as the test sets, run as the test says. The
    // task's own templates of the same names stay reachable beside them.
    using _AbsCoreTask::_JoinTask;
    using _AbsCoreTask::_StartTask;
    using _AbsCoreTask::_StopTask;
    using StartFn = std::function<bool(TDirFakeTask&, const std::shared_ptr<_BinarySemaphore>&)>;
    [[nodiscard]] _EATaskActCTID _JudgeTaskOp(_EATaskActID op_, const std::shared_ptr<_ATaskActPreCheck>& given_) override {
        judgedWithGiven = given_ != nullptr;
        switch (op_) {
        case _EATaskActID::eStart: return startCT;
        case _EATaskActID::eJoin: return joinCT;
        default: return stopCT;
        }
    }
    [[nodiscard]] bool _StartTask(const std::shared_ptr<_BinarySemaphore>& semStart_, const std::shared_ptr<_ATaskActPreCheck>&,
                                  const std::shared_ptr<_AbsCoreTask>& curTask_) override {
        ++starts;
        startSem = semStart_;
        startCurTask = curTask_;
        return onStart ? onStart(*this, semStart_) : false;
    }
    [[nodiscard]] bool _StopTask(bool bCancel_, const std::shared_ptr<_BinarySemaphore>&, const std::shared_ptr<_ATaskActPreCheck>&,
                                 const std::shared_ptr<_AbsCoreTask>&) override {
        ++stops;
        if (onStop)
            onStop(*this);
        if (acceptStop)
            SetPhase(bCancel_ ? _ETaskState::ePendingCancelRequest : _ETaskState::ePendingStopRequest);
        return acceptStop;
    }
    [[nodiscard]] bool _JoinTask(const _Timeout*, const std::shared_ptr<_ATaskActPreCheck>&, const std::shared_ptr<_AbsCoreTask>&) override {
        ++joins;
        return onJoin ? onJoin(*this) : joinResult;
    }
    [[nodiscard]] _ETaskSelfCheckResultID _SelfCheckTask() override { return selfCheck; }
    void _SetFwApiBookmark(_EFwApiBookmarkID id_) override { bookmark = id_; }

    // Runs body_ on a host thread of the task's own, alive until body_ returns.
    void RunOnHost(std::function<void()> body_) {
        hostAlive.store(true);
        hostThreads_.emplace_back([this, body_ = std::move(body_)] {
            body_();
            hostAlive.store(false);
        });
    }

    std::atomic<bool> hostAlive{true};
    _EATaskActCTID startCT = _EATaskActCTID::eASyncOP;
    _EATaskActCTID stopCT = _EATaskActCTID::eASyncOP;
    _EATaskActCTID joinCT = _EATaskActCTID::eSyncOP;
    StartFn onStart;
    std::function<void(TDirFakeTask&)> onStop;
    std::function<bool(TDirFakeTask&)> onJoin;
    bool acceptStop = true;
    bool joinResult = true;
    bool judgedWithGiven = false;
    _ETaskSelfCheckResultID selfCheck = _ETaskSelfCheckResultID::eScrOK;
    std::shared_ptr<_BinarySemaphore> startSem;
    std::weak_ptr<_AbsCoreTask> startCurTask;  // weak: an enclosing task starts as the current task itself
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    std::atomic<int> joins{0};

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
    std::vector<std::thread> hostThreads_;
};

// A profile as the creation reads it, set by the test.
class TDirFakeProfile : public _TDirProfile {
public:
    [[nodiscard]] bool isTaskProfile() const override { return bTask; }
    [[nodiscard]] bool isValid() const override { return bValid; }
    [[nodiscard]] bool hasRunnable() const override { return bRunnable; }
    [[nodiscard]] bool isEnclosingPyThread() const override { return thread.has_value(); }
    [[nodiscard]] std::optional<long long> enclosedThreadUID() const override { return thread; }
    [[nodiscard]] bool isEnclosedThreadAlive() const override { return bAlive; }
    [[nodiscard]] bool isDrivingXTaskTaskProfile() const override { return bDriving; }
    void CleanUp() override {
        ++*cleanups;
        bValid = false;
    }

    bool bTask = true;
    bool bValid = true;
    bool bRunnable = true;
    bool bAlive = true;
    bool bDriving = true;
    std::optional<long long> thread;
    // Shared, so that it outlives a profile the creation built and dropped.
    std::shared_ptr<std::atomic<int>> cleanups = std::make_shared<std::atomic<int>>(0);
};

// An application task's configuration, agent and connection as the manager reads them.
class TDirFakeConfig : public _ITaskConfig {
public:
    [[nodiscard]] bool isSyncTask() const override { return bSync; }
    [[nodiscard]] bool isTeardownPhaseEnabled() const override { return bTeardown; }
    [[nodiscard]] bool isInternalQueueEnabled() const override { return bQueued; }
    [[nodiscard]] bool isExternalQueueEnabled() const override { return false; }
    bool bSync = false;
    bool bTeardown = false;
    bool bQueued = false;
};

class TDirFakeConn : public _IUTaskConn {
public:
    [[nodiscard]] bool _isUTConnected() const override { return bConnected; }
    [[nodiscard]] std::optional<long long> _taskUID() const override { return taskUID; }
    [[nodiscard]] std::shared_ptr<_ITaskConfig> _taskConfig() const override { return config; }
    [[nodiscard]] std::shared_ptr<_IUTAgent> _utAgent() const override { return agent; }
    bool bConnected = true;
    std::optional<long long> taskUID;
    std::shared_ptr<TDirFakeConfig> config = std::make_shared<TDirFakeConfig>();
    std::shared_ptr<_IUTAgent> agent = std::make_shared<_IUTAgent>();
};

// A lifecycle delegate in normal mode: the manager serves API requests.
class TDirNormalDelegate : public _ILcDelegate {
public:
    TDirNormalDelegate() : _ILcDelegate(1) {}
    [[nodiscard]] bool _PxyIsLcDelegateModeNormal() override { return true; }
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

    // The failure handling's sleeps are counted, not slept; interruptAt_ > 0: the sleep of
    // that number sees a keyboard interrupt.
    [[nodiscard]] bool SleepCheckInterrupt(int ms_) override {
        sleptMS += ms_;
        const int n = ++sleeps;
        if (onSleep)
            onSleep(n);
        return n == interruptAt;
    }

    Factory factory;
    std::atomic<int> sleeps{0};
    std::atomic<int> sleptMS{0};
    int interruptAt = 0;
    std::function<void(int)> onSleep;  // called with the number of the sleep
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

// The task manager injected with a fake host whose threads become tasks from first_ on,
// and a delegate that lets every request through; null when the injection failed.
inline std::shared_ptr<_TaskDirectorImpl> TDirInjectedManager(long long first_) {
    auto host = std::make_shared<TDirFakeHost>();
    host->factory = TDirCountingFactory(first_);
    if (!_TaskDirectorImpl::_ClsDepInjectionWith(_EDepInjCmd::eInject, host))
        return nullptr;
    std::shared_ptr<_TaskDirectorImpl> mgr = _TaskDirectorImpl::_theTMgrImpl();
    if (!mgr || !mgr->_InjectLcDelegate(std::make_shared<TDirNormalDelegate>()))
        return nullptr;
    return mgr;
}

}  // namespace velmor::test
