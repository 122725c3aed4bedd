// The module taskemblem: the task's identity card.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskemblem_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(taskemblem, m) {
    velmor::_BindTaskEmblem(m);
}
