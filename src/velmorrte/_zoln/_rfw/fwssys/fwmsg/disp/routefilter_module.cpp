// The module routefilter: the names it takes when it loads, then the refusal ids and
// the dispatch filter.
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/routefilter_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(routefilter, m) {
    using namespace velmor;
    _BindRouteFilterNames(m);
    _BindEDFCtorErrID(m);
    _BindDispatchFilter(m);
}
