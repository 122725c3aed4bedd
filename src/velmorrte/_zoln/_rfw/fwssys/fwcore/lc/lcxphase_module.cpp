// The module lcxphase: the lifecycle's execution phases, their history and the
// process-wide lifecycle failure.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcxphase_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"

namespace {

constexpr velmor::_ModuleImport kLcxphaseModuleBoundNames[] = {
    {"_FwIntFlag", velmor::modpath::basekinds, "_FwIntFlag"},
    {"_FwEnum", velmor::modpath::basekinds, "_FwEnum"},
    {"_EDepInjCmd", velmor::modpath::basekinds, "_EDepInjCmd"},
    {"_CommonDefines", velmor::modpath::basekinds, "_CommonDefines"},
    {"_EBitMask", velmor::modpath::basekinds2, "_EBitMask"},
    {"_ProtAbsSlotsObject", velmor::modpath::basekinds2, "_ProtAbsSlotsObject"},
    {"_EFwErrorCode", velmor::modpath::fwfaultcodes, "_EFwErrorCode"},
    {"_EFwPhraseID", velmor::modpath::fwphraseid, "_EFwPhraseID"},
    {"_FwTDbCore", velmor::modpath::fwtdbcore, "_FwTDbCore"},
    {"ILcFailure", "velmorrte.api", "ILcFailure"},
};

}  // namespace

VELMOR_MODULE(lcxphase, m) {
    using namespace velmor;
    _BindModuleImports(m, kLcxphaseModuleBoundNames);
    _BindLcXPhaseEnums(m);
    _BindLcXPhaseHistory(m);
    _BindLcFailure(m);
}
