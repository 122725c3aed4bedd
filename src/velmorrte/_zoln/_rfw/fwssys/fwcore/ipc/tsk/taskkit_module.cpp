// The module taskkit: its bound names, the task vocabulary, the id space, the task
// helpers, the callback identifiers and the API guides, in order.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_guides.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(taskkit, m) {
    using namespace velmor;
    _BindTaskKitNames(m);
    _BindTaskEnums(m);
    _BindTaskIDDefines(m);
    _BindStartupThread(m);
    _BindAutoEnclosedThreadsBag(m);
    _BindTaskKit(m);
    _BindServiceEnums(m);
    _BindTaskCallbackEnums(m);
    _BindApiGuides(m);
}
