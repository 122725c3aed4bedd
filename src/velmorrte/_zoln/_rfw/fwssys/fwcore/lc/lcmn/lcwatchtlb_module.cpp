// The module lcwatchtlb: the life-sign blocks of tasks.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchtlb_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(lcwatchtlb, m) {
    velmor::_BindLcWatchTLB(m);
}
