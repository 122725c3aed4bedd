// The module lcdelegateclient: the base through which framework objects reach the lifecycle delegate.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegateclient_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(lcdelegateclient, m) {
    velmor::_BindLcDelegateClient(m);
}
