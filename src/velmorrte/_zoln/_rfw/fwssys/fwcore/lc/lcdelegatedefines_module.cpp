// The module lcdelegatedefines: the names it takes when it loads, then its definitions in order.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegatedefines_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(lcdelegatedefines, m) {
    using namespace velmor;
    _BindLcDelegateDefinesNames(m);
    _BindLcDelegateEnums(m);
    _BindLcDelegateInfo(m);
}
