// The intake of the log manager: the checks, the level filter, the print-only and fast
// paths, the error-entry processing against the task's current error, and the hand-over
// of the errors that go on to the error-report stage.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logdirector.hpp"

#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifxtasks.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretaskerror.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_encl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcproxyinfo.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logitem.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/logpacket_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/logrdbroker.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/fatallog.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/vmoexception_py.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/text.hpp"
#include "velmorrte/support/text_format.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

using _Opt = _ELogApiOperationOption;

bool IsCreateLogOnly(_Opt option_) {
    return static_cast<int>(option_) > static_cast<int>(_Opt::eSetErrorOnly);
}

// A task's UID as an entry field.
_LogValue UIDValue(std::optional<long long> uid_) {
    return uid_ ? _LogValue(*uid_) : _LogValue();
}

// A task kept by an entry it is bound to: the entry does not keep it alive.
class _TaskInstanceValue final : public _ForeignLogValue {
public:
    explicit _TaskInstanceValue(const std::shared_ptr<_AbsCoreTask>& task_) : t_(task_), name_(NameOf(task_)) {}
    [[nodiscard]] std::string _Formatted() const override { return name_; }
    [[nodiscard]] bool _IsInteger() const override { return false; }
    [[nodiscard]] bool _Equals(const _LogValue& other_) const override {
        const auto* other = dynamic_cast<const _TaskInstanceValue*>(other_.foreign());
        return other != nullptr && !other->t_.owner_before(t_) && !t_.owner_before(other->t_);
    }

private:
    static std::string NameOf(const std::shared_ptr<_AbsCoreTask>& task_) {
        const std::optional<std::string> name = task_ ? task_->dtaskName() : std::nullopt;
        return name.value_or(std::string());
    }
    std::weak_ptr<_AbsCoreTask> t_;
    std::string name_;
};

// Whether a value handed in as an unhandled wrapped exception is one, stamped with a
// unique id.
bool IsStampedVmoBaseXcp(const _LogValue& xcp_) {
    _AttachScope attached;
    if (!attached.canRun())
        return false;
    const nb::object obj = _PyObjectOf(xcp_);
    if (obj.is_none() || _PyCheckedStatus(PyObject_IsInstance(obj.ptr(), _VmoBaseExceptionClass().ptr())) != 1)
        return false;
    return !nb::getattr(obj, "uniqueID", nb::none()).is_none();
}

// The message of an unhandled wrapped exception: the wrapped exception's class name,
// the wrapper's unique id and short message.
std::string UnhandledMessage(const _LogValue& xcp_) {
    _AttachScope attached;
    if (!attached.canRun())
        return {};
    const nb::object obj = _PyObjectOf(xcp_);
    const nb::object wrapped = nb::getattr(obj, "_enclosedXcp", nb::none());
    const std::string cls = wrapped.is_none() ? std::string(_CommonDefines::_STR_EMPTY)
                                              : _PyStrText(wrapped.type().attr("__name__"));
    return _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogDirector_CheckLogRequest_Msg_01), cls,
                       _LogValueOf(nb::getattr(obj, "uniqueID", nb::none())),
                       _LogValueOf(nb::getattr(obj, "shortMessage", nb::none())));
}

// Every path prints a message after it counted it or made an entry of it: a message
// of the host without a text form fails its request before either. The host's error
// propagates; the text is made again where the line is printed.
void RequireTextForm(const _LogValue& msg_) {
    if (const _ForeignLogValue* foreign = msg_.foreign())
        (void)foreign->_Formatted();
}

bool IsAutoEnclosingCurrentThread() {
    if (PyThreadState_GetUnchecked() == nullptr)
        return false;  // a thread that runs no Python is never being enclosed
    return _AutoEnclosedThreadsBag::_IsProcessingCurPyThread();
}

_LogValue CurrentThreadName() {
    _AttachScope attached;
    return attached.canRun() ? _CurrentThreadName() : _LogValue();
}

// The text composed for an error held back behind the task's current error.
std::string HeldBackText(const std::string& newKind_, const std::string& curKind_, const _LogValue& curUID_,
                         const _LogItem& entry_) {
    return _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogDirector_CheckLogRequest_Msg_02), newKind_, curKind_, curUID_) +
           _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogDirector_CheckLogRequest_Msg_03), entry_.uniqueID(), entry_.shortMessage());
}

