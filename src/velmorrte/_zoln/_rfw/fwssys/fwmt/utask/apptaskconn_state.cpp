// The connection's execution-state queries and the task's current error: read from
// any thread, cleared and set on the task's own thread only.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptaskconn.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_code_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/api/xlogapibase.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/_zolng/_rfwg/gbind_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/text.hpp"
#include "velmorrte/support/text_format.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

_PyProcessRef atcsErrorClass;

nb::handle AtcsTaskErrorClass() {
    return atcsErrorClass.GetOrBind([] { return nb::module_::import_(modpath::xtaskfaultimpl).attr("_XTaskErrorImpl"); });
}

// The warning of a request made off the task's own thread, naming the task's id.
void AtcsWarnNotOwnThread(_EFwPhraseID id_, nb::handle uid_) {
    logapi::_LogWarning(_FormatText(_FwTDbCore::GetText(id_), _PyStrText(uid_)));
}

// Whether the holder belongs to a task that drives an application task.
bool AtcsHolderDrivesXTask(nb::handle holder_) {
    const nb::object emblem = holder_.attr("taskEmblem");
    return !emblem.is_none() && _PyTruth(emblem.attr("isDrivingXTask"));
}

// The four ways of setting an error, by whether it is fatal and whether it has a code.
using AtcsSetError = void (*)(nb::handle msg_, nb::handle code_);
constexpr AtcsSetError kAtcsSetErrors[2][2] = {
    {[](nb::handle m, nb::handle) { xlogapibase::_XSetError(_LogValueOf(m)); },
     [](nb::handle m, nb::handle c) { xlogapibase::_XSetErrorEC(_LogValueOf(m), _LogCodeOf(c)); }},
    {[](nb::handle m, nb::handle) { xlogapibase::_XSetFatalError(_LogValueOf(m)); },
     [](nb::handle m, nb::handle c) { xlogapibase::_XSetFatalErrorEC(_LogValueOf(m), _LogCodeOf(c)); }},
};

}  // namespace

// ---- Execution state.

bool _AppTaskConn::_IsXState(bool (*pred_)(_EUTaskXState)) const {
    if (_isInvalid())
        return false;
    // The published state, without md_; a record dropped by a refused binding or by the
    // release published none.
    const int st = xState_.load(std::memory_order_acquire);
    return st != kNoXState && pred_(static_cast<_EUTaskXState>(st));
}

std::optional<bool> _AppTaskConn::_ConnectedXState(bool (*pred_)(_EUTaskXState)) const {
    if (_isInvalid() || !bMirrored_.load(std::memory_order_acquire))
        return std::nullopt;
    const int st = xState_.load(std::memory_order_acquire);
    return st != kNoXState && pred_(static_cast<_EUTaskXState>(st));
}

bool _AppTaskConn::_isRunning() const {
    return _IsXState([](_EUTaskXState s) { return s == _EUTaskXState::eUTRunning; });
}

std::optional<std::string> _AppTaskConn::_utXStateToString() const {
    if (_isInvalid())
        return std::nullopt;
    std::optional<_EUTaskXState> st;
    bool bDetached = false;
    {
        _MutexScope locked(*md_);
        if (!valid_.load(std::memory_order_acquire) || !xd_)
            return std::nullopt;
        st = xd_->utaskXState();
        bDetached = utm_ == nullptr;
    }
    return st ? std::optional(_UTaskXStateText(*st, bDetached)) : std::nullopt;
}

// ---- The current error.

