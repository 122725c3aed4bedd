// The module xmsgheadimpl: the names it takes, then the header class.
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgheadimpl_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(xmsgheadimpl, m) {
    velmor::_BindXMsgHeadImpl(m);
}
