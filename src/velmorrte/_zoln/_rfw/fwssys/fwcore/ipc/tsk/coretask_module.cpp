// The module coretask: the concrete framework task, which the task manager creates.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretask.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(coretask, m) {
    velmor::_BindCoreTask(m);
}