// An entry that is neither printed nor kept (a non-error entry refused) is released
// here: nothing else would break its pair with its packet.
void ReleaseIfUnkept(const std::shared_ptr<_LogItem>& entry_) {
    if (const auto type = entry_->logType(); type && IsNonError(*type))
        entry_->CleanUp();
}

// A request that no task holds is printed plainly. Its errors pass the release-mode
// filter and count in the summary: no task keeps them as a current error, so the line
// is their only trace. An unhandled exception is named as its entry would name it.
void PrintPlainly(_LogDirectorData& d_, _ELogType logType_, _ELogType group_, const _AddLogRequest& request_) {
    const bool bError = IsError(group_);
    if (bError)
        d_.AddCount(AbsValue(group_));
    const _LogValue msg = request_.unhVmoBaseXcp.isNone() ? request_.msg : _LogValue(UnhandledMessage(request_.unhVmoBaseXcp));
    vlogapi::_VPrint(logType_, msg, request_.errCode, bError);
}

// An error held back behind the task's current error is shown as the composed text: its
// entry is never put out, so no output breaks its pair with its packet, and no one asks
// for it again. Released once shown, it costs nothing for the rest of the run.
void PrintHeldBack(const _LogDirectorData& d_, const std::string& composed_, _LogItem& entry_) {
    d_.LMPrint(composed_, _EColorCode::RED);
    entry_.CleanUp();
}

std::shared_ptr<_FatalLog> AsFatal(const std::shared_ptr<_LogItem>& entry_) {
    return std::dynamic_pointer_cast<_FatalLog>(entry_);
}

}  // namespace

_LogValue _LogDirector::_AddLog(_ELogType logType_, const _AddLogRequest& request_) {
    if (std::optional<_LogValue> viaFace = _RunAddLogOverride(_PyFaceLink(), logType_, request_))
        return std::move(*viaFace);
    return _AddLogOf(logType_, request_);
}

_LogValue _LogDirector::_AddLogOf(std::optional<_ELogType> logType_, const _AddLogRequest& request_) {
    _LogOutcome outcome = _AddLogOutcome(logType_, request_);
    if (!outcome.entry)
        return outcome.xcp;
    _AttachScope attached;
    if (!attached.canRun())
        return {};
    return _LogValueOf(_PyItemOf(std::shared_ptr<_IRDLogRP>(outcome.entry)));
}

_LogOutcome _LogDirector::_AddLogOutcome(std::optional<_ELogType> logTypeOrNone_, const _AddLogRequest& request_) {
    const std::shared_ptr<_LogDirectorData> d = d_.load();
    if (!d)
        return {};
    const _Opt option = request_.logApiOpOption.value_or(_Opt::eDontCare);
    if (vlogapi::_IsVSystemExitEnabled())
        vlogapi::_SetVSystemExitStatus(false);
    if (!request_.unhVmoBaseXcp.isNone() && !IsStampedVmoBaseXcp(request_.unhVmoBaseXcp)) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00442);
        return {};
    }
    if (!logTypeOrNone_) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00443);
        return {};
    }
    const _ELogType logType_ = *logTypeOrNone_;
    const std::optional<_ELogLevel> level = IsFwApiLogType(logType_) ? _userLogLevel() : _logLevel();
    if (!level)
        return {};
    const std::optional<_ELogType> group = _LogUtil::GetEnabledLogTypeGroup(logType_, *level);
    if (!group)
        return {};
    RequireTextForm(request_.msg);
    if (option == _Opt::ePrintXcpOnly) {
        d->LMPrint(_FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogDirector_AddLog_FmtStr_01), _LogUtil::GetLogTimestamp(),
                               CurrentThreadName(), request_.msg),
                   _EColorCode::RED);
        return {};
    }
    if (IsNonError(*group) && d->isCompactOutputFormatEnabled()) {
        if (const auto entry = CreateCompactEntry(*d, *group, logType_, request_.msg))
            d->LMPrint(entry);
        return {};
    }
    const bool autoEncl = IsAutoEnclosingCurrentThread();
    const bool createOnly = IsCreateLogOnly(option);
    if (autoEncl && !createOnly) {
        PrintPlainly(*d, logType_, *group, request_);
        return {};
    }
    std::shared_ptr<_ProxyInfo> pi = (_PcIsLcDelegateSet() && !autoEncl) ? _PcGetCurProxyInfo() : nullptr;
    if (!pi && !createOnly) {
        // Only a leftover may go: while any thread holds a level, the id is a live report's.
        if (d->pendingTaskID() && d->nestingCount().value_or(0) == 0)
            d->SetPendingTaskID(std::nullopt);
        PrintPlainly(*d, logType_, *group, request_);
        return {};
    }
    (void)d->UpdateMaxLogTime(false, true);
    auto hold = std::make_unique<_ErrorReportHold>(d, std::move(pi));
    if (IsError(*group) && _LogRDBroker::_IsHeldByCaller()) {
        // An output logs while its thread holds the broker lock: the API lock comes first
        // in the order, and its holder may be waiting for the broker. Report only when the
        // level is had at once; else the line is printed without a report.
        if (!d->TryLockApi()) {
            hold.reset();
            if (!createOnly)
                PrintPlainly(*d, logType_, *group, request_);
            return {};
        }
        hold->AdoptLevel();
    }
    const std::shared_ptr<_LogItem> entry = ProcessErrorEntry(*d, *hold, *group, logType_, request_, option);
    if (!hold->proxyInfo()) {
        (void)d->UpdateMaxLogTime();
        return {.entry = entry};
    }
    return ReportError(*d, std::move(hold), std::dynamic_pointer_cast<_ErrorJournal>(entry), logType_, request_, option);
}

