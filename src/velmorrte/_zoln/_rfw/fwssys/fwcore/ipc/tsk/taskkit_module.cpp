// The module taskkit: the task vocabulary, the id space and the task helpers, in order.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(taskkit, m) {
    using namespace velmor;
    _BindTaskEnums(m);
    _BindTaskIDDefines(m);
    _BindStartupThread(m);
    _BindAutoEnclosedThreadsBag(m);
    _BindTaskKit(m);
    _BindServiceEnums(m);
}
