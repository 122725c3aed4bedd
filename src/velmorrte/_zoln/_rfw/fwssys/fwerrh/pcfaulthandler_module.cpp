// The module pcfaulthandler: the per-task error handler.
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/pcfaulthandler_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(pcfaulthandler, m) {
    velmor::_BindPcFaultHandler(m);
    velmor::_BindPcErrorBins(m);
}
