#pragma once
// The lifecycle manager's tests of a whole run: a frozen runtime configuration, the
// fake framework main task behind the hub maker, then the real start through the
// start-up policy and the creation, with the guard on a host thread.
#include <gtest/gtest.h>
#include <nanobind/nanobind.h>

#include "embedded_python.hpp"
#include "lcdelegate_fakes.hpp"
#include "report_capture.hpp"
#include "velmorrte/_zolna/_rfwa/fwrtesetup.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwstartuprules_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdirector.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcfailure.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcfwhublink.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcrunflags.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcwarden.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcxphase.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/logrdbroker.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"

#include <memory>
#include <string>

namespace velmor::test {

class LcManagerRun : public testing::Test {
protected:
    void SetUp() override {
        (void)RunPython("pass");
        (void)_FwRteSetup::_GetInstance(true);
        hub = MakeHub();
        lcdelegateNextHub = hub;
        _SetFwHubMaker(&MakeFakeHub);
    }
    void TearDown() override {
        if (const std::shared_ptr<_LcManager> mgr = _LcManager::_sgltn())
            (void)mgr->_JoinFW();
        _SetFwHubMaker(nullptr);
        lcdelegateNextHub.reset();
    }
    // The started manager, or null after a failed start.
    std::shared_ptr<_LcManager> Start() {
        const std::shared_ptr<_FwStartupRules> made = _LcManager::_CreateStartupPolicy(kPass);
        if (!made)
            return nullptr;
        // The host's policy knows the package root the framework configuration lies below.
        made->CleanUpByOwnerRequest(kPass);
        policyFace = nb::module_::import_(modpath::fwstartuprules).attr("_FwStartupRules")(kPass);
        const std::shared_ptr<_FwStartupRules> policy = _FwStartupRulesOf(policyFace);
        // KPI lines pass the framework's log level, so the tests can read them.
        nb::list options;
        options.append("--fw-log-level");
        options.append("kpi");
        record = _LcManager::_CreateLcDirector(policy, options);
        // The start hands the held lines to the configured sinks, none here: back to
        // the plain console, which the reports' capture reads.
        const std::shared_ptr<_LogRDBroker> broker = _LogRDBroker::_GetInstance();
        broker->_AActivate();
        broker->_ADeactivate(true, false);
        return record ? _LcManager::_sgltn() : nullptr;
    }

    nb::object policyFace;
    std::shared_ptr<FakeHub> hub;
    std::shared_ptr<_LcManager::_FwApiReturnRecord> record;
};

}  // namespace velmor::test
