// The module taskphase: the task's state.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskphase_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(taskphase, m) {
    velmor::_BindTaskPhase(m);
}
