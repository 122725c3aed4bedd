// The module acoretask: the abstract framework task.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask_class_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(acoretask, m) {
    velmor::_BindAbsCoreTask(m);
}
