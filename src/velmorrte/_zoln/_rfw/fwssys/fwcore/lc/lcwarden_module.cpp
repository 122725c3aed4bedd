// The module lcwarden: the lifecycle guard.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcwarden_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"

namespace {

constexpr velmor::_ModuleImport kLcwardenBoundNames[] = {
    {"_PySemaphore", "threading", "Semaphore"},
    {"_PyRLock", "threading", "RLock"},
    {"_PyThread", "threading", "Thread"},
    {"_FwIntEnum", velmor::modpath::basekinds, "_FwIntEnum"},
    {"_AbsSlotsObject", velmor::modpath::basekinds2, "_AbsSlotsObject"},
    {"_EFwErrorCode", velmor::modpath::fwfaultcodes, "_EFwErrorCode"},
    {"_FwTDbCore", velmor::modpath::fwtdbcore, "_FwTDbCore"},
    {"_ELcCompID", velmor::modpath::lcconsts, "_ELcCompID"},
    {"_ILcWarden", velmor::modpath::lcconsts, "_ILcWarden"},
    {"_ELcSDRequest", velmor::modpath::lcdelegatedefines, "_ELcSDRequest"},
    {"_LcPhase", velmor::modpath::lcphase, "_LcPhase"},
    {"_LcFailure", velmor::modpath::lcxphase, "_LcFailure"},
    {"_LcMonitorImpl", velmor::modpath::lcwatchimpl, "_LcMonitorImpl"},
    {"_TILcManager", velmor::modpath::tiflcdirector, "_TILcManager"},
    {"_FatalLog", velmor::modpath::errorjournal, "_FatalLog"},
};

}  // namespace

VELMOR_MODULE(lcwarden, m) {
    using namespace velmor;
    _BindModuleImports(m, kLcwardenBoundNames);
    _BindLcWarden(m);
}
