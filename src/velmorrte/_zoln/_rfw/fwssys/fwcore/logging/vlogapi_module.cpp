#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_bindings.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(vlogapi, m) {
    using namespace velmor;
    using namespace nanobind::literals;
    m.def("_IsReleaseModeEnabled", &vlogapi::_IsReleaseModeEnabled);
    m.def("_LogOEC", &vlogapi::_LogOEC, "bFatal_"_a, "errCode_"_a);
    _DefCodeReport(m, "_LogErrorEC", &vlogapi::_LogErrorEC);
    _DefCodeReport(m, "_LogFatalEC", &vlogapi::_LogFatalEC);
    _DefCodeReport(m, "_LogBadUseEC", &vlogapi::_LogBadUseEC);
    _DefCodeReport(m, "_LogImplErrorEC", &vlogapi::_LogImplErrorEC);
    _DefCodeReport(m, "_LogSysExceptionEC", &vlogapi::_LogSysExceptionEC);
    m.def("_LogWarning", [](nanobind::handle msg_, bool bForce_) { vlogapi::_LogWarning(_PyMessageText(msg_), bForce_); },
          "msg_"_a.none(), "bForce_"_a = false);
    _DefLineReport(m, "_LogInfo", &vlogapi::_LogInfo);
}
