// The module lcwatchimpl: the lifecycle monitor and its pass summary.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchimpl_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"

namespace {

constexpr velmor::_ModuleImport kBoundNames[] = {
    {"_FwIntFlag", velmor::modpath::basekinds, "_FwIntFlag"},
    {"_EBitMask", velmor::modpath::basekinds2, "_EBitMask"},
    {"_ELcSDRequest", velmor::modpath::lcdelegatedefines, "_ELcSDRequest"},
    {"_HCLZ", velmor::modpath::lcrunflags, "_HCLZ"},
    {"_LcXPhaseDriver", velmor::modpath::lcxphase, "_LcXPhaseDriver"},
    {"_LcXPhaseHistory", velmor::modpath::lcxphase, "_LcXPhaseHistory"},
    {"_ELcXPhase", velmor::modpath::lcxphase, "_ELcXPhase"},
};

}  // namespace

VELMOR_MODULE(lcwatchimpl, m) {
    using namespace velmor;
    // Has to come first: _BindLcMonitorImpl reads _LcXPhaseDriver from this module as the base of
    // the monitor class, and the lookup would fail if the name were not there yet. A new base or
    // type looked up on the module needs an entry in the table above.
    _BindModuleImports(m, kBoundNames);
    _BindTlbSummary(m);
    _BindLcMonitorImpl(m);
    _BindLcMonGC(m);
}
