// The module pxsdataswap: the exit data of a child run and the exchange object.
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/pxs/pxsdataswap_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(pxsdataswap, m) {
    using namespace velmor;
    _BindPxsDataSwapNames(m);
    _BindChildProcExitData(m);
    _BindPxsDataExchange(m);
}
