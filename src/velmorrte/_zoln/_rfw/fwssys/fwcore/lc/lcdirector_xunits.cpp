// The lifecycle manager's joins of application tasks and child processes, and its
// termination of child processes: the API's ids checked, the joinable units asked of
// the task manager or the process-manager service, then polled until they end.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdirector.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/gdeadline_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/afwfacility.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirector.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_thread.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcreclock.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/text.hpp"
#include "velmorrte/support/text_format.hpp"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace nb = nanobind;

namespace velmor {
namespace {

constexpr long long kLcdxuPollMS = 100;

// An integer of the host (a subclass too) above 0, of any size.
bool LcdxuIsPositiveInt(nb::handle obj_) {
    if (!PyLong_Check(obj_.ptr()))
        return false;
    const nb::int_ zero(0);
    return _PyCheckedStatus(PyObject_RichCompareBool(obj_.ptr(), zero.ptr(), Py_GT)) == 1;
}

// A positive id in C++; one beyond 64 bits names no unit, and stays apart from every real id.
long long LcdxuIdOf(nb::handle obj_) {
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(obj_.ptr(), &overflow);
    if (overflow != 0 || (v == -1 && PyErr_Occurred() != nullptr)) {
        PyErr_Clear();
        return LLONG_MAX;
    }
    return v;
}

std::optional<long long> LcdxuTaskUIDOf(nb::handle xtask_) {
    const nb::object uid = xtask_.attr("taskUID");
    if (!PyLong_Check(uid.ptr()))
        return std::nullopt;
    return LcdxuIdOf(uid);
}

// The items of an iterable as a new list; the host's TypeError for anything else.
nb::list LcdxuListOf(nb::handle items_) {
    if (items_.is_none())
        return nb::list();
    return nb::borrow<nb::list>(_PyChecked(PySequence_List(items_.ptr())));
}

std::string LcdxuJoined(const std::vector<std::string>& texts_) {
    const std::string sep = _FwTDbCore::GetText(_EFwPhraseID::eMisc_Shared_FmtStr_027);
    std::string text;
    for (const std::string& t : texts_)
        text += (text.empty() ? "" : sep) + t;
    return text;
}

std::string LcdxuText(nb::handle obj_) { return _PyStrText(obj_); }

// The process-manager service's instance while it runs; null otherwise.
nb::object LcdxuRunningProcDirector() {
    const std::shared_ptr<_IFwsMember> svc = _CFwsTable::_GetFwsInstance(_EFwsID::eSvcProcDirector);
    PyObject* face = svc ? svc->_fwsFace() : nullptr;
    if (face == nullptr)
        return nb::object();
    nb::object pm = nb::steal(face);
    if (!_PyTruth(pm.attr("isRunning")))
        return nb::object();
    return pm;
}

// Whether a unit still counts as running: a task neither detached nor terminated, a
// process attached and not terminated.
bool LcdxuStillRuns(bool bTasks_, nb::handle unit_) {
    if (bTasks_)
        return !_PyTruth(unit_.attr("isDetachedFromFW")) && !_PyTruth(unit_.attr("isTerminated"));
    return _PyTruth(unit_.attr("_isAttachedToFW")) && !_PyTruth(unit_.attr("_isTerminated"));
}

}  // namespace

nb::object _LcManager::_JoinTasks(nb::handle tasks_, nb::handle timeout_) {
    return _FwApiJoinPair(JoinXUnits_(true, tasks_, timeout_));
}

nb::object _LcManager::_JoinProcesses(nb::handle procs_, nb::handle timeout_) {
    return _FwApiJoinPair(JoinXUnits_(false, procs_, timeout_));
}

nb::object _LcManager::_TerminateProcesses(nb::handle procs_) {
    if (hpDivBC_() || _ts() != _ELcScope::eFullIPC)
        return nb::int_(0);
    if (_FwSSCommon::_WarnOnDisabledSubsysMP(_EFwPhraseID::eMisc_Shared_Disabled_Subsys_MP))
        return nb::int_(0);
    const nb::list pids = LcdxuListOf(procs_);
    for (nb::handle pid : pids) {
        if (LcdxuIsPositiveInt(pid))
            continue;
        logapi::_LogErrorEC(_EFwErrorCode::UE_00256,
                            _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_LcManager_TID_072), LcdxuText(pid)));
        return nb::int_(-1);
    }
    const nb::object pm = LcdxuRunningProcDirector();
    if (!pm.is_valid()) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00971);
        return nb::int_(-1);
    }
    const nb::object agents =
        pm.attr("_GetJoinableList")(nb::arg("lstPIDs_") = nb::len(pids) > 0 ? nb::object(pids) : nb::none());
    if (!PyList_Check(agents.ptr()) || nb::len(agents) == 0)
        return nb::int_(0);
    // The report counts and names the processes this call terminated, not every agent asked.
    std::vector<std::string> terminated;
    for (nb::handle agent : agents)
        if (_PyTruth(agent.attr("_Terminate")()))
            terminated.push_back(LcdxuText(agent.attr("_xprocessPID")));
    if (terminated.empty())
        return nb::int_(0);
    logapi::_LogInfo(_FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_LcManager_TID_074), terminated.size(),
                                 LcdxuJoined(terminated)));
    return nb::int_(terminated.size());
}

