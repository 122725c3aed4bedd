// The module lockresg: the names it binds and the lock-resource guard.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockresg_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(lockresg, m) {
    using namespace velmor;
    _BindLockResGNames(m);
    _BindLockResGuard(m);
}
