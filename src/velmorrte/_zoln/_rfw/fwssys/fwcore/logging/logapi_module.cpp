#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_bindings.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(logapi, m) {
    using namespace velmor;
    using namespace nanobind::literals;
    m.def("_LogOEC", &logapi::_LogOEC, "bFatal_"_a, "errCode_"_a);
    _DefCodeReport(m, "_LogErrorEC", &logapi::_LogErrorEC);
    _DefCodeReport(m, "_LogFatalEC", &logapi::_LogFatalEC);
    _DefCodeReport(m, "_LogBadUseEC", &logapi::_LogBadUseEC);
    _DefCodeReport(m, "_LogImplErrorEC", &logapi::_LogImplErrorEC);
    m.def("_LogSysExceptionEC",
          [](_EFwErrorCode errCode_, nanobind::handle msg_, nanobind::handle sysOpXcp_, nanobind::handle xcpTraceback_) {
              logapi::_LogSysExceptionEC(errCode_, _PyMessageText(msg_), _PyMessageText(sysOpXcp_),
                                         _PyMessageText(xcpTraceback_));
          },
          "errCode_"_a, "msg_"_a.none(), "sysOpXcp_"_a.none(), "xcpTraceback_"_a.none());
    _DefLineReport(m, "_LogWarning", &logapi::_LogWarning);
    _DefLineReport(m, "_LogInfo", &logapi::_LogInfo);
    m.def("_GetFormattedTraceback", &logapi::_GetFormattedTraceback);
}