nb::object _LcManager::JoinXUnits_(bool bTasks_, nb::handle xunits_, nb::handle timeout_) {
    if (hpDivBC_() || _ts() != _ELcScope::eFullIPC)
        return _FwApiNoJoinPair();
    if (!bTasks_ && _FwSSCommon::_WarnOnDisabledSubsysMP(_EFwPhraseID::eMisc_Shared_Disabled_Subsys_MP))
        return _FwApiNoJoinPair();
    long long timeoutMS = 0;
    if (!timeout_.is_none()) {
        const std::optional<_Timeout> timeout = _TimeoutValueOf(_PyTimespanToTimeout(timeout_));
        if (!timeout)
            return _FwApiNoJoinPair();  // the conversion reported the value
        timeoutMS = timeout->toMSec();
    }
    const std::string kind = _FwTDbCore::GetText(bTasks_ ? _EFwPhraseID::eMisc_Tasks : _EFwPhraseID::eMisc_Processes);
    std::optional<_XUnitIds> ids = XUnitIds_(bTasks_, xunits_, kind);
    if (!ids)
        return _FwApiNoJoinPair();
    _XUnitsToWait units = bTasks_ ? JoinableTasks_(*ids) : JoinableProcs_(*ids);
    if (units.result.is_valid())
        return units.result;
    return WaitForXUnits_(bTasks_, units.units, timeoutMS, kind);
}

std::optional<_LcManager::_XUnitIds> _LcManager::XUnitIds_(bool bTasks_, nb::handle xunits_, const std::string& kind_) {
    const nb::object intEnum = nb::module_::import_("enum").attr("IntEnum");
    const nb::object mainTaskID =
        bTasks_ ? nb::module_::import_("velmorrte.api").attr("EXmsgPredefinedID").attr("MainTask") : nb::none();
    _XUnitIds res;
    bool bMainTask = false;
    for (nb::handle item : LcdxuListOf(xunits_)) {
        const nb::object id = _PyIsInstance(item, intEnum) ? item.attr("value") : nb::borrow(item);
        if (!LcdxuIsPositiveInt(id)) {
            logapi::_LogErrorEC(_EFwErrorCode::UE_00242,
                                _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_LcManager_TID_063), kind_,
                                            LcdxuText(item)));
            return std::nullopt;
        }
        if (bTasks_ && item.is(mainTaskID)) {
            bMainTask = true;
            continue;
        }
        res.ids.push_back(LcdxuIdOf(id));
        res.pyIds.append(id);
    }
    if (!bMainTask)
        return res;
    const _LogValue mainXT = GetMainXTask_();
    if (mainXT.isNone())
        return res;
    const nb::object uid = _PyObjectOf(mainXT).attr("taskUID");
    if (PyLong_Check(uid.ptr())) {
        res.ids.push_back(LcdxuIdOf(uid));
        res.pyIds.append(uid);
    }
    return res;
}

