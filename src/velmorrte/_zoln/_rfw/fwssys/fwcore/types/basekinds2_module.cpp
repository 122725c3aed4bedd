// The module basekinds2: the names it binds, then its classes in load order.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(basekinds2, m) {
    using namespace velmor;
    _BindHostNames(m);
    _BindObjectBases(m);
    _BindAbsFwProfile(m);
    _BindAtomicInteger(m);
    _BindEBitMask(m);
    _BindSerDes(m);
}
