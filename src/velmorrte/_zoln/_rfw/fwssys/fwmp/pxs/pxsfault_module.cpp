// The module pxsfault: the exceptions of the process exchange.
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/pxs/pxsfault_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(pxsfault, m) {
    using namespace velmor;
    _BindPxsFaultNames(m);
    _BindPxsExceptions(m);
}
