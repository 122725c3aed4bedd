// The module lcconsts: the names it takes when it loads, then its definitions in order.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcconsts_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(lcconsts, m) {
    using namespace velmor;
    _BindLcConstsNames(m);
    _BindLcEnums(m);
    _BindLcConfig(m);
    _BindLcInterfaces(m);
}
