#include "velmorrte/_zoln/_rfwaux/rlogapi.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"

namespace velmor::rlogapi {

void _LogOEC(bool bFatal_, const _LogCode& errCode_) { logapi::_LogOEC(bFatal_, errCode_); }
void _LogErrorEC(const _LogCode& errCode_, const _LogValue& msg_) { logapi::_LogErrorEC(errCode_, msg_); }
void _LogWarning(const _LogValue& msg_) { logapi::_LogWarning(msg_); }
bool _IsReleaseModeEnabled() noexcept { return vlogapi::_IsReleaseModeEnabled(); }
void _XLogErrorEC(_EFwErrorCode errCode_, std::string_view msg_) { logapi::_XLogErrorEC(errCode_, msg_); }
void _XLogWarning(std::string_view msg_) { logapi::_XLogWarning(msg_); }

}  // namespace velmor::rlogapi
