#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_bindings.hpp"
#include "velmorrte/_zoln/_rfwaux/rlogapi.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(rlogapi, m) {
    using namespace velmor;
    _DefCheckReport(m, "_LogOEC", &rlogapi::_LogOEC);
    _DefCodeReport(m, "_LogErrorEC", &rlogapi::_LogErrorEC);
    _DefLineReport(m, "_LogWarning", &rlogapi::_LogWarning);
    m.def("_IsReleaseModeEnabled", &rlogapi::_IsReleaseModeEnabled);
}
