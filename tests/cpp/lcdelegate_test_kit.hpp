#pragma once
// The lifecycle delegate's tests: a fake framework main task behind the hub maker, a
// lifecycle manager double, and the fixture that makes a guard, a monitor, a start-up
// configuration and delegates over an injected task manager.
#include <gtest/gtest.h>
#include <nanobind/nanobind.h>

#include "embedded_python.hpp"
#include "released_entries.hpp"
#include "report_capture.hpp"
#include "lcdelegate_fakes.hpp"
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
    return test::ReleasedAtTestEnd(entry);
}

// The recorded set-up failure's code, none while error-free.
inline std::optional<long long> RecordedCode() {
    const std::optional<_LcFailureFacts> facts = _LcFailure::_GetLcFailure();
    if (!facts || !facts->ec.is_valid() || facts->ec.is_none())
        return std::nullopt;
    return nb::cast<long long>(nb::int_(facts->ec));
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
        lcdelegateNextHub = MakeHub(kind_);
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