_LogOutcome _LogDirector::ReportError(_LogDirectorData& d_, std::unique_ptr<_ErrorReportHold> hold_,
                                      const std::shared_ptr<_ErrorJournal>& entry_, _ELogType logType_,
                                      const _AddLogRequest& request_, _ELogApiOperationOption option_) {
    if (const auto first = d_.firstFatalLog(); first && !first->isValid())
        d_.SetFirstFatalLog(nullptr);
    const bool fatal = entry_->isFatalError();
    if (fatal) {
        entry_->_Adapt({.bCleanupPermitted = false});
        if (!d_.firstFatalLog())
            d_.SetFirstFatalLog(AsFatal(entry_->Clone()));
    }
    if (d_.pendingTaskID()) {
        if (fatal)
            d_.SetSubSeqXcp(entry_->_logAnomalyEnclosedBy());
        else
            d_.LMPrint(entry_);
        hold_->Release();
        (void)d_.UpdateMaxLogTime();
        return {};
    }
    const std::shared_ptr<_TaskInfo> ci = hold_->proxyInfo()->curTaskInfo();
    const std::shared_ptr<_TaskInfo> mi = hold_->proxyInfo()->fwHubInfo();
    const std::shared_ptr<_AbsCoreTask> task = ci ? ci->_taskInst() : nullptr;
    const bool hubCeasing = mi && mi->isInLcCeaseMode();
    const bool autoEnclTask = ci && ci->isAutoEnclosed();
    const bool printAndFail =
        autoEnclTask ? (fatal || hubCeasing) : (hubCeasing || (ci && ci->isInLcCeaseMode()));
    if (printAndFail) {
        bool notified = false;
        if (fatal && (entry_->hasErrorImpact() || !entry_->errorImpact())) {
            const std::optional<_ELcCompID> cid = task ? task->GetLcCompID() : std::nullopt;
            if (!cid) {
                vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00444);
            } else if (!_PcHasLcCompAnyFailureState(*cid, task) && !_PcHasLcAnyFailureState()) {
                entry_->_SetErrorImpact(_EErrorImpact::eByFatalError);
                _PcNotifyLcFailure(*cid, AsFatal(entry_), task);
                notified = true;
            }
        }
        // An entry the lifecycle does not take is at least shown, never lost silently.
        if (!notified)
            d_.LMPrint(entry_);
        d_.SetSubSeqXcp({});
        hold_->Release();
        (void)d_.UpdateMaxLogTime();
        return {};
    }
    d_.SetPendingTaskID(ci ? ci->dtaskUID() : std::nullopt);
    _LogValue result = _RPProcessErrorJournal(entry_, *hold_, IsFwApiLogType(logType_), !request_.unhVmoBaseXcp.isNone(),
                                              option_);
    (void)d_.UpdateMaxLogTime(true);
    if (autoEnclTask)
        return {};
    return {.xcp = std::move(result)};
}

