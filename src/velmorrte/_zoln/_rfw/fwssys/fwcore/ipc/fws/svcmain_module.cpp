// The module svcmain: the main service.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/fwhub.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/svcmain.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"

namespace {

// Fills the module svcmain in three steps: it publishes names taken from other framework modules,
// creates and binds the service's Python class, and registers the factory that builds instances of
// it. The table pairs each published name with a module path. Where an entry has a third value,
// that value names the item in the module and matches the published name; the first three entries
// give a path alone.
constexpr velmor::_ModuleImport kSvmBoundNames[] = {
    {"_ssshare", velmor::modpath::fwsscommon},
    {"logapi", velmor::modpath::logapi},
    {"vlogapi", velmor::modpath::vlogapi},
    {"_LogConfig", velmor::modpath::logconsts, "_LogConfig"},
    {"_AbsCoreTask", velmor::modpath::acoretask, "_AbsCoreTask"},
    {"_TaskKit", velmor::modpath::taskkit, "_TaskKit"},
    {"_ERunProgressID", velmor::modpath::taskkit, "_ERunProgressID"},
    {"_SvcMainBase", velmor::modpath::svcmainbase, "_SvcMainBase"},
    {"_AbsRunnable", velmor::modpath::absrunner, "_AbsRunnable"},
    {"_EPcFaultHandlerCBID", velmor::modpath::absrunner, "_EPcFaultHandlerCBID"},
    {"_EExecutionCmdID", velmor::modpath::absrunner, "_EExecutionCmdID"},
    {"_ELcCompID", velmor::modpath::lcconsts, "_ELcCompID"},
    {"_ELcSDRequest", velmor::modpath::lcdelegatedefines, "_ELcSDRequest"},
    {"_LcMonitorImpl", velmor::modpath::lcwatchimpl, "_LcMonitorImpl"},
    {"_TlbSummary", velmor::modpath::lcwatchimpl, "_TlbSummary"},
    {"_LcStopCoordinator", velmor::modpath::lcstopc, "_LcStopCoordinator"},
    {"_CommonDefines", velmor::modpath::basekinds, "_CommonDefines"},
    {"override", velmor::modpath::basekinds, "override"},
    {"_AbsSlotsObject", velmor::modpath::basekinds2, "_AbsSlotsObject"},
    {"_EFwErrorCode", velmor::modpath::fwfaultcodes, "_EFwErrorCode"},
    {"_FatalLog", velmor::modpath::errorjournal, "_FatalLog"},
    {"_EFwPhraseID", velmor::modpath::fwtdbcore, "_EFwPhraseID"},
    {"_FwTDbCore", velmor::modpath::fwtdbcore, "_FwTDbCore"},
};

}  // namespace

VELMOR_MODULE(svcmain, m) {
    velmor::_BindModuleImports(m, kSvmBoundNames);
    // Creating the class imports its base from modpath::svcmainbase, so that module must be
    // importable here. The factory reaches the class through the reference this call sets, so
    // binding comes before registration.
    velmor::_BindSvcMain(m);
    // The framework main builds its main runnable through this maker.
    velmor::_SetSvcMainMaker(&velmor::_CreateSvcMain);
}
