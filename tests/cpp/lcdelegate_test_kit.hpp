#pragma once
// The lifecycle delegate's tests: a fake framework main task behind the hub maker, a
// lifecycle manager double, and the fixture that makes a guard, a monitor, a start-up
// configuration and delegates over an injected task manager.
#include <gtest/gtest.h>
#include <nanobind/nanobind.h>

#include "embedded_python.hpp"
#include "report_capture.hpp"
#include "tdir_test_kit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwstartupsetup.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwschoicesimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwstartuprules.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/gdeadline.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretaskerror.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirectorimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegate.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcfailure.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcfwhublink.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcwarden.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcxphase.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/alogdirector.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/fatallog.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace velmor::test {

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

// The hub the maker hands out next; the maker is a plain function, so it reads a global.
inline std::shared_ptr<FakeHub> lcdelegateNextHub;
inline std::shared_ptr<_FwHubLink> MakeFakeHub(const std::shared_ptr<_LcMonitorImpl>&) { return lcdelegateNextHub; }

// The lifecycle manager as far as the delegate meets it: a recorded failure comes back,
// on the same thread, as the failure request's reply when the test says so.
struct ReplyMgr final : _ILcWardenMgr {
    void _HMBS(_ILcWardenRunner&) override {}
    void _TIFOnLcFailure(_ELcCompID failedCompID_, const std::shared_ptr<_FatalLog>& frcError_,
                         const _LcWardenReportTask& atask_, bool bPrvRequestReply_) override {
        ++failures;
        prvReply = bPrvRequestReply_;
        if (bThrow)
            throw std::runtime_error("the lifecycle manager raised");
        const std::shared_ptr<_LcDelegate> d = _LcDelegate::_sgltn();
        if (bReply && d)
            replied = d->_PxyOnProcSDRequest(_ELcSDRequest::eRLcFailure, failedCompID_, frcError_, atask_.task,
                                             bPrvRequestReply_);
    }
    void _TIFOnLcShutdownRequest(_ELcSDRequest) override {}
    void _TIFFinalizeStopFW(bool) override {}
    std::atomic<int> failures{0};
    bool prvReply = false;
    bool bReply = false;
    bool bThrow = false;
    std::optional<bool> replied;
};

inline std::shared_ptr<_FatalLog> FatalEntry() {
    auto entry = _FatalLog::Create({.ej = {.errLogType = _ELogType::FTL, .errCode = 123}});
    entry->_SetErrorImpact(_EErrorImpact::eByFatalError);
    return entry;
}

// The recorded set-up failure's code, none while error-free.
inline std::optional<long long> RecordedCode() {
    const std::optional<_LcFailureFacts> facts = _LcFailure::_GetLcFailure();
    if (!facts || !facts->ec.is_valid() || facts->ec.is_none())
        return std::nullopt;
    return nb::cast<long long>(nb::int_(facts->ec));
}

inline std::shared_ptr<_FwStartupSetup> ValidSetup() {
    auto rules = std::make_shared<_FwStartupRules>(kPass);
    auto options = _FwSChoicesImpl::Create(kPass, rules.get(), nb::list());
    return _FwStartupSetup::Create(kPass, rules, options);
}

class LcDelegateTest : public TDirTest {
protected:
    void SetUp() override {
        (void)RunPython("pass");
        TDirTest::SetUp();
        _LcFailure::_SetLcXPhaseHistory(std::make_shared<_LcXPhaseHistory>(kPass));
        _LcFailure::_ClearInstance();
        _LcWarden::_ResetMinOffset();
        lcMgr = std::make_shared<ReplyMgr>();
        guard = _LcWarden::_Create(kPass, lcMgr);
        mon = _LcMonitorImpl::Create(kPass, std::make_shared<_HCLZ>(), std::make_shared<_LcXPhaseHistory>(kPass));
        setup = ValidSetup();
        ForgetFatalErrors();
        _SetFwHubMaker(&MakeFakeHub);
    }
    void TearDown() override {
        for (const auto& d : made)
            d->CleanUpByOwnerRequest(kPass);
        _SetFwHubMaker(nullptr);
        lcdelegateNextHub.reset();
        mon->CleanUpByOwnerRequest(kPass);
        guard->CleanUpByOwnerRequest(kPass);
        TDirTest::TearDown();
        _LcFailure::_ClearInstance();
    }
    // The parties' set-up may log fatal errors; the delegate would take them for a failed process.
    static void ForgetFatalErrors() { _VLoggingImpl::_DepInjection(_EDepInjCmd::eDeInject, false); }
    std::shared_ptr<FakeHub> Hub(const HubKind& kind_ = {}) {
        auto task = std::make_shared<HubTask>();
        if (kind_.bEmblem) {
            const std::shared_ptr<_TaskEmblem> emblem = HubEmblem(kind_);
            auto holder = std::make_shared<_CoreTaskError>();
            holder->_Construct(_Mutex::Create(), emblem, std::nullopt);
            task->_tskError(holder);
            task->SetEmblem(emblem);
        }
        lcdelegateNextHub = std::make_shared<FakeHub>();
        lcdelegateNextHub->task = task;
        ForgetFatalErrors();
        return lcdelegateNextHub;
    }
    std::shared_ptr<_LcDelegate> Make(std::optional<_ELcScope> scope_ = _ELcScope::eFullIPC) {
        auto d = _LcDelegate::_Create(kPass, scope_, guard, mon, setup);
        made.push_back(d);
        return d;
    }

    // A valid delegate over a framework main task that runs.
    std::shared_ptr<_LcDelegate> Running() {
        (void)Inject();
        (void)Hub();
        auto d = Make();
        EXPECT_FALSE(d->_isInvalid());
        EXPECT_TRUE(d->_PxyStartFwHub());
        return d;
    }
    // Whether another thread can take the API lock now; a hold kept by mistake times out.
    static bool ApiLockIsFree(const std::shared_ptr<_LcDelegate>& d_,
                              std::chrono::milliseconds wait_ = std::chrono::seconds(5)) {
        auto taken = std::make_shared<std::promise<void>>();
        std::future<void> done = taken->get_future();
        // Detached: when the lock is kept by mistake, the taker blocks for good and the test fails.
        std::thread([d_, taken] {
            d_->_LockAPI(true, 15);
            d_->_LockAPI(false, 15);
            taken->set_value();
        }).detach();
        return done.wait_for(wait_) == std::future_status::ready;
    }

    std::shared_ptr<ReplyMgr> lcMgr;
    std::shared_ptr<_LcWarden> guard;
    std::shared_ptr<_LcMonitorImpl> mon;
    std::shared_ptr<_FwStartupSetup> setup;
    std::vector<std::shared_ptr<_LcDelegate>> made;
};

}  // namespace velmor::test