std::shared_ptr<_LogItem> _LogDirector::CreateCompactEntry(_LogDirectorData& d_, _ELogType logTGrpID_, _ELogType logT_,
                                                           const _LogValue& shMsg_) {
    _LogValue taskName;
    std::optional<bool> bXTask = _isReleaseModeEnabled() ? std::optional(false) : std::nullopt;
    if (_PcIsLcDelegateSet()) {
        if (const std::shared_ptr<_ITTMgr> ttMgr = _PcGetTTaskDirector()) {
            if (const auto data = ttMgr->_GetProxyInfoReplacementData()) {
                taskName = data->first;
                bXTask = data->second;
            }
        }
    }
    std::shared_ptr<_LogItem> entry =
        _LogItem::Create({.logType = logT_, .taskName = taskName, .shortMsg = shMsg_, .bXTaskTask = bXTask});
    if (!entry || !entry->isValid()) {
        if (entry)
            entry->CleanUp();
        return nullptr;
    }
    d_.AddCount(AbsValue(logTGrpID_));
    d_.AddLogItem(entry);
    return entry;
}

std::shared_ptr<_LogItem> _LogDirector::CreateEntry(_LogDirectorData& d_, const _ErrorEntryArgs& args_) {
    const int abs = AbsValue(args_.logType);
    if (abs >= static_cast<int>(_ELogType::FTL) && args_.logTypeGroup != _ELogType::FTL) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00453);
        return nullptr;
    }
    std::shared_ptr<_LogItem> entry;
    _LogValue logXcp;
    if (abs >= static_cast<int>(_ELogType::ERR))
        entry = _CreateErrorJournal(args_, &logXcp);
    else
        entry = _LogItem::Create({.logType = args_.logType,
                                  .taskName = args_.taskName,
                                  .taskID = UIDValue(args_.taskID),
                                  .shortMsg = args_.shortMsg,
                                  .longMsg = args_.longMsg,
                                  .xrn = args_.xrn});
    if (!entry)
        return nullptr;
    if (!entry->isValid()) {
        entry->CleanUp();
        return nullptr;
    }
    d_.AddCount(AbsValue(args_.logTypeGroup));
    d_.AddLogItem(entry);
    d_.KeepLogXcp(std::move(logXcp));
    return entry;
}

