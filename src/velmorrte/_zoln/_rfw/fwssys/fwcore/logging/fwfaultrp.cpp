#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/fwfaultrp.hpp"

#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretaskerror.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcproxyinfo.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logdirectordata.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/logpacket_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/fatallog.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/vmoexception_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/detach_scope.hpp"

#include <utility>

namespace nb = nanobind;

namespace velmor {
namespace {

// The log exception class that carries a fatal entry of each kind.
const char* LogAnomalyClassName(_ELogType logType_) {
    switch (FwTwin(logType_)) {
        case _ELogType::FTL_BU: return "_LogAnomalyBadUse";
        case _ELogType::FTL_IE: return "_LogAnomalyImplError";
        case _ELogType::FTL_NIY: return "_LogAnomalyNotImplemented";
        case _ELogType::FTL_SOE: return "_LogAnomalySystemOpERR";
        default: return "_LogAnomalyFatal";
    }
}

// Wraps entry_ into a new log exception that adopts it: the entry stays the log
// manager's to release. Nothing on a thread that cannot run Python.
_LogValue EncloseInLogAnomaly(const std::shared_ptr<_FatalLog>& entry_) {
    _AttachScope attached;
    if (!attached.canRun())
        return {};
    const nb::object face = _PyItemOf(std::shared_ptr<_IRDLogRP>(entry_));
    const nb::object cls = nb::module_::import_(modpath::loganomaly).attr(LogAnomalyClassName(*entry_->logType()));
    return _LogValueOf(cls(nb::arg("initByFE_") = face));
}

// A fatal entry's exception: a native one is wrapped as a log exception's own entry
// wraps it, since the entry clones and releases what it carries as a wrapper.
_LogValue WrappedSysOpXcp(const _ErrorEntryArgs& args_) {
    if (args_.sysOpXcp.isNone())
        return {};
    _AttachScope attached;
    if (!attached.canRun())
        return args_.sysOpXcp;
    const nb::object taskID = args_.taskID ? nb::object(nb::int_(*args_.taskID)) : nb::none();
    return _LogValueOf(_WrappedSysOpXcp(_PyObjectOf(args_.sysOpXcp), _PyObjectOf(args_.xcpTraceback), taskID));
}

_LogValue LogXcpOf(const std::shared_ptr<_ErrorJournal>& entry_) {
    return entry_ && entry_->isFatalError() ? entry_->_logAnomalyEnclosedBy() : _LogValue();
}

// The fatal entry a log exception carries, or null.
std::shared_ptr<_LogItem> EntryOfLogXcp(const _LogValue& logXcp_) {
    if (logXcp_.isNone())
        return nullptr;
    _AttachScope attached;
    if (!attached.canRun())
        return nullptr;
    const nb::object xcp = _PyObjectOf(logXcp_);
    const nb::object face = nb::getattr(xcp, "_enclosedFatalEntry", nb::none());
    return face.is_none() ? nullptr : _FwObjectOf<_LogItem>(face);
}

}  // namespace

void _ErrorReportHold::TakeLevel() {
    if (bLevel_ || !d_)
        return;
    d_->LockApi();
    bLevel_ = true;
}

void _ErrorReportHold::Release() noexcept {
    if (auto pi = std::exchange(pi_, nullptr))
        pi->CleanUp();
    if (std::exchange(bLevel_, false))
        d_->UnlockApi();
}

bool _FwFaultRp::_RPSetUp(const std::shared_ptr<_LogDirectorData>& data_) {
    if (!data_ || !data_->isValid())
        return false;
    d_.store(data_);
    return true;
}

std::shared_ptr<_ErrorJournal> _FwFaultRp::_CreateErrorJournal(const _ErrorEntryArgs& args_, _LogValue* logXcp_) {
    _ErrorJournalArgs ej{.errLogType = args_.logType,
                         .errCode = args_.errCode,
                         .taskName = args_.taskName,
                         .taskID = args_.taskID ? _LogValue(*args_.taskID) : _LogValue(),
                         .shortMsg = args_.shortMsg,
                         .longMsg = args_.longMsg,
                         .xrn = args_.xrn};
    if (args_.logTypeGroup != _ELogType::FTL)
        return _ErrorJournal::Create(ej);
    std::shared_ptr<_FatalLog> entry = _FatalLog::Create({.ej = std::move(ej), .vmoBaseXcp = WrappedSysOpXcp(args_)});
    if (entry && entry->isValid()) {
        _LogValue xcp = EncloseInLogAnomaly(entry);
        if (logXcp_ != nullptr)
            *logXcp_ = std::move(xcp);
    }
    return entry;
}

_LogValue _FwFaultRp::_RPProcessErrorJournal(const std::shared_ptr<_ErrorJournal>& entry_, _ErrorReportHold& hold_,
                                             bool bApiLogType_, bool bUnhandledVmoBaseXcp_,
                                             _ELogApiOperationOption logApiOpOption_) {
    (void)bApiLogType_;
    (void)bUnhandledVmoBaseXcp_;
    (void)logApiOpOption_;
    const std::shared_ptr<_LogDirectorData> d = d_.load();
    const std::shared_ptr<_ProxyInfo> pi = hold_.proxyInfo();
    const std::shared_ptr<_TaskInfo> ci = pi ? pi->curTaskInfo() : nullptr;
    const std::shared_ptr<_TaskInfo> mi = pi ? pi->fwHubInfo() : nullptr;
    if (entry_ && !entry_->errorImpact())
        entry_->_SetErrorImpact(entry_->isFatalError() ? _EErrorImpact::eByFatalError : _EErrorImpact::eByUserError);
    // The report is shown where it is made: the task's handling keeps it as its current
    // error and may clear it, so no later stage is sure to print it.
    if (d && entry_)
        d->LMPrint(entry_);
    if (ci && entry_) {
        if (const auto holder = ci->taskError()) {
            _AttachScope attached;
            if (attached.canRun())
                (void)holder->_OnErrorNotification(entry_);  // the holder reports a refusal itself
        }
    }
    const bool hubListens = mi && entry_ && entry_->isFatalError() && ci && mi->_taskInst() != ci->_taskInst() &&
                            mi->hasForeignErrorListnerTaskRight();
    if (hubListens) {
        if (const auto hubHolder = mi->taskError()) {
            _AttachScope attached;
            if (attached.canRun())
                (void)hubHolder->_OnErrorNotification(entry_);
        }
    }
    if (d) {
        if (const std::shared_ptr<_LogItem> subSeq = EntryOfLogXcp(d->subSeqXcp()))
            d->LMPrint(subSeq);
    }
    // Cleared while the level is still held: once it is given back, the pending id may
    // already be another report's.
    if (d) {
        d->SetPendingTaskID(std::nullopt);
        d->SetSubSeqXcp({});
    }
    hold_.Release();
    return LogXcpOf(entry_);
}

void _FwFaultRp::_CleanUp() {
    d_.store(nullptr);
    _LcDelegateClient::_CleanUp();
}

}  // namespace velmor
