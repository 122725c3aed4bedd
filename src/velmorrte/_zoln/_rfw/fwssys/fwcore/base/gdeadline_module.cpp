// The module gdeadline: the names it binds, the resolution enumeration and _Timeout.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/gdeadline_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(gdeadline, m) {
    using namespace velmor;
    _BindTimeoutNames(m);
    _BindTimeoutResolution(m);
    _BindTimeout(m);
}