std::shared_ptr<_LogItem> _LogDirector::ProcessErrorEntry(_LogDirectorData& d_, _ErrorReportHold& hold_, _ELogType logTGrp_,
                                                          _ELogType logT_, const _AddLogRequest& request_, _Opt option_) {
    const bool createOnly = IsCreateLogOnly(option_);
    const std::shared_ptr<_ProxyInfo> pi = hold_.proxyInfo();
    if (!pi && !createOnly) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00447);
        return nullptr;
    }
    _LogValue msg = request_.msg;
    _LogValue sysOpXcp = request_.sysOpXcp;
    if (!request_.unhVmoBaseXcp.isNone()) {
        msg = UnhandledMessage(request_.unhVmoBaseXcp);
        sysOpXcp = request_.unhVmoBaseXcp;
    }
    if (IsError(logTGrp_))
        hold_.TakeLevel();

    _LogValue code = request_.errCode.logged();
    if (const std::optional<long long> number = request_.errCode.number()) {
        std::optional<_EFwPhraseID> warning;
        if (_LogErrorCode::_IsAnonymousErrorCode(number))
            code = {};
        else if (_LogErrorCode::_IsInvalidErrorCode(number))
            warning = _EFwPhraseID::eMisc_Shared_Logging_001;
        else if (IsFwApiLogType(logT_))
            warning = option_ == _Opt::eStrictEcMatch && !_LogErrorCode::_IsValidApiErrorCode(number)
                          ? std::optional(_EFwPhraseID::eMisc_Shared_Logging_002)
                          : std::nullopt;
        else if (!_LogErrorCode::_IsValidFwErrorCode(number))
            warning = _EFwPhraseID::eMisc_Shared_Logging_003;
        if (warning)
            (void)_AddLogOutcome(_ELogType::WNG, {.msg = _FormatText(_FwTDbCore::GetText(*warning), code)});
    }

    const std::shared_ptr<_TaskInfo> ci = pi ? pi->curTaskInfo() : nullptr;
    _ErrorEntryArgs args{.taskName = ci && ci->dtaskName() ? _LogValue(*ci->dtaskName()) : CurrentThreadName(),
                         .taskID = ci ? ci->dtaskUID() : std::nullopt,
                         .logTypeGroup = logTGrp_,
                         .logType = logT_,
                         .shortMsg = msg,
                         .errCode = code,
                         .sysOpXcp = sysOpXcp,
                         .xcpTraceback = request_.xcpTraceback,
                         .xrn = ci ? ci->xrNumber() : _LogValue()};
    const std::shared_ptr<_LogItem> entry = CreateEntry(d_, args);  // an exception leaves through the hold's release
    if (!entry) {
        hold_.Release();
        return nullptr;
    }
    const auto ej = std::dynamic_pointer_cast<_ErrorJournal>(entry);
    if (ej && entry->isError() && ci) {
        if (const auto phase = ci->taskXPhase())
            entry->_Adapt({.eTaskExecPhaseID = _LogTaskXPhase(static_cast<int>(*phase))});
        ej->_SetTaskInstance(_LogValue(std::make_shared<const _TaskInstanceValue>(ci->_taskInst())));
    }
    if (createOnly) {
        if (ej && entry->isFatalError()) {
            ej->_SetErrorImpact(option_ == _Opt::eCreateLogOnlyByAbortCmd ? _EErrorImpact::eByAbortCmd
                                                                          : _EErrorImpact::eByFatalError);
            if (ci)
                entry->_Adapt({.bCleanupPermitted = false});
            if (!d_.firstFatalLog())
                d_.SetFirstFatalLog(AsFatal(entry->Clone()));
        }
        hold_.Release();
        return entry;
    }

    const std::optional<long long> pending = d_.pendingTaskID();
    const bool subSeq = !d_.subSeqXcp().isNone();
    if (!pending && subSeq) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00451);
        hold_.Release();
        ReleaseIfUnkept(entry);
        return nullptr;
    }
    if (pending) {
        const bool ownTask = ci && ci->dtaskUID() == pending;
        if (option_ == _Opt::eSetErrorOnly || !ownTask) {
            hold_.Release();
            ReleaseIfUnkept(entry);
            vlogapi::_LogOEC(true, option_ == _Opt::eSetErrorOnly ? _EFwErrorCode::VFE_00449 : _EFwErrorCode::VFE_00450);
            return nullptr;
        }
        if (subSeq) {
            hold_.Release();
            d_.LMPrint(entry);
            return nullptr;
        }
    }

    if (!entry->isError()) {
        if (option_ == _Opt::eSetErrorOnly) {
            hold_.Release();
            ReleaseIfUnkept(entry);
            vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00452);
            return nullptr;
        }
        hold_.Release();
        d_.LMPrint(entry);
        return nullptr;
    }
    const std::shared_ptr<_CoreTaskError> taskError = ci ? ci->taskError() : nullptr;
    const std::shared_ptr<_ErrorJournal> current = taskError ? taskError->_currentErrorEntry() : nullptr;
    if (!current)
        return entry;  // goes on to the report, with the level and the proxy info
    const bool fatal = entry->isFatalError();
    if (current->isFatalError()) {
        std::optional<std::string> composed;
        if (fatal) {
            ej->_SetErrorImpact(_EErrorImpact::eNIByExistingFatalError);
            const std::string word = _FwTDbCore::GetText(_EFwPhraseID::eMisc_Fatal);
            composed = HeldBackText(word, word, taskError->currentErrorUniqueID(), *entry);
            entry->_Adapt({.shortMsg = *composed});
        }
        hold_.Release();
        if (composed)
            PrintHeldBack(d_, *composed, *entry);
        else
            d_.LMPrint(entry);  // shown unchanged: the entry's own packet
        return nullptr;
    }
    if (fatal) {
        current->_UpdateErrorImpact(_EErrorImpact::eNIByLogTypePrecedence);
        return entry;
    }
    if (ci->isAutoEnclosed()) {
        (void)taskError->ClearError();
        return entry;
    }
    const std::string curKind = _FwTDbCore::GetText(taskError->isFatalError() ? _EFwPhraseID::eMisc_Fatal : _EFwPhraseID::eMisc_User);
    ej->_SetErrorImpact(_EErrorImpact::eNIByExistingUserError);
    const std::string composed = HeldBackText(_FwTDbCore::GetText(_EFwPhraseID::eMisc_User), curKind, taskError->currentErrorUniqueID(), *entry);
    entry->_Adapt({.shortMsg = composed});
    hold_.Release();
    PrintHeldBack(d_, composed, *entry);
    return nullptr;
}

}  // namespace velmor
