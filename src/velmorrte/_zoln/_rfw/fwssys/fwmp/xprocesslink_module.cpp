#include "velmorrte/_zoln/_rfw/fwssys/fwmp/xprocesslink_host.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(xprocesslink, m) {
    velmor::_BindXProcessLinkNames(m);
    velmor::_BindXProcessTarget(m);
    velmor::_BindXProcessLink(m);
}
