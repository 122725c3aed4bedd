// The module svcmainbase: the base of the framework main service.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/svcmainbase.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"

namespace {

constexpr velmor::_ModuleImport kSmbBoundNames[] = {
    {"vlogapi", velmor::modpath::vlogapi},
    {"_AbsFwService", velmor::modpath::afwfacility, "_AbsFwService"},
    {"_AbsRunnable", velmor::modpath::absrunner, "_AbsRunnable"},
    {"_AbsSlotsObject", velmor::modpath::basekinds2, "_AbsSlotsObject"},
    {"_EFwErrorCode", velmor::modpath::fwfaultcodes, "_EFwErrorCode"},
    {"_EFwsID", velmor::modpath::taskkit, "_EFwsID"},
    {"_ERblType", velmor::modpath::taskkit, "_ERblType"},
    {"_ERblApiID", velmor::modpath::taskkit, "_ERblApiID"},
    {"_CommonDefines", velmor::modpath::basekinds, "_CommonDefines"},
    {"_BaseKit", velmor::modpath::basekit, "_BaseKit"},
    {"_TimeAlert", velmor::modpath::timekit, "_TimeAlert"},
    {"_Timeout", velmor::modpath::gdeadline, "_Timeout"},
    {"_TaskXSheet", velmor::modpath::taskxsheet, "_TaskXSheet"},
    {"_SvcLogRD", velmor::modpath::svclogrd, "_SvcLogRD"},
    {"_SvcDispatcher", velmor::modpath::svcdisp, "_SvcDispatcher"},
    {"_SvcProcDirector", velmor::modpath::svcprocdirector, "_SvcProcDirector"},
};

}  // namespace

VELMOR_MODULE(svcmainbase, m) {
    velmor::_BindModuleImports(m, kSmbBoundNames);
    velmor::_BindSvcMainBase(m);
}
