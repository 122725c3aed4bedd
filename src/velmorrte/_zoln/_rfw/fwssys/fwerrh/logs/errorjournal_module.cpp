// The module errorjournal: the error entry and the fatal entry.
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/errorjournal_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(errorjournal, m) {
    velmor::_BindErrorJournal(m);
    velmor::_BindFatalLog(m);
}
