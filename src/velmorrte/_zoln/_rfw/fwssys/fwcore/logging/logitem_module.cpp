// The module logitem: the log entry and nothing else.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logitem_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(logitem, m) {
    velmor::_BindLogItem(m);
}
