// The module basekinds: host facilities first, then its classes in load order.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(basekinds, m) {
    using namespace velmor;
    _BindHostFacilities(m);
    _BindLimits(m);
    _BindEnumBases(m);
    _BindSharedEnums(m);
    _BindCommonDefines(m);
    _BindPPVersion(m);
    _BindFwVersion(m);
    _BindSystemInfo(m);
}