nb::object _AppTaskConn::_currentErrorPy() {
    if (_isInvalid() || isUtDisconnected() || isFwUnavailable() || isLcDelegateUnavailable() || !_PcIsTaskDirectorAvailable())
        return nb::none();
    // A task whose framework task never started has no error holder by design: none was
    // bound (not started, or refused before binding), or the bound one was refused its
    // start once the lifecycle had failed. It has no current error, and nothing is amiss.
    if (isCoreTaskDisconnected() || !_IsXState(&_IsUtStarted))
        return nb::none();
    const nb::object tm = TaskManagerPy();
    if (tm.is_none())
        return nb::none();
    const nb::object holder = tm.attr("GetTaskError")(_taskUIDOrNone());
    if (holder.is_none()) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00036);
        return nb::none();
    }
    if (!AtcsHolderDrivesXTask(holder))
        return nb::none();
    const nb::object entry = holder.attr("_currentErrorEntry");
    if (entry.is_none())
        return nb::none();
    // An entry whose impact went over to the lifecycle failure cause still counts as fatal.
    const bool bFatal = _PyTruth(entry.attr("isFatalError")) || _PyTruth(entry.attr("hasNoImpactByFrcLinkage"));
    const nb::object code = _PyTruth(entry.attr("isAnonymousError")) ? nb::none() : nb::object(entry.attr("errorCode"));
    const nb::object terr =
        AtcsTaskErrorClass()(entry.attr("uniqueID"), nb::bool_(bFatal), entry.attr("shortMessage"), nb::arg("errCode_") = code);
    return _GbindMakeTaskError(terr);
}

_LogValue _AppTaskConn::_currentError() {
    _AttachScope attached;
    return attached.canRun() ? _LogValueOf(_currentErrorPy()) : _LogValue();
}

bool _AppTaskConn::ErrorOpAdmitted() {
    return !_isInvalid() && !isUtDisconnected() && !isFwUnavailable() && !isLcDelegateUnavailable() &&
           _PcIsLcDelegateModeNormal() && _PcIsTaskDirectorAvailable();
}

bool _AppTaskConn::_ClearCurrentErrorImpl() {
    if (!ErrorOpAdmitted())
        return false;
    const nb::object tm = TaskManagerPy();
    const nb::object uid = _taskUIDOrNone();
    if (tm.is_none() || !_PyTruth(tm.attr("IsCurTask")(uid))) {
        AtcsWarnNotOwnThread(_EFwPhraseID::eLogMsg_AppTaskConn_TID_029, uid);
        return false;
    }
    const nb::object holder = tm.attr("GetTaskError")(uid);
    if (holder.is_none()) {
        AtcsWarnNotOwnThread(_EFwPhraseID::eLogMsg_AppTaskConn_TID_029, uid);
        return false;
    }
    if (!AtcsHolderDrivesXTask(holder))
        return false;
    if (holder.attr("currentErrorUniqueID").is_none())
        return true;
    const bool cleared = _PyTruth(holder.attr("ClearError")()) && _PyTruth(holder.attr("isErrorFree"));
    if (!cleared)
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00023);
    return cleared;
}

bool _AppTaskConn::_ClearCurrentError() {
    _AttachScope attached;
    return attached.canRun() && _ClearCurrentErrorImpl();
}

void _AppTaskConn::_SetTaskError(bool bFatal_, nb::handle errMsg_, nb::handle errCode_) {
    if (!ErrorOpAdmitted())
        return;
    const nb::object tm = TaskManagerPy();
    const nb::object uid = _taskUIDOrNone();
    if (tm.is_none() || !_PyTruth(tm.attr("IsCurTask")(uid))) {
        AtcsWarnNotOwnThread(bFatal_ ? _EFwPhraseID::eLogMsg_AppTaskConn_TID_033 : _EFwPhraseID::eLogMsg_AppTaskConn_TID_032, uid);
        return;
    }
    const bool bCoded = errCode_.is_valid() && !errCode_.is_none();
    kAtcsSetErrors[bFatal_ ? 1 : 0][bCoded ? 1 : 0](errMsg_, errCode_);
}

nb::object _AppTaskConn::_taskUIDOrNone() const {
    const std::optional<long long> uid = utaskUID();
    return uid ? nb::object(nb::int_(*uid)) : nb::none();
}

}  // namespace velmor
