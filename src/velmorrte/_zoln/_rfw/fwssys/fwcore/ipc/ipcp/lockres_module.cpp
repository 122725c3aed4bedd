// The module lockres: the names it binds, the mutex and the semaphores.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(lockres, m) {
    using namespace velmor;
    _BindLockResNames(m);
    _BindMutex(m);
    _BindSemaphores(m);
}
