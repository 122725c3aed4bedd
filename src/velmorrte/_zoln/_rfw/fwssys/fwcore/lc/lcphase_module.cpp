// The module lcphase: the lifecycle state with its flags, transition requests and
// failure records.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcphase_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"

namespace {

constexpr velmor::_ModuleImport kBoundNames[] = {
    {"_FwIntFlag", velmor::modpath::basekinds, "_FwIntFlag"},
    {"_FwIntEnum", velmor::modpath::basekinds, "_FwIntEnum"},
    {"_CommonDefines", velmor::modpath::basekinds, "_CommonDefines"},
    {"_EExecutionCmdID", velmor::modpath::basekinds, "_EExecutionCmdID"},
    {"_EBitMask", velmor::modpath::basekinds2, "_EBitMask"},
    {"_ProtAbsSlotsObject", velmor::modpath::basekinds2, "_ProtAbsSlotsObject"},
    {"_EFwErrorCode", velmor::modpath::fwfaultcodes, "_EFwErrorCode"},
    {"_FwTDbCore", velmor::modpath::fwtdbcore, "_FwTDbCore"},
    {"_ELcCompID", velmor::modpath::lcconsts, "_ELcCompID"},
    {"_ILcPhase", velmor::modpath::lcconsts, "_ILcPhase"},
    {"_LcFrcPanel", velmor::modpath::lcfrcpanel, "_LcFrcPanel"},
    {"_FatalLog", velmor::modpath::errorjournal, "_FatalLog"},
    {"_LcFailure", velmor::modpath::lcxphase, "_LcFailure"},
};

}  // namespace

VELMOR_MODULE(lcphase, m) {
    using namespace velmor;
    _BindModuleImports(m, kBoundNames);
    _BindLcPhaseEnums(m);
    _BindFrcRecords(m);
    _BindLcPhaseState(m);
}
