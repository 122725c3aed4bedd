#pragma once
// The logging interface every subsystem calls. Each call asks anew for the log director
// (_AbsLogDirector::GetInstance): while one exists the report becomes its entry, else
// it goes to the plain logging of the same name. Internal-check reports, KPI lines and
// urgent warnings always go to the plain logging. Any thread may call; the director is
// read once per call and never called under a lock. A fatal report raises the log
// exception the director hands back (thrown as nanobind::python_error) on a thread that
// runs Python.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_code.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value.hpp"

#include <string>

namespace velmor::logapi {

[[nodiscard]] bool _IsReleaseModeEnabled();
void _PrintException(const _LogValue& anyXcp_);
void _PrintSummary();
// The traceback of the exception the interpreter is handling, each line indented by
// a tab (_LogUtil's); empty when the thread is not attached or the host fails.
[[nodiscard]] std::string _GetFormattedTraceback();

void _LogOEC(bool bFatal_, const _LogCode& errCode_);
void _LogNewline();
void _LogFree(const _LogValue& msg_);
void _XLogTrace(const _LogValue& msg_);
void _XLogDebug(const _LogValue& msg_);
void _LogInfo(const _LogValue& msg_);
void _XLogInfo(const _LogValue& msg_, bool bAC_ = false);
void _LogKPI(const _LogValue& msg_);
void _LogUrgentWarning(const _LogValue& msg_);
void _LogWarning(const _LogValue& msg_);
void _XLogWarning(const _LogValue& msg_, bool bAC_ = false);
void _LogErrorEC(const _LogCode& errCode_, const _LogValue& msg_ = {});
void _XLogErrorEC(const _LogCode& errCode_, const _LogValue& msg_ = {}, bool bECSM_ = false);
void _LogNotSupportedEC(const _LogCode& errCode_, const _LogValue& msg_ = {});
void _XLogNotSupportedEC(const _LogCode& errCode_, const _LogValue& msg_ = {});
void _LogFatalEC(const _LogCode& errCode_, const _LogValue& msg_ = {});
void _XLogFatalEC(const _LogCode& errCode_, const _LogValue& msg_ = {}, bool bECSM_ = false);
void _LogBadUseEC(const _LogCode& errCode_, const _LogValue& msg_ = {});
void _LogImplErrorEC(const _LogCode& errCode_, const _LogValue& msg_ = {});
void _LogNotImplementedEC(const _LogCode& errCode_, const _LogValue& msg_ = {});
void _LogSysErrorEC(const _LogCode& errCode_, const _LogValue& msg_ = {});

// A host exception caught around a system operation, with its traceback text; without
// a director the message, the exception's text and the traceback make one report.
void _LogSysExceptionEC(const _LogCode& errCode_, const _LogValue& msg_, const _LogValue& sysOpXcp_,
                        const _LogValue& xcpTraceback_);
// The same on behalf of the application; the traceback is the one being handled.
void _XLogSysExceptionEC(const _LogCode& errCode_, const _LogValue& msg_, const _LogValue& sysOpXcp_,
                         bool bECSM_ = false);
// An unhandled wrapped native exception; anything else is printed and reported as a
// fatal internal check.
void _LogUnhandledVmoBaseXcpEC(const _LogCode& errCode_, const _LogValue& vmoBaseXcp_);

// A fatal entry made without printing, for lifecycle reports: what the director hands
// back, or none (always none without a director, after an implementation-error report).
[[nodiscard]] _LogValue _CreateLogFatalEC(bool bFW_, const _LogCode& errCode_, const _LogValue& msg_ = {},
                                          bool bDueToXCmdAbort_ = false);
[[nodiscard]] _LogValue _CreateLogImplErrorEC(const _LogCode& errCode_, const _LogValue& msg_ = {});

// The current error of the application task of the calling thread; none, none and
// false without a director.
[[nodiscard]] _LogValue _GetCurrentXTaskError();
[[nodiscard]] _LogValue _GetCurrentXTaskErrorEntry(const _LogValue& xuErrUniqueID_);
[[nodiscard]] bool _ClearCurrentXTaskError();
// Makes the report the current error of the calling task without printing it; nothing
// happens without a director.
void _SetXErrorEC(const _LogCode& errCode_, const _LogValue& msg_ = {});
void _SetXFatalErrorEC(const _LogCode& errCode_, const _LogValue& msg_ = {});

}  // namespace velmor::logapi
