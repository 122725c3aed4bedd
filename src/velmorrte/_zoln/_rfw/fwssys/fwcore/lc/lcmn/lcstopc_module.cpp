// The module lcstopc: the shutdown coordinator.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcstopc_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(lcstopc, m) {
    velmor::_BindLcStopCoordinator(m);
}
