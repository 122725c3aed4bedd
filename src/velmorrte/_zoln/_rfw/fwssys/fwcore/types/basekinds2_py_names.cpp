// The names basekinds2 binds from the host and from its neighbours when it loads.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/support/module_entry.hpp"

namespace nb = nanobind;

namespace velmor {

namespace {

// In the order of binding; each import loads its module if it is not loaded yet.
constexpr _ModuleImport kBoundNames[] = {
    {"os", "os"},
    {"_PyPickle", "pickle"},
    {"logapi", "velmorrte._zoln._rfw.fwssys.fwcore.logging.logapi"},
    {"auto", "enum", "auto"},
    {"IntFlag", "enum", "IntFlag"},
    {"unique", "enum", "unique"},
    {"_PyRLock", "threading", "RLock"},
    {"rlogapi", "velmorrte._zoln._rfwaux.rlogapi"},
    {"vlogapi", "velmorrte._zoln._rfw.fwssys.fwcore.logging.vlogapi"},
    {"_BaseKit", "velmorrte._zoln._rfw.fwssys.fwcore.base.basekit", "_BaseKit"},
    {"_FwIntEnum", "velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds", "_FwIntEnum"},
    {"_CommonDefines", "velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds", "_CommonDefines"},
    {"_EPPVersion", "velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds", "_EPPVersion"},
    {"_EFwErrorCode", "velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes", "_EFwErrorCode"},
    {"_EFwPhraseID", "velmorrte._zoln._rfw.fwtdb.fwphraseid", "_EFwPhraseID"},
    {"_FwTDbCore", "velmorrte._zoln._rfw.fwtdb.fwtdbcore", "_FwTDbCore"},
};

}  // namespace

void _BindHostNames(nb::module_& m_) {
    _BindModuleImports(m_, kBoundNames);
}

}  // namespace velmor
