#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwstartupsetup_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(fwstartupsetup, m) {
    velmor::_BindFwStartupSetup(m);
}
