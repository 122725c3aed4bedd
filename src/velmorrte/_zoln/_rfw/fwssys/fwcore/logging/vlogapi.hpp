#pragma once
// The plain logging: what prints while no log manager exists. So far it holds the
// reports and lines that the core types and the common helpers use; the release mode
// is the logging configuration's, and the printing is that of release mode. Any thread may call.
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"

#include <string_view>

namespace velmor::vlogapi {

[[nodiscard]] bool _IsReleaseModeEnabled() noexcept;

// A failed internal check, reported by its code alone as a forced fatal or error line.
void _LogOEC(bool bFatal_, _EFwErrorCode errCode_);

// Code-only reports: in release mode each is one _LogOEC of its code; msg_ is not printed.
void _LogErrorEC(_EFwErrorCode errCode_, std::string_view msg_ = {});
void _LogFatalEC(_EFwErrorCode errCode_, std::string_view msg_ = {});
void _LogBadUseEC(_EFwErrorCode errCode_, std::string_view msg_ = {});
void _LogImplErrorEC(_EFwErrorCode errCode_, std::string_view msg_ = {});
void _LogSysExceptionEC(_EFwErrorCode errCode_, std::string_view msg_ = {});

// Lines of their own type; in release mode only forced ones print.
void _LogWarning(std::string_view msg_, bool bForce_ = false);
void _LogInfo(std::string_view msg_);

}  // namespace velmor::vlogapi
