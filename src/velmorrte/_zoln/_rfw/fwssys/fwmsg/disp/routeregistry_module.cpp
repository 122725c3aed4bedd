// The module routeregistry: the names it takes when it loads, the cluster map, the
// dispatch target and card, and the registry.
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/routeregistry_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(routeregistry, m) {
    using namespace velmor;
    _BindRouteRegistryNames(m);
    _BindMsgClusterMap(m);
    _BindDispatchTarget(m);
    _BindDispatchRegCard(m);
    _BindDispatchRegistry(m);
}
