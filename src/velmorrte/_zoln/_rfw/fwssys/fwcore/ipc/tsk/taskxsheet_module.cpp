// The module taskxsheet: the execution card.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskxsheet_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(taskxsheet, m) {
    velmor::_BindTaskXSheet(m);
}
