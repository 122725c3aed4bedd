// Stand-in for the outside module fwcargo: the payload container of messages.
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwcargo_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(fwcargo, m) {
    velmor::_BindFwCargo(m);
}