_LcManager::_XUnitsToWait _LcManager::JoinableTasks_(_XUnitIds& ids_) {
    // Decided under the API lock, reported after it.
    enum class _Report { eNone, eSelfOnly, eNoTaskManager, eNotJoinable };
    _Report report = _Report::eNone;
    std::optional<long long> ownID;
    bool bOwnDropped = false;
    _XUnitsToWait res;
    nb::object notJoinable;
    {
        _LcRecLockHold hold(la_.load());
        const nb::object own = nb::object(_GetCurXTaskAs(false)[0]);
        if (!own.is_none())
            ownID = LcdxuTaskUIDOf(own);
        const auto ownAt = ownID ? std::find(ids_.ids.begin(), ids_.ids.end(), *ownID) : ids_.ids.end();
        const std::shared_ptr<_ITTMgr> tmgr = _TTaskDirector();
        if (ownAt != ids_.ids.end() && ids_.ids.size() < 2) {
            report = _Report::eSelfOnly;
        } else if (!tmgr) {
            report = _Report::eNoTaskManager;
        } else {
            if (ownAt != ids_.ids.end()) {
                const auto pos = ownAt - ids_.ids.begin();
                ids_.ids.erase(ownAt);
                PyList_SetSlice(ids_.pyIds.ptr(), pos, pos + 1, nullptr);
                bOwnDropped = true;
            }
            const nb::object asked = tmgr->_GetXTasks(false, true, false,
                                                      ids_.ids.empty() ? std::nullopt : std::optional(ids_.ids));
            notJoinable = nb::object(asked[1]);
            const bool bOwnOnly = !notJoinable.is_none() && nb::len(notJoinable) == 1 && ownID &&
                                  LcdxuIdOf(notJoinable[0]) == *ownID;
            if (!notJoinable.is_none() && !bOwnOnly)
                report = _Report::eNotJoinable;
            else
                res.units = LcdxuListOf(asked[0]);
        }
    }
    if (bOwnDropped)
        logapi::_LogWarning(_FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_LcManager_TID_065), *ownID));
    switch (report) {
    case _Report::eSelfOnly:
        logapi::_LogErrorEC(_EFwErrorCode::UE_00244,
                            _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_LcManager_TID_064), *ownID));
        res.result = _FwApiNoJoinPair();
        return res;
    case _Report::eNoTaskManager:
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00959);
        res.result = _FwApiNoJoinPair();
        return res;
    case _Report::eNotJoinable: {
        // Without an id list the message names the ids that cannot be joined.
        std::vector<std::string> named;
        for (nb::handle id : ids_.ids.empty() ? nb::handle(notJoinable) : nb::handle(ids_.pyIds))
            named.push_back(LcdxuText(id));
        logapi::_LogErrorEC(_EFwErrorCode::UE_00245,
                            _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_LcManager_TID_070), LcdxuJoined(named)));
        res.result = nb::make_tuple(0, notJoinable);
        return res;
    }
    case _Report::eNone:
        break;
    }
    if (nb::len(res.units) == 0)
        res.result = nb::make_tuple(ids_.ids.size(), nb::none());
    return res;
}

_LcManager::_XUnitsToWait _LcManager::JoinableProcs_(const _XUnitIds& ids_) {
    _XUnitsToWait res;
    const nb::object pm = LcdxuRunningProcDirector();
    if (!pm.is_valid()) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00960);
        res.result = _FwApiNoJoinPair();
        return res;
    }
    const nb::object agents =
        pm.attr("_GetJoinableList")(nb::arg("lstPIDs_") = ids_.ids.empty() ? nb::none() : nb::object(ids_.pyIds));
    if (!PyList_Check(agents.ptr()) || nb::len(agents) == 0) {
        res.result = nb::make_tuple(ids_.ids.size(), nb::none());
        return res;
    }
    res.units = LcdxuListOf(agents);
    return res;
}

nb::object _LcManager::WaitForXUnits_(bool bTasks_, nb::list units_, long long timeoutMS_, const std::string& kind_) {
    const size_t initial = nb::len(units_);
    nb::list left = units_;
    long long elapsedMS = 0;
    try {
        for (;;) {
            _TaskKit::SleepMS(kLcdxuPollMS);
            elapsedMS += kLcdxuPollMS;
            nb::list still;
            for (nb::handle unit : left)
                if (LcdxuStillRuns(bTasks_, unit))
                    still.append(unit);
            left = still;
            if (nb::len(left) == 0 || (timeoutMS_ > 0 && elapsedMS >= timeoutMS_) || hpDivBC_())
                break;
            _LcRecLockHold hold(ld_.load());
            const std::shared_ptr<_LcSDHelper> sdh = sdh_.load();
            if (sdh && sdh->_isStopRequestSubmitted())
                break;
        }
    } catch (...) {
        const std::string what = _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_LcManager_TID_069), kind_);
        if (BookKbiOr_(std::current_exception(), what))
            vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00966);
    }
    const size_t nLeft = nb::len(left);
    if (nLeft == 0)
        return nb::make_tuple(initial, nb::none());
    if (!bTasks_)
        return nb::make_tuple(initial - nLeft, left);
    nb::list uids;
    for (nb::handle unit : left)
        uids.append(unit.attr("taskUID"));
    return nb::make_tuple(initial - nLeft, uids);
}

}  // namespace velmor
