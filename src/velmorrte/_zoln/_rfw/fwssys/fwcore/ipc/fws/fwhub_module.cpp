// The module fwhub: the framework main.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/fwhub.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"

namespace {

constexpr velmor::_ModuleImport kFwhubBoundNames[] = {
    {"vlogapi", velmor::modpath::vlogapi},
    {"_AbsCoreTask", velmor::modpath::acoretask, "_AbsCoreTask"},
    {"_CoreTask", velmor::modpath::coretask, "_CoreTask"},
    {"_CoreTaskProfile", velmor::modpath::coretaskprf, "_CoreTaskProfile"},
    {"_IFwHub", velmor::modpath::iffwhub, "_IFwHub"},
    {"_FatalLog", velmor::modpath::errorjournal, "_FatalLog"},
    {"_EFwErrorCode", velmor::modpath::fwfaultcodes, "_EFwErrorCode"},
    {"_ELcCompID", velmor::modpath::lcconsts, "_ELcCompID"},
    {"_ELcSDRequest", velmor::modpath::lcdelegatedefines, "_ELcSDRequest"},
    {"_LcMonitorImpl", velmor::modpath::lcwatchimpl, "_LcMonitorImpl"},
    {"_LcFailure", velmor::modpath::lcxphase, "_LcFailure"},
    {"_BinarySemaphore", velmor::modpath::lockres, "_BinarySemaphore"},
    {"_ETaskRightFlag", velmor::modpath::taskkit, "_ETaskRightFlag"},
    {"_TaskKit", velmor::modpath::taskkit, "_TaskKit"},
    {"_SvcMain", velmor::modpath::svcmain, "_SvcMain", true},
};

}  // namespace

VELMOR_MODULE(fwhub, m) {
    velmor::_BindModuleImports(m, kFwhubBoundNames);
    velmor::_BindFwHub(m);
}
