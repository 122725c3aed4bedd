// The module lockresb: the names it binds, the host lock types and _LockResourceBase.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockresb_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(lockresb, m) {
    using namespace velmor;
    _BindLockResBNames(m);
    _BindHostLockTypes(m);
    _BindLockResourceBase(m);
}
