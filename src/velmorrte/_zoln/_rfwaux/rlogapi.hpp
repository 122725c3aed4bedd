#pragma once
// The outside logging interface of `_rfwaux` that the core types and
// synchronisation resources report through; here it forwards to the logging interface.
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"

#include <string_view>

namespace velmor::rlogapi {

void _LogOEC(bool bFatal_, _EFwErrorCode errCode_);
void _LogErrorEC(_EFwErrorCode errCode_, std::string_view msg_ = {});
void _LogWarning(std::string_view msg_);
[[nodiscard]] bool _IsReleaseModeEnabled() noexcept;

// The error and warning entries of the API side, which the logging interface does not
// offer yet; meanwhile they are its plain error and warning.
void _XLogErrorEC(_EFwErrorCode errCode_, std::string_view msg_ = {});
void _XLogWarning(std::string_view msg_);

}  // namespace velmor::rlogapi
