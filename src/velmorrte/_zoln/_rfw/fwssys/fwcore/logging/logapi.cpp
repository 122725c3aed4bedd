#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"

#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"

namespace nb = nanobind;

namespace velmor::logapi {

void _LogOEC(bool bFatal_, _EFwErrorCode errCode_) { vlogapi::_LogOEC(bFatal_, errCode_); }
void _LogErrorEC(_EFwErrorCode errCode_, std::string_view msg_) { vlogapi::_LogErrorEC(errCode_, msg_); }
void _LogFatalEC(_EFwErrorCode errCode_, std::string_view msg_) { vlogapi::_LogFatalEC(errCode_, msg_); }
void _LogBadUseEC(_EFwErrorCode errCode_, std::string_view msg_) { vlogapi::_LogBadUseEC(errCode_, msg_); }
void _LogImplErrorEC(_EFwErrorCode errCode_, std::string_view msg_) { vlogapi::_LogImplErrorEC(errCode_, msg_); }

void _LogSysExceptionEC(_EFwErrorCode errCode_, std::string_view msg_, std::string_view sysOpXcp_,
                        std::string_view xcpTraceback_) {
    std::string text(msg_);
    text.append("\n\t").append(sysOpXcp_).append("\n").append(xcpTraceback_);
    vlogapi::_LogSysExceptionEC(errCode_, text);
}

void _LogWarning(std::string_view msg_) { vlogapi::_LogWarning(msg_); }
void _LogInfo(std::string_view msg_) { vlogapi::_LogInfo(msg_); }

std::string _GetFormattedTraceback() {
    try {
        return _LogUtil::_GetFormattedTraceback().value_or(std::string());
    } catch (const nb::python_error&) {
        return {};  // a traceback is an aid to a report; its absence must not fail the report
    }
}

}  // namespace velmor::logapi
