// The module xmsgcoreimpl: the names it takes, then the message class.
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgcoreimpl_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(xmsgcoreimpl, m) {
    velmor::_BindXMsgCoreImpl(m);
}
