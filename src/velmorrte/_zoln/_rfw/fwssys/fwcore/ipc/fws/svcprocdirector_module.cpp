// The module svcprocdirector: the process-manager service.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/svcprocdirector.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"

namespace {

// Names the module takes from elsewhere at import, before the process service's classes are bound
// on it. Each row gives the name here, the source module's path and, except for logapi and
// vlogapi, the attribute wanted from that module.
constexpr velmor::_ModuleImport kPmBoundNames[] = {
    {"_ISvcProcDirector", velmor::modpath::ifxprocs, "_ISvcProcDirector"},
    {"_IXProcBroker", velmor::modpath::ifxprocs, "_IXProcBroker"},
    {"_IXProcConn", velmor::modpath::ifxprocs, "_IXProcConn"},
    {"logapi", velmor::modpath::logapi},
    {"vlogapi", velmor::modpath::vlogapi},
    {"_TimeAlert", velmor::modpath::timekit, "_TimeAlert"},
    {"_Timeout", velmor::modpath::gdeadline, "_Timeout"},
    {"_AbsFwService", velmor::modpath::afwfacility, "_AbsFwService"},
    {"_Mutex", velmor::modpath::lockres, "_Mutex"},
    {"_ERblType", velmor::modpath::taskkit, "_ERblType"},
    {"_TaskXSheet", velmor::modpath::taskxsheet, "_TaskXSheet"},
    {"_CoreTaskProfile", velmor::modpath::coretaskprf, "_CoreTaskProfile"},
    {"_ETaskRightFlag", velmor::modpath::taskkit, "_ETaskRightFlag"},
    {"_CommonDefines", velmor::modpath::basekinds, "_CommonDefines"},
    {"_AbsSlotsObject", velmor::modpath::basekinds2, "_AbsSlotsObject"},
    {"_EFwErrorCode", velmor::modpath::fwfaultcodes, "_EFwErrorCode"},
    {"_EFwPhraseID", velmor::modpath::fwtdbcore, "_EFwPhraseID"},
    {"_FwTDbCore", velmor::modpath::fwtdbcore, "_FwTDbCore"},
};

}  // namespace

VELMOR_MODULE(svcprocdirector, m) {
    velmor::_BindModuleImports(m, kPmBoundNames);
    // Runs second, but does not read the names set above: the binder imports ifxprocs itself to
    // get the interface base, and the constructor imports timekit when it runs. A changed row
    // therefore does not change what the service class derives from.
    velmor::_BindSvcProcDirector(m);
}
