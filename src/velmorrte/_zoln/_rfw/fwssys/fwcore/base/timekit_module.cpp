// The module timekit: the names it binds, then its classes in definition order.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/timekit_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(timekit, m) {
    using namespace velmor;
    _BindTimeKitNames(m);
    _BindTimeKit(m);
    _BindTimeAlert(m);
    _BindTimeParts(m);
    _BindTimeDelta(m);
    _BindStopWatch(m);
    _BindKpiLogBook(m);
}
