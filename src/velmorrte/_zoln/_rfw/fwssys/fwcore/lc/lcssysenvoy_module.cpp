// The module lcssysenvoy: the base of the subsystem deputies.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcssysenvoy_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(lcssysenvoy, m) {
    velmor::_BindLcSSysEnvoy(m);
}
