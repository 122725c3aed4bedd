// The module lcxphase: the lifecycle's execution phases, their history and the
// process-wide lifecycle failure.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcxphase_py.hpp"
#include "velmorrte/support/module_entry.hpp"

namespace {

constexpr velmor::_ModuleImport kBoundNames[] = {
    {"_FwIntFlag", "velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds", "_FwIntFlag"},
    {"_FwEnum", "velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds", "_FwEnum"},
    {"_EDepInjCmd", "velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds", "_EDepInjCmd"},
    {"_CommonDefines", "velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds", "_CommonDefines"},
    {"_EBitMask", "velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds2", "_EBitMask"},
    {"_ProtAbsSlotsObject", "velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds2", "_ProtAbsSlotsObject"},
    {"_EFwErrorCode", "velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes", "_EFwErrorCode"},
    {"_EFwPhraseID", "velmorrte._zoln._rfw.fwtdb.fwphraseid", "_EFwPhraseID"},
    {"_FwTDbCore", "velmorrte._zoln._rfw.fwtdb.fwtdbcore", "_FwTDbCore"},
    {"ILcFailure", "velmorrte.api", "ILcFailure"},
};

}  // namespace

VELMOR_MODULE(lcxphase, m) {
    using namespace velmor;
    _BindModuleImports(m, kBoundNames);
    _BindLcXPhaseEnums(m);
    _BindLcXPhaseHistory(m);
    _BindLcFailure(m);
}
