// The module lcdelegate: the lifecycle delegate.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegate_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"

namespace {

// Each row holds a name, the module it comes from and the attribute to fetch there; the two names
// are the same in every row. A class that moves to another module needs its path changed here.
constexpr velmor::_ModuleImport kLcdelegateBoundNames[] = {
    {"_EFwErrorCode", velmor::modpath::fwfaultcodes, "_EFwErrorCode"},
    {"_FwTDbCore", velmor::modpath::fwtdbcore, "_FwTDbCore"},
    {"_ILcDelegate", velmor::modpath::lcconsts, "_ILcDelegate"},
    {"_ELcScope", velmor::modpath::lcconsts, "_ELcScope"},
    {"_ELcCompID", velmor::modpath::lcconsts, "_ELcCompID"},
    {"_ELcOperationModeID", velmor::modpath::lcconsts, "_ELcOperationModeID"},
    {"_ELcSDRequest", velmor::modpath::lcdelegatedefines, "_ELcSDRequest"},
    {"_ELcOpModeBitFlag", velmor::modpath::lcdelegatedefines, "_ELcOpModeBitFlag"},
    {"_TaskInfo", velmor::modpath::lcdelegatedefines, "_TaskInfo"},
    {"_ProxyInfo", velmor::modpath::lcdelegatedefines, "_ProxyInfo"},
    {"_LcFailure", velmor::modpath::lcxphase, "_LcFailure"},
    {"_LcMonitorImpl", velmor::modpath::lcwatchimpl, "_LcMonitorImpl"},
    {"_TaskDirector", velmor::modpath::taskdirector, "_TaskDirector"},
    {"_FatalLog", velmor::modpath::errorjournal, "_FatalLog"},
};

}  // namespace

// Runs when the module is set up: the names from the other modules are bound first, then the
// delegate class, so those names are already in place when the class is added.
VELMOR_MODULE(lcdelegate, m) {
    using namespace velmor;
    _BindModuleImports(m, kLcdelegateBoundNames);
    _BindLcDelegate(m);
}
