/*
 * Exposes the task interface classes as the Python module ifxtasks.
 */
#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifxtasks_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(ifxtasks, m) {
    velmor::_BindIfXTasks(m);
}
