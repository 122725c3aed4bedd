#pragma once
// The logging interface every subsystem calls. While no log manager exists (so far
// always) each report goes to the plain logging of the same name. Any thread may call.
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"

#include <string>
#include <string_view>

namespace velmor::logapi {

void _LogOEC(bool bFatal_, _EFwErrorCode errCode_);
void _LogErrorEC(_EFwErrorCode errCode_, std::string_view msg_ = {});
void _LogFatalEC(_EFwErrorCode errCode_, std::string_view msg_ = {});
void _LogBadUseEC(_EFwErrorCode errCode_, std::string_view msg_ = {});
void _LogImplErrorEC(_EFwErrorCode errCode_, std::string_view msg_ = {});
// A host exception caught around a system operation: its text and the traceback
// text are assembled with the message into one report.
void _LogSysExceptionEC(_EFwErrorCode errCode_, std::string_view msg_, std::string_view sysOpXcp_,
                        std::string_view xcpTraceback_);
void _LogWarning(std::string_view msg_);
void _LogInfo(std::string_view msg_);

// The traceback of the exception the interpreter is handling, each line indented by
// a tab (_LogUtil's); empty when the thread is not attached or the host fails.
[[nodiscard]] std::string _GetFormattedTraceback();

}  // namespace velmor::logapi
