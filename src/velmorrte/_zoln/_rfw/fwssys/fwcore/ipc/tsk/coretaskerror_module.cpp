// The module coretaskerror: the task's error holder.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretaskerror_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(coretaskerror, m) {
    velmor::_BindCoreTaskError(m);
}
