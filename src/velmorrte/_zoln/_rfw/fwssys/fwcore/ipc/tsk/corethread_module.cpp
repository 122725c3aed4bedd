// The stand-in module corethread: the thread-kind task _CoreThread and its factory.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/corethread_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(corethread, m) {
    velmor::_BindCoreThread(m);
}
