#pragma once
// The outside logging interface of `_rfwaux` that the core types and
// synchronisation resources report through; here it forwards to the logging interface.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_code.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value.hpp"

namespace velmor::rlogapi {

void _LogOEC(bool bFatal_, const _LogCode& errCode_);
void _LogErrorEC(const _LogCode& errCode_, const _LogValue& msg_ = {});
void _LogWarning(const _LogValue& msg_);
[[nodiscard]] bool _IsReleaseModeEnabled() noexcept;

// The error and warning entries of the API side: lines of the API's kind, passed or
// dropped by the API's filters (the user log level), not by the framework's.
void _XLogErrorEC(_EFwErrorCode errCode_, std::string_view msg_ = {});
void _XLogWarning(std::string_view msg_);

}  // namespace velmor::rlogapi
