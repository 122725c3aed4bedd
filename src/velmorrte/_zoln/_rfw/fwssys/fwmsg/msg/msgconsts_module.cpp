// The module msgconsts: the names it takes when it loads, then its definitions in order.
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/msgconsts_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(msgconsts, m) {
    using namespace velmor;
    _BindMsgConstsNames(m);
    _BindMsgIDEnums(m);
    _BindSubsysMsgUtil(m);
    _BindMessageCluster(m);
}
