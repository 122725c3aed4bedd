#include "velmorrte/_zoln/_rfw/fwssys/fwmt/api/xlogapibase.hpp"

#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor::xlogapibase {

void _XLogTrace(const _LogValue& msg_) { logapi::_XLogTrace(msg_); }
void _XLogDebug(const _LogValue& msg_) { logapi::_XLogDebug(msg_); }
void _XLogInfo(const _LogValue& msg_) { logapi::_XLogInfo(msg_, true); }
void _XLogWarning(const _LogValue& msg_) { logapi::_XLogWarning(msg_, true); }
void _XLogError(const _LogValue& msg_) { logapi::_XLogErrorEC({}, msg_, true); }
void _XLogErrorEC(const _LogValue& msg_, const _LogCode& errCode_) { logapi::_XLogErrorEC(errCode_, msg_, true); }
void _XLogFatal(const _LogValue& msg_) { logapi::_XLogFatalEC({}, msg_, true); }
void _XLogFatalEC(const _LogValue& msg_, const _LogCode& errCode_) { logapi::_XLogFatalEC(errCode_, msg_, true); }
void _XLogAnomaly(const _LogValue& msg_, const _LogValue& xcp_) { logapi::_XLogSysExceptionEC({}, msg_, xcp_, true); }

void _XLogAnomalyEC(const _LogValue& msg_, const _LogValue& xcp_, const _LogCode& errCode_) {
    logapi::_XLogSysExceptionEC(errCode_, msg_, xcp_, true);
}

bool _XIsErrorFree() {
    return logapi::_GetCurrentXTaskError().isNone();
}

bool _XIsFatalErrorFree() {
    const _LogValue error = logapi::_GetCurrentXTaskError();
    if (error.isNone())
        return true;
    return !_PyTruth(_PyObjectOf(error).attr("isFatalError"));
}

_LogValue _XGetCurrentError() { return logapi::_GetCurrentXTaskError(); }
bool _XClearCurrentError() { return logapi::_ClearCurrentXTaskError(); }
void _XSetError(const _LogValue& msg_) { logapi::_SetXErrorEC({}, msg_); }
void _XSetErrorEC(const _LogValue& msg_, const _LogCode& errCode_) { logapi::_SetXErrorEC(errCode_, msg_); }
void _XSetFatalError(const _LogValue& msg_) { logapi::_SetXFatalErrorEC({}, msg_); }
void _XSetFatalErrorEC(const _LogValue& msg_, const _LogCode& errCode_) { logapi::_SetXFatalErrorEC(errCode_, msg_); }

}  // namespace velmor::xlogapibase
