#pragma once
// The API's logging and current-error requests: each makes one call of the logging
// interface with the argument order and options fixed for the API (message first,
// exception second, code last). Stateless; any thread may call, and the answers
// concern the application task of the calling thread.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_code.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value.hpp"

namespace velmor::xlogapibase {

void _XLogTrace(const _LogValue& msg_);
void _XLogDebug(const _LogValue& msg_);
void _XLogInfo(const _LogValue& msg_);
void _XLogWarning(const _LogValue& msg_);
void _XLogError(const _LogValue& msg_);
void _XLogErrorEC(const _LogValue& msg_, const _LogCode& errCode_ = {});
void _XLogFatal(const _LogValue& msg_);
void _XLogFatalEC(const _LogValue& msg_, const _LogCode& errCode_ = {});
void _XLogAnomaly(const _LogValue& msg_, const _LogValue& xcp_);
void _XLogAnomalyEC(const _LogValue& msg_, const _LogValue& xcp_, const _LogCode& errCode_);

// True without a current error.
[[nodiscard]] bool _XIsErrorFree();
// True without a current error or with one that is not fatal. Needs an attached thread
// to read the error's fatal flag; its error propagates as nanobind::python_error.
[[nodiscard]] bool _XIsFatalErrorFree();
[[nodiscard]] _LogValue _XGetCurrentError();
[[nodiscard]] bool _XClearCurrentError();
void _XSetError(const _LogValue& msg_);
void _XSetErrorEC(const _LogValue& msg_, const _LogCode& errCode_);
void _XSetFatalError(const _LogValue& msg_);
void _XSetFatalErrorEC(const _LogValue& msg_, const _LogCode& errCode_);

}  // namespace velmor::xlogapibase
