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
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdirector.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcfailure.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcfwhublink.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcrunflags.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcwarden.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcxphase.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/logrdbroker.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace velmor::test {

class LcManagerRun : public testing::Test {
protected:
    void SetUp() override {
        (void)_FwRteSetup::_GetInstance(true);
        hub = MakeHub();
        lcdelegateNextHub = hub;
        _SetFwHubMaker(&MakeFakeHub);
    }
    void TearDown() override {
        if (const std::shared_ptr<_LcManager> mgr = _LcManager::_sgltn()) {
            const std::shared_ptr<_LcManager::_LcSDHelper> sdh = mgr->_sdh();
            if (sdh && !sdh->_isJoinRequestSubmitted())
                (void)mgr->_JoinFW();
        }
        // What a join could not end: a manager whose set-up stopped early.
        if (const std::shared_ptr<_LcManager> mgr = _LcManager::_sgltn()) {
            if (const std::shared_ptr<_LcWarden> gi = mgr->_gi()) {
                gi->_GStop(nullptr);
                gi->_GJoin();
            }
            mgr->CleanUpByOwnerRequest(kPass);
        }
        _SetFwHubMaker(nullptr);
        lcdelegateNextHub.reset();
        _LcFailure::_ClearInstance();  // a failed start's record would refuse the next
    }
    // The started manager, or null after a failed start.
    std::shared_ptr<_LcManager> Start() {
        const std::shared_ptr<_FwStartupRules> policy = _LcManager::_CreateStartupPolicy(nb::int_(kPass));
        if (!policy)
            return nullptr;
        // KPI lines pass the framework's log level, so the tests can read them.
        nb::list options;
        for (const char* opt : {"--fw-log-level", "info", "--log-level", "info"})
            options.append(opt);
        record = _LcManager::_CreateLcDirector(policy, options);
        ShowLogs();
        return record ? _LcManager::_sgltn() : nullptr;
    }

    // A start hands the held lines to the configured sinks, none here: back to the
    // plain console, which the reports' capture reads.
    static void ShowLogs() {
        const std::shared_ptr<_LogRDBroker> broker = _LogRDBroker::_GetInstance();
        broker->_AActivate();
        broker->_ADeactivate(true, false);
    }
    // The reports' code as the capture lists them.
    static std::string Ftl(_EFwErrorCode code_) { return "FTL " + std::to_string(toSInt(code_)); }
    static std::string Err(_EFwErrorCode code_) { return "ERR " + std::to_string(toSInt(code_)); }
    static bool Has(const std::vector<std::string>& reports_, const std::string& report_) {
        return std::find(reports_.begin(), reports_.end(), report_) != reports_.end();
    }
    // The reports of errors and fatal errors among all reports.
    static std::vector<std::string> Faults(const std::vector<std::string>& reports_) {
        std::vector<std::string> res;
        for (const std::string& r : reports_)
            if (r.find("FTL") != std::string::npos || r.find("ERR") != std::string::npos)
                res.push_back(r);
        return res;
    }
    static std::string Txt(_EFwPhraseID id_) { return _FwTDbCore::GetText(id_); }
    static size_t Count(const std::string& text_, const std::string& part_) {
        size_t n = 0;
        for (size_t at = text_.find(part_); at != std::string::npos; at = text_.find(part_, at + part_.size()))
            ++n;
        return n;
    }
    static bool PhaseSet(_ELcXPhase phase_) {
        const std::shared_ptr<_LcXPhaseHistory> xh = _LcFailure::_GetLcXPhaseHistory();
        return xh && xh->IsLcExecutionStateSet(phase_);
    }

    std::shared_ptr<FakeHub> hub;
    std::shared_ptr<_LcManager::_FwApiReturnRecord> record;
};

}  // namespace velmor::test
