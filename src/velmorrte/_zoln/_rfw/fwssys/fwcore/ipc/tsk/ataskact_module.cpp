// The module ataskact: task operations, their call types and the pre-check.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/ataskact_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(ataskact, m) {
    velmor::_BindATaskAct(m);
}
