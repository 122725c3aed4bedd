#pragma once
// The framework main task as the lifecycle delegate meets it, for its tests and its
// benchmark: a hub behind the maker whose task, start, stop, finalisation and
// shutdown action answer as set. Emblems are made through their Python class, so an
// attached thread makes a hub.
#include <nanobind/nanobind.h>

#include "concurrency/tdir_fakes.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/gdeadline.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwschoicesimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwstartuprules.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwstartupsetup.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretaskerror.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskemblem.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcfwhublink.hpp"
#include "velmorrte/module_paths.hpp"

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>

namespace velmor::test {

namespace nb = nanobind;

inline constexpr long long kPass = 31;

// What the fake hub's task looks like.
struct HubKind {
    _ETaskType type = _ETaskType::eFwHubTask;
    bool bEncl = false;
    bool bAllRights = true;
    bool bEmblem = true;
};

inline std::shared_ptr<_TaskEmblem> HubEmblem(const HubKind& kind_) {
    (void)nb::module_::import_(modpath::taskemblem);
    const nb::object rights = kind_.bAllRights ? _PyTaskRightMask(_ETaskRightFlag::eDieXcpTarget) |
                                                     _PyTaskRightMask(_ETaskRightFlag::eErrorObserver) |
                                                     _PyTaskRightMask(_ETaskRightFlag::eDieXcpDelegateTarget)
                                               : _PyTaskRightMask(_ETaskRightFlag::eErrorObserver);
    // The arguments are handles: the objects live here until the construction is done.
    const nb::object name = nb::str("FwHub");
    const nb::object id = nb::int_(1100);
    const nb::object thread = nb::int_(88);
    const nb::object type = nb::cast(kind_.type);
    const nb::object nid = nb::int_(2);
    auto emblem = std::make_shared<_TaskEmblem>();
    _TaskEmblemArgs args;
    args.taskName = name;
    args.taskID = id;
    args.threadUID = thread;
    args.taskType = type;
    args.trMask = rights;
    args.threadNID = nid;
    args.fwsID = nb::none();
    args.bEnclHThrd = kind_.bEncl;
    args.bAEnclHThrd = false;
    emblem->_Construct(args);
    return emblem;
}

// The framework main task's own task: its join as the test sets it.
class HubTask final : public TDirFakeTask {
public:
    HubTask() : TDirFakeTask(1100, 88, "FwHub") {}
    using TDirFakeTask::_JoinTask;
    bool _JoinTask(std::shared_ptr<_Timeout> timeout_, std::shared_ptr<_ATaskActPreCheck>, std::shared_ptr<_AbsCoreTask>) override {
        ++hubJoins;
        joinTimeoutMS = timeout_ ? std::optional(timeout_->toMSec()) : std::nullopt;
        if (bEndsOnJoin)
            SetPhase(_ETaskState::eDone);
        return bEndsOnJoin;
    }
    std::atomic<int> hubJoins{0};
    std::optional<long long> joinTimeoutMS;
    bool bEndsOnJoin = true;
};

struct FakeHub final : _FwHubLink {
    std::shared_ptr<HubTask> task;
    std::atomic<int> cleanUps{0};
    std::atomic<int> actions{0};
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    std::optional<bool> startSemGiven;  // whether the start had a semaphore
    std::optional<bool> stopSemGiven;
    std::shared_ptr<_BinarySemaphore> lastSem;
    bool bStartResult = true;
    bool bRunsAfterStart = true;
    bool bFinalizeResult = true;
    bool bThrowOnAction = false;
    std::shared_ptr<_AbsCoreTask> _coreTask() override { return task; }
    bool _StartFwHub(std::shared_ptr<_BinarySemaphore> semStart_) override {
        ++starts;
        startSemGiven = semStart_ != nullptr;
        lastSem = semStart_;
        if (bStartResult && bRunsAfterStart)
            task->SetPhase(_ETaskState::eRunning);
        return bStartResult;
    }
    bool _StopFwHub(std::shared_ptr<_BinarySemaphore> semStop_) override {
        ++stops;
        stopSemGiven = semStop_ != nullptr;
        lastSem = semStop_;
        return true;
    }
    bool _FinalizeCustomSetup() override { return bFinalizeResult; }
    bool _ProcShutdownAction(_ELcSDRequest, std::optional<_ELcCompID>, std::shared_ptr<_FatalLog>,
                             std::shared_ptr<_AbsCoreTask>) override {
        ++actions;
        if (bThrowOnAction)
            throw std::runtime_error("the framework main task raised");
        return true;
    }
    void CleanUp() override { ++cleanUps; }
};

// A hub whose task has the emblem and error holder kind_ asks for.
inline std::shared_ptr<FakeHub> MakeHub(const HubKind& kind_ = {}) {
    auto task = std::make_shared<HubTask>();
    if (kind_.bEmblem) {
        const std::shared_ptr<_TaskEmblem> emblem = HubEmblem(kind_);
        auto holder = std::make_shared<_CoreTaskError>();
        holder->_Construct(_Mutex::Create(), emblem, std::nullopt);
        task->_tskError(holder);
        task->SetEmblem(emblem);
    }
    auto hub = std::make_shared<FakeHub>();
    hub->task = task;
    return hub;
}

// The hub the maker hands out next; the maker is a plain function, so it reads a global.
inline std::shared_ptr<FakeHub> lcdelegateNextHub;
inline std::shared_ptr<_FwHubLink> MakeFakeHub(const std::shared_ptr<_LcMonitorImpl>&) { return lcdelegateNextHub; }

inline std::shared_ptr<_FwStartupSetup> ValidSetup() {
    auto rules = std::make_shared<_FwStartupRules>(kPass);
    auto options = _FwSChoicesImpl::Create(kPass, rules.get(), nb::list());
    return _FwStartupSetup::Create(kPass, rules, options);
}

}  // namespace velmor::test
