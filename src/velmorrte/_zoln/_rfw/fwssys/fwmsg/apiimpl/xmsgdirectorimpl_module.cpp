// The module xmsgdirectorimpl: the names it takes, then the director class.
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgdirectorimpl_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(xmsgdirectorimpl, m) {
    velmor::_BindXMsgDirectorImpl(m);
}
