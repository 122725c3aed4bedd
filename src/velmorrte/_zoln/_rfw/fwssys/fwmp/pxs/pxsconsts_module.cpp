// The module pxsconsts: the error ids of the process exchange and the run-time seed.
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/pxs/pxsconsts_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(pxsconsts, m) {
    using namespace velmor;
    _BindPxsConstsNames(m);
    _BindPxsTXErrorID(m);
    _BindPxsSeed(m);
}
