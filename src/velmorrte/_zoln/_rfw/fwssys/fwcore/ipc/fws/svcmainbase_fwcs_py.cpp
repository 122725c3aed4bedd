// The start of the framework services on the main service's task thread and the
// custom-setup queries of the framework main's thread. The start runs without the data
// mutex, so a query never waits for a service's start; the flag turns over under it
// only after the last start, check and stop.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/svcmainbase.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

namespace nb = nanobind;

namespace velmor {

namespace {

using h = nb::handle;

std::vector<long long> FwcsKeysOf(h dc_) {
    std::vector<long long> keys;
    if (nb::isinstance<nb::dict>(dc_))
        for (h key : nb::borrow<nb::dict>(dc_).keys())
            keys.push_back(nb::cast<long long>(key));
    std::sort(keys.begin(), keys.end());
    return keys;
}

bool FwcsIsRunning(h svc_) { return _PyTruth(svc_.attr("isRunning")); }

// Runs f_ holding md_ when there is one (a cleaned-up object has none).
template <class F>
auto FwcsUnderMD(const std::shared_ptr<_Mutex>& md_, F&& f_) {
    if (!md_)
        return f_();
    _MutexScope locked(*md_);
    return f_();
}

// Start() of one service: its result, or before_ when it raised an error of the
// Exception family, which is dropped here.
bool FwcsStartOne(h svc_, bool before_) {
    try {
        return _PyTruth(svc_.attr("Start")());
    } catch (nb::python_error& e) {
        if (!e.matches(PyExc_Exception))
            throw;
        return before_;
    }
}

bool FwcsIsInvalid(const std::shared_ptr<_SvcMainBase>& smb_) { return !smb_ || smb_->_isInvalid(); }

}  // namespace

bool _StartFWCs(h self_) {
    const std::shared_ptr<_SvcMainBase> smb = _SvcMainBaseOf(self_);
    const std::shared_ptr<_Mutex> md = smb ? smb->_md() : nullptr;
    if (!md)
        return false;  // a failed construction: nothing to start and no flag to turn over
    const auto turnOver = [&](bool res_) {
        FwcsUnderMD(md, [&] { smb->_SetBA(false); });
        return res_;
    };
    if (_CFwsTable::_GetSize(false) < 2)
        return turnOver(true);
    const nb::object dc = _SvcMainTableOf(self_);
    const std::vector<long long> keys = FwcsKeysOf(dc);
    bool res = false;
    for (const long long key : keys) {
        const nb::object svc = dc[nb::int_(key)];
        res = FwcsStartOne(svc, res);
        if (!res) {
            vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00075);
            break;
        }
        res = FwcsIsRunning(svc);
        if (!res) {
            vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00076);
            break;
        }
        if (static_cast<_EFwsID>(key) == _EFwsID::eFwsTmrMgr)
            (void)nb::module_::import_(modpath::svcmainbase).attr("_FwTicker").attr("_SetTimerMgr")(svc);
    }
    if (!res)
        for (const long long key : keys)
            if (const nb::object svc = dc[nb::int_(key)]; FwcsIsRunning(svc))
                (void)svc.attr("Stop")();
    return turnOver(res);
}

bool _IsAwaitingCustomSetup(h self_) {
    const std::shared_ptr<_SvcMainBase> smb = _SvcMainBaseOf(self_);
    if (FwcsIsInvalid(smb) || !smb->_bA())
        return false;
    return FwcsUnderMD(smb->_md(), [&] { return smb->_bA().value_or(false); });
}

bool _IsCustomSetupDone(h self_) {
    const std::shared_ptr<_SvcMainBase> smb = _SvcMainBaseOf(self_);
    if (FwcsIsInvalid(smb) || !smb->_bA())
        return true;
    return FwcsUnderMD(smb->_md(), [&] {
        if (smb->_bA().value_or(false))
            return false;
        const nb::object dc = _SvcMainTableOf(self_);
        if (dc.is_none())
            return true;
        std::vector<long long> keys = FwcsKeysOf(dc);
        std::reverse(keys.begin(), keys.end());
        bool res = true;  // an empty table: nothing that does not run
        for (const long long key : keys) {
            const nb::object svc = dc.attr("get")(key);
            if (svc.is_none())
                continue;  // dropped meanwhile
            res = FwcsIsRunning(svc);
            if (!res)
                break;
        }
        return res;
    });
}

bool _IsCustomSetupFailed(h self_) {
    const std::shared_ptr<_SvcMainBase> smb = _SvcMainBaseOf(self_);
    if (FwcsIsInvalid(smb) || !smb->_bA() || _IsAwaitingCustomSetup(self_))
        return false;
    return !_IsCustomSetupDone(self_);
}

}  // namespace velmor
